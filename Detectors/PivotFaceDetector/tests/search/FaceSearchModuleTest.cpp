// Face search as the host uses it: the module opened by path, the engine made
// through its exports, encoded images and descriptor blobs from the test host.
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "HostedModule.h"
#include "TestHost/TestHost.h"

namespace fs = std::filesystem;

namespace {

using testing::HasSubstr;
using testing::StartsWith;

// The build-time directory holding the module and adapter libraries, also handed to engines as the
// install path.
const std::string kLibDir = PIVOT_LIB_DIR;
const std::string kMedia = std::string(PIVOT_ASSETS) + "/media/";
// The file name the module's log entries must carry.
constexpr const char* kLogFile = "Detectors/PivotFaceDetector/src/FaceSearch";

// Engines are released through their own Destroy, not through delete.
struct DestroyEngine {
    void operator()(ZEL8::Analytics::IFaceSearch* engine) const { engine->Destroy(); }
};
using Engine = std::unique_ptr<ZEL8::Analytics::IFaceSearch, DestroyEngine>;

// Asks the dynamic loader, not the module, whether the adapter is open.
bool AdapterOpen() {
    // RTLD_NOLOAD returns a handle only if the library is already loaded and never loads it; the
    // dlclose drops the reference this call added.
    void* handle = dlopen((kLibDir + "/libFaceKitAdapterGpu.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

class FaceSearchModule : public testing::Test {
protected:
    // Creates the engine through the V2 entry with the host's blob allocator and the given logger;
    // callers assert that the result is not null.
    Engine Create(ZEL8::ILogger* logger, const std::string& installPath = kLibDir) {
        ZEL8::Analytics::IFaceSearch* engine = nullptr;
        const auto code = module.CreateFaceSearchV2(&engine, "OspFaceSearch", installPath.c_str(), &host.blobs, logger);
        EXPECT_EQ(code, ZEL8::ENotError);
        return Engine(engine);
    }

    // Builds the descriptor of an image file; the blob is the host's.
    TestHost::Blob* Build(ZEL8::Analytics::IFaceSearch& engine, const std::string& file,
                          ZEL8::result_t expected = ZEL8::ENotError) {
        ZEL8::MFF::IBlobBuffer* out = nullptr;
        auto image = TestHost::EncodedImage::FromFile(kMedia + file);
        // The counter outlives the image, so the image's destruction can be checked after
        // ownership passes to the engine.
        const auto destroyed = image->Counter();
        // release hands the image to the engine, which must destroy it exactly once, whatever the
        // result.
        EXPECT_EQ(engine.BuildDescriptor(&out, image.release()), expected) << file;
        EXPECT_TRUE(destroyed.DestroyedOnce()) << file << ": the engine owns the image";
        // Blobs come from the host's allocator, so the descriptor can be viewed as the host's Blob
        // type.
        return static_cast<TestHost::Blob*>(out);
    }

    float Similarity(ZEL8::Analytics::IFaceSearch& engine, TestHost::Blob* a, TestHost::Blob* b) {
        // -1 marks a similarity the engine never wrote.
        float similarity = -1.f;
        EXPECT_EQ(engine.CompareDescriptors(&similarity, a, b), ZEL8::ENotError);
        return similarity;
    }

    HostedModule module;
    TestHost::Host host;
};

TEST_F(FaceSearchModule, DescriptorsOfTheSamePersonAreCloserThanOfAnother) {
    Engine engine = Create(&host.logger);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(host.logger.Contains(ZEL8::LOG_INFO, "Face search engine has been created successfully"));

    TestHost::Blob* hopper = Build(*engine, "grace_hopper.jpg");
    TestHost::Blob* hopperSmall = Build(*engine, "grace_hopper_512x512.jpg");
    TestHost::Blob* other = Build(*engine, "astronaut.png");
    ASSERT_NE(hopper, nullptr);
    ASSERT_NE(hopperSmall, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(hopper->Name(), "FaceDescriptor");
    EXPECT_EQ(hopper->TimeStamp(), 0u);
    // Magic, model version, value count, 128 floats, checksum.
    EXPECT_EQ(hopper->Size(), 4u + 4u + 4u + 128u * 4u + 4u);
    // The engine's first blob request to the host was for exactly the descriptor's size.
    EXPECT_EQ(host.blobs.Requests().at(0).size, hopper->Size());

    // Equal descriptors: the matcher's top similarity.
    const float self = Similarity(*engine, hopper, hopper);
    EXPECT_GT(self, 0.99f);
    // The same person at two sizes, then a different face: the order self > same > different must
    // hold, with same above 0.7 and different below 0.5.
    const float same = Similarity(*engine, hopper, hopperSmall);
    const float different = Similarity(*engine, hopper, other);
    EXPECT_GT(self, same);
    EXPECT_GT(same, different);
    EXPECT_GT(same, 0.7f);
    EXPECT_LT(different, 0.5f);
    EXPECT_TRUE(host.Problems().empty());
}

TEST_F(FaceSearchModule, EngineNameMustMatchWhole) {
    // A trailing space, an extra character, lower and upper case, a prefix and the empty name:
    // only the exact name is accepted.
    for (const char* name : {"OspFaceSearch ", "OspFaceSearchX", "ospfacesearch", "OSPFACESEARCH", "OspFace", ""}) {
        SCOPED_TRACE(std::string("name '") + name + "'");
        // A nonzero sentinel shows that the output pointer is left untouched on refusal.
        auto* untouched = reinterpret_cast<ZEL8::Analytics::IFaceSearch*>(0x1);
        ZEL8::Analytics::IFaceSearch* engine = untouched;
        EXPECT_EQ(module.CreateFaceSearch(&engine, name, kLibDir.c_str(), &host.blobs), ZEL8::EInvalidParams);
        EXPECT_EQ(engine, untouched);
        // Cleared so that exactly one entry comes from the V2 call below.
        host.logger.Clear();
        EXPECT_EQ(module.CreateFaceSearchV2(&engine, name, kLibDir.c_str(), &host.blobs, &host.logger),
                  ZEL8::EInvalidParams);
        EXPECT_EQ(engine, untouched);
        const auto entries = host.logger.Find("Invalid engine has been passed: ");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].text, std::string("Invalid engine has been passed: ") + name);
        EXPECT_EQ(entries[0].level, ZEL8::LOG_ERROR);
        // Both file and function are checked, and the entry is attributed to CreateFaceSearchV2.
        EXPECT_EQ(entries[0].file, kLogFile);
        EXPECT_EQ(entries[0].function, "CreateFaceSearchV2");
    }
    EXPECT_FALSE(AdapterOpen()) << "a refused name opens nothing";
}

TEST_F(FaceSearchModule, AdapterFailureGivesOneAndLeavesNothingOpen) {
    // No SDK data under this install path: the adapter's engine set cannot be built.
    std::string pattern = (fs::temp_directory_path() / "FaceSearchModuleTest.XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and creates a fresh, empty directory.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path empty = pattern;
    auto* untouched = reinterpret_cast<ZEL8::Analytics::IFaceSearch*>(0x1);
    ZEL8::Analytics::IFaceSearch* engine = untouched;

    EXPECT_EQ(module.CreateFaceSearch(&engine, "OspFaceSearch", empty.c_str(), &host.blobs), ZEL8::EGeneralError);
    EXPECT_EQ(engine, untouched);
    // Without a logger the failure is silent, and the host logger stays empty.
    EXPECT_EQ(host.logger.Size(), 0u);

    EXPECT_EQ(module.CreateFaceSearchV2(&engine, "OspFaceSearch", empty.c_str(), &host.blobs, &host.logger),
              ZEL8::EGeneralError);
    EXPECT_EQ(engine, untouched);
    // With a logger, the adapter's error text is nested inside the module's message.
    EXPECT_TRUE(host.logger.Contains(ZEL8::LOG_ERROR,
                                     "Exception occured while creating FaceSearch engine: Failed to create face "
                                     "engine instance. What: Invalid path"))
        << testing::PrintToString(host.logger.Texts());
    // The failed creation leaves the adapter unloaded.
    EXPECT_FALSE(AdapterOpen());

    // A null logger behaves like CreateFaceSearch.
    EXPECT_EQ(module.CreateFaceSearchV2(&engine, "OspFaceSearch", empty.c_str(), &host.blobs, nullptr),
              ZEL8::EGeneralError);
    fs::remove_all(empty);
}

TEST_F(FaceSearchModule, ImageWithoutFaceOrBlobView) {
    Engine engine = Create(&host.logger);
    ASSERT_NE(engine, nullptr);

    auto* untouched = reinterpret_cast<ZEL8::MFF::IBlobBuffer*>(0x1);
    ZEL8::MFF::IBlobBuffer* out = untouched;
    // A flat colour image holds no face: no descriptor, the output untouched, and the image still
    // destroyed once.
    auto plain = TestHost::EncodedImage::FromMat(cv::Mat(240, 320, CV_8UC3, cv::Scalar(90, 160, 40)), ".png");
    auto destroyed = plain->Counter();
    EXPECT_EQ(engine->BuildDescriptor(&out, plain.release()), ZEL8::ESensorBundleObjectNotFound);
    EXPECT_EQ(out, untouched);
    EXPECT_TRUE(destroyed.DestroyedOnce());

    // Not a blob: refused, still destroyed.
    auto frame = std::make_unique<TestHost::PlanarFrame>(64, 48, 0);
    destroyed = frame->Counter();
    // A raw frame is not an encoded blob: it is refused, yet still destroyed by the engine.
    EXPECT_EQ(engine->BuildDescriptor(&out, frame.release()), ZEL8::EInvalidParams);
    EXPECT_TRUE(destroyed.DestroyedOnce());
    EXPECT_EQ(out, untouched);

    EXPECT_EQ(engine->BuildDescriptor(&out, nullptr), ZEL8::EInvalidParams);
    // None of these failures requested a blob from the host.
    EXPECT_TRUE(host.blobs.Requests().empty());
    EXPECT_TRUE(host.Problems().empty());
}

TEST_F(FaceSearchModule, NoBlobFromTheHost) {
    Engine engine = Create(&host.logger);
    ASSERT_NE(engine, nullptr);
    // The host's next blob request returns null.
    host.blobs.ReturnNullNext(1);
    auto* untouched = reinterpret_cast<ZEL8::MFF::IBlobBuffer*>(0x1);
    ZEL8::MFF::IBlobBuffer* out = untouched;
    EXPECT_EQ(engine->BuildDescriptor(&out, TestHost::EncodedImage::FromFile(kMedia + "grace_hopper.jpg").release()),
              ZEL8::ESensorBundleBlobAlloc);
    // Unlike the other failures, the output is set to null here rather than left as it was.
    EXPECT_EQ(out, nullptr);
    const auto entries = host.logger.Find("Couldn't allocate a blob for the descriptor");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, ZEL8::LOG_ERROR);
    EXPECT_EQ(entries[0].function, "BuildDescriptor");
}

TEST_F(FaceSearchModule, ComparisonRefusesMismatchedOrForeignBlobs) {
    Engine engine = Create(&host.logger);
    ASSERT_NE(engine, nullptr);
    TestHost::Blob* hopper = Build(*engine, "grace_hopper.jpg");
    ASSERT_NE(hopper, nullptr);

    float similarity = -7.f;
    // A null output or a null descriptor is refused as invalid parameters.
    EXPECT_EQ(engine->CompareDescriptors(nullptr, hopper, hopper), ZEL8::EInvalidParams);
    EXPECT_EQ(engine->CompareDescriptors(&similarity, nullptr, hopper), ZEL8::EInvalidParams);
    EXPECT_EQ(engine->CompareDescriptors(&similarity, hopper, nullptr), ZEL8::EInvalidParams);

    auto longer = hopper->Bytes();
    longer.push_back(0);
    TestHost::Blob& longerBlob = host.blobs.Create(0, "FaceDescriptor", longer);
    // A copy one byte longer: the size mismatch is refused as invalid parameters, not as a parse
    // failure.
    EXPECT_EQ(engine->CompareDescriptors(&similarity, hopper, &longerBlob), ZEL8::EInvalidParams);

    TestHost::Blob& foreign =
        host.blobs.Create(0, "FaceDescriptor", std::vector<uint8_t>(hopper->Size(), uint8_t{0x5a}));
    // A blob of the right size filled with a constant byte fails deserialization, and the log
    // names which side, left or right, was bad.
    EXPECT_EQ(engine->CompareDescriptors(&similarity, &foreign, hopper), ZEL8::EGeneralError);
    EXPECT_TRUE(host.logger.Contains(ZEL8::LOG_ERROR,
                                     "Exception occured while trying to match the descriptors: Failed to "
                                     "deserialize lDescriptor instance. what: Signature error"));
    EXPECT_EQ(engine->CompareDescriptors(&similarity, hopper, &foreign), ZEL8::EGeneralError);
    EXPECT_TRUE(host.logger.Contains(ZEL8::LOG_ERROR,
                                     "Exception occured while trying to match the descriptors: Failed to "
                                     "deserialize rDescriptor instance. what: Signature error"));
    EXPECT_EQ(similarity, -7.f) << "untouched on failure";
    EXPECT_EQ(hopper->DestroyCount(), 0) << "the blobs stay the host's";
}

TEST_F(FaceSearchModule, AnswersItsContracts) {
    Engine engine = Create(nullptr);
    ASSERT_NE(engine, nullptr);
    ZEL8::Analytics::IFaceSearch* raw = engine.get();
    // Each exact contract name answers with the engine cast to that interface; the near misses
    // below, a null name included, answer null from both queries.
    EXPECT_EQ(raw->QueryContract("N4ZEL89IContractE"), static_cast<ZEL8::IContract*>(raw));
    EXPECT_EQ(raw->QueryContract("N4ZEL812IDestroyableE"), static_cast<ZEL8::IDestroyable*>(raw));
    EXPECT_EQ(raw->QueryConstContract("N4ZEL89Analytics11IFaceSearchE"), raw);
    for (const char* miss : {static_cast<const char*>(nullptr), "", "N4ZEL89Analytics11IFaceSearch",
                             "N4ZEL83MFF11IBlobBufferE", "n4zel89icontracte"}) {
        EXPECT_EQ(raw->QueryContract(miss), nullptr) << (miss ? miss : "(null)");
        EXPECT_EQ(raw->QueryConstContract(miss), nullptr) << (miss ? miss : "(null)");
    }
}

TEST_F(FaceSearchModule, LibraryStaysOpenWhileAnyEngineLives) {
    // The adapter is loaded with the first engine and unloaded only when the last engine is
    // destroyed.
    ASSERT_FALSE(AdapterOpen());
    Engine first = Create(nullptr);
    Engine second = Create(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(AdapterOpen());

    first.reset();
    EXPECT_TRUE(AdapterOpen()) << "the second engine still holds it";
    TestHost::Blob* hopper = Build(*second, "grace_hopper_512x512.jpg");
    ASSERT_NE(hopper, nullptr);
    EXPECT_GT(Similarity(*second, hopper, hopper), 0.99f);

    second.reset();
    EXPECT_FALSE(AdapterOpen()) << "the last engine closes it";

    // A new engine, made after the last one closed the library, loads it again.
    Engine again = Create(nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(AdapterOpen());
}

// A bound face detector and a face-search engine share the one open library.
TEST_F(FaceSearchModule, LibraryStaysOpenWhileABoundDetectorLives) {
    // Only warnings and above are recorded from here on.
    host.logger.SetLevel(ZEL8::LOG_WARNING);
    ASSERT_EQ(module.InitializeModule(&host.services, kLibDir.c_str()), ZEL8::ENotError);
    ZEL8::Analytics::IDetector* detector = module.Module()->CreateDetector("PivotFaceDetector", &host.events);
    ASSERT_NE(detector, nullptr);
    auto* settings = TestHost::ViewAs<ZEL8::Analytics::IVisualSyncAdjuster>(detector);
    auto* receiver = TestHost::ViewAs<ZEL8::Analytics::IMediaReceiver>(detector);
    ASSERT_EQ(settings->SetValue("mode", "CPU"), ZEL8::ENotError);
    const cv::Mat photo = cv::imread(kMedia + "grace_hopper_512x512.jpg");
    // Sending a frame binds the detector to the adapter, which loads the library.
    ASSERT_EQ(TestHost::Send(receiver, TestHost::PlanarFrame::FromBgr(photo, 1000)).result, ZEL8::ENotError);
    ASSERT_TRUE(AdapterOpen()) << "the detector bound the adapter";

    Engine engine = Create(&host.logger);
    ASSERT_NE(engine, nullptr);
    TestHost::Blob* searched = Build(*engine, "grace_hopper_512x512.jpg");
    ASSERT_NE(searched, nullptr);
    // Destroying the search engine leaves the library held by the detector.
    engine.reset();
    EXPECT_TRUE(AdapterOpen()) << "the bound detector still holds it";

    // The detector still works after the engine is gone.
    ASSERT_EQ(TestHost::Send(receiver, TestHost::PlanarFrame::FromBgr(photo, 1040)).result, ZEL8::ENotError);
    detector->Destroy();
    EXPECT_FALSE(AdapterOpen()) << "the last holder closes it";
}

}  // namespace

/*
 * Exercises the face engine through its public factory. It covers creation and its error codes,
 * the replaceable factory, the frames an engine gives back when it closes, the process-wide OpenCV
 * thread count, objects built without models, launch-option checks, the log hook, and detection on
 * photos, on a made-up small-face scene and from several threads. Each test builds its own
 * DataFolder, with settings keys written as section/name; system keys go in the first Edits map
 * and Runtime keys in the second. The log test shares g_lines with collect under g_logMutex and
 * removes its print function before it ends.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "AsanRuntime.h"
#include "TestSupport.h"

namespace {

using namespace fsdk;
using fsdk::test::DataFolder;
using Edits = std::map<std::string, std::string>;
using fsdk::test::loadPhoto;

// Uses EXPECT rather than ASSERT, so a failed creation is recorded but the caller still gets
// whatever getValue holds; tests that need a working engine check it with ASSERT_TRUE themselves.
IFaceEnginePtr engineOver(const DataFolder& data) {
    auto r = createFaceEngine(data.path().c_str());
    EXPECT_TRUE(r.isOk()) << r.what();
    return r.getValue();
}

// ---- engine creation -------------------------------------------------------

TEST(FaceEngineTest, MissingFolderOrBrokenSettingsAreRefused) {
    // A missing folder, a null path and a folder without runtime.conf all give InvalidPath; only a
    // folder whose settings cannot be parsed gives InvalidConfig.
    EXPECT_EQ(createFaceEngine("/nonexistent/folder").getError(), FSDKError::InvalidPath);
    EXPECT_EQ(createFaceEngine(nullptr).getError(), FSDKError::InvalidPath);
    DataFolder data;
    std::filesystem::remove(data.path() + "/runtime.conf");
    EXPECT_EQ(createFaceEngine(data.path().c_str()).getError(), FSDKError::InvalidPath);
    // The unterminated quoted value makes the settings unreadable.
    DataFolder broken(Edits{{"system/broken", "\"unterminated"}});
    EXPECT_EQ(createFaceEngine(broken.path().c_str()).getError(), FSDKError::InvalidConfig);
}

TEST(FaceEngineTest, FactorySeamReplacesAndRestores) {
    int calls = 0;
    // The replacement counts its calls and fails with ModelNotLoaded, an error the default path
    // could not give for "/anything"; seeing that error and one call shows createFaceEngine went
    // through it.
    setFaceEngineFactory([&calls](const char*, const char*, const char*) {
        ++calls;
        return ResultValue<FSDKError, IFaceEnginePtr>(FSDKError::ModelNotLoaded);
    });
    EXPECT_EQ(createFaceEngine("/anything").getError(), FSDKError::ModelNotLoaded);
    EXPECT_EQ(calls, 1);
    // Passing nullptr puts back the default factory, which the real folder then satisfies.
    setFaceEngineFactory(nullptr);
    DataFolder data;
    EXPECT_TRUE(createFaceEngine(data.path().c_str()).isOk());
}

// Frames kept for reuse must not stay mapped once the streams' engine is gone.
TEST(FaceEngineTest, ClosingAnEngineGivesBackTheFramesKeptForReuse) {
    // Under AddressSanitizer released frames go straight back to the allocator, so there is
    // nothing kept to check.
    if (fsdk::test::asanRuntimeLoaded()) GTEST_SKIP() << "AddressSanitizer builds keep no frames";
    DataFolder data;
    auto engine = engineOver(data);
    ASSERT_TRUE(engine);
    void* pixels = nullptr;
    size_t bytes = 0;
    {
        // At this frame size the pixels are kept for reuse when the image goes out of scope,
        // rather than unmapped.
        Image frame(1920, 1080, Format::R8G8B8);
        ASSERT_TRUE(frame.isValid());
        pixels = frame.getData();
        bytes = frame.getDataSize();
    }
    auto mapped = [&] {
        // mincore fills one byte per page: 1920*1080*3 = 6220800 bytes over 4096-byte pages gives
        // (6220800+4095)/4096 = 1519 entries.
        std::vector<unsigned char> resident((bytes + 4095) / 4096);
        return mincore(pixels, bytes, resident.data()) == 0;  // ENOMEM once unmapped
    };
    EXPECT_TRUE(mapped()) << "a released frame is kept for the next";
    // Dropping the only engine reference must unmap the kept frame.
    engine.reset();
    EXPECT_FALSE(mapped());
}

TEST(FaceEngineTest, PassesRunOnTheCallersThreadUntilTheHostSetsItsOwnCount) {
    // Many callers run passes at once; OpenCV's pool nested in each of them
    // only made its threads spin. The count is the whole process's: engines
    // set it once, whatever their runtime settings, and a count the host
    // sets afterwards stays through new engines and settings changes.
    DataFolder data;
    auto engine = engineOver(data);
    ASSERT_TRUE(engine);
    // The runtime settings ask for 4 threads, yet OpenCV's count is 1 after the engine is made, so
    // passes run on the caller's thread.
    EXPECT_EQ(engine->getRuntimeSettingsProvider()->getValue("Runtime", "numThreads").asInt(0), 4);
    EXPECT_EQ(cv::getNumThreads(), 1);

    // Setting the count after an engine exists stands for the host's own choice.
    cv::setNumThreads(3);
    // A new engine, a runtime settings provider moved to it, and settings providers reset to null
    // must all leave the host's 3 alone.
    auto second = engineOver(data);
    if (second) {
        second->setRuntimeSettingsProvider(engine->getRuntimeSettingsProvider());
        second->setSettingsProvider(nullptr);
    }
    engine->setRuntimeSettingsProvider(nullptr);
    EXPECT_EQ(cv::getNumThreads(), 3);
    cv::setNumThreads(1);  // as the engines left it, for the tests after
}

TEST(FaceEngineTest, MissingModelsFailTheObjectsThatNeedThem) {
    // Only the models path is broken. Detector and extractor need models and fail, while the other
    // three objects are created anyway.
    DataFolder data(Edits{{"system/modelsPath", "\"/nonexistent/models\""}});
    auto engine = engineOver(data);
    EXPECT_EQ(engine->createDetector().getError(), FSDKError::ModelNotLoaded);
    EXPECT_EQ(engine->createExtractor().getError(), FSDKError::ModelNotLoaded);
    // Objects without a model still work.
    EXPECT_TRUE(engine->createWarper().isOk());
    EXPECT_TRUE(engine->createMatcher().isOk());
    EXPECT_TRUE(engine->createAGSEstimator().isOk());
}

TEST(FaceEngineTest, LaunchOptionsAreChecked) {
    FSDK_REQUIRE_ASSETS();
    DataFolder data;
    auto engine = engineOver(data);
    // The fields are device class, a flag and a device id. GPU with id 0 and CPU_AUTO with -1
    // under either flag are accepted, a negative GPU id and a class outside the enum are refused
    // with InvalidDevice.
    const LaunchOptions gpu{DeviceClass::GPU, true, 0};
    const LaunchOptions cpu{DeviceClass::CPU_AUTO, true, -1};
    const LaunchOptions serial{DeviceClass::CPU_AUTO, false, -1};
    const LaunchOptions badId{DeviceClass::GPU, true, -3};
    const LaunchOptions badClass{static_cast<DeviceClass>(42), true, 0};
    EXPECT_TRUE(engine->createAGSEstimator(&gpu).isOk());
    EXPECT_TRUE(engine->createAttributeEstimator(&cpu).isOk());
    EXPECT_TRUE(engine->createEmotionsEstimator(&serial).isOk());
    EXPECT_EQ(engine->createHeadPoseEstimator(&badId).getError(), FSDKError::InvalidDevice);
    EXPECT_EQ(engine->createMedicalMaskEstimator(&badClass).getError(), FSDKError::InvalidDevice);
    // An unknown device class name in the runtime settings is only caught when an object is built,
    // not when the engine is created.
    DataFolder unknown(Edits{}, Edits{{"Runtime/deviceClass", "\"tpu\""}});
    EXPECT_EQ(engineOver(unknown)->createDetector().getError(), FSDKError::InvalidDevice);
}

// ---- log hook --------------------------------------------------------------

std::mutex g_logMutex;
// Severity and text of each line; collect may run on any thread, hence the mutex.
std::vector<std::pair<int, std::string>> g_lines;

void collect(int severity, const char* text) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_lines.emplace_back(severity, text);
}

TEST(FaceEngineTest, LogLinesFollowVerbosity) {
    // Installed before the engines below are created, so their creation lines are caught too.
    log::setPrintFunction(&collect);
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_lines.clear();
    }
    // Verbosity 0 in both settings files lets only error lines through.
    DataFolder quiet(Edits{{"system/verboseLogging", "0"}}, Edits{{"Runtime/verboseLogging", "0"}});
    auto q = engineOver(quiet);
    q->createWarper();
    // Version 3 is refused, which produces the one error line the quiet engine should print.
    EXPECT_EQ(q->createDescriptor(3).getError(), FSDKError::UnsupportedModelVersion);  // an error line
    std::set<int> quietSeverities;
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        for (const auto& l : g_lines)
            quietSeverities.insert(l.first);
        g_lines.clear();
    }
    // The engine-creation and warper lines were filtered out, leaving errors alone.
    EXPECT_EQ(quietSeverities, std::set<int>({log::SV_ERROR}));

    // Engine settings at verbosity 4 let info lines through as well.
    DataFolder verbose(Edits{{"system/verboseLogging", "4"}});
    auto v = engineOver(verbose);
    v->createMatcher();
    // Lines come from other threads too.
    std::thread([&v] { v->createDescriptor(5); }).join();
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        bool info = false, error = false;
        for (const auto& l : g_lines) {
            // Every severity must fall between 1 and 4.
            EXPECT_GE(l.first, 1);
            EXPECT_LE(l.first, 4);
            info |= l.first == log::SV_INFO && l.second.find("Face engine") != std::string::npos;
            error |= l.first == log::SV_ERROR;
        }
        EXPECT_TRUE(info);
        EXPECT_TRUE(error);
    }
    // Unset so that later tests do not write into g_lines.
    log::setPrintFunction(nullptr);
}

// ---- detection -------------------------------------------------------------

struct PhotoCase {
    // name becomes the test suffix, file is loaded through loadPhoto, and faces is the exact count
    // expected.
    const char* name;
    const char* file;
    size_t faces;
};

class DetectionTest : public ::testing::TestWithParam<PhotoCase> {};

TEST_P(DetectionTest, FindsEveryFaceWithLandmarksInsideItsBox) {
    FSDK_REQUIRE_ASSETS();
    const PhotoCase& c = GetParam();
    DataFolder data;
    auto engine = engineOver(data);
    auto detector = engine->createDetector().getValue();
    const Image photo = loadPhoto(c.file);
    ASSERT_TRUE(photo.isValid()) << c.file;
    std::vector<Face> faces;
    ASSERT_TRUE(detector->detect(photo, photo.getRect(), 100, DT_LANDMARKS5, faces).isOk());
    EXPECT_EQ(faces.size(), c.faces) << c.file;
    for (const Face& f : faces) {
        SCOPED_TRACE(c.file);
        EXPECT_TRUE(f.isValid());
        // Each face refers to the input photo's pixels rather than a copy of them.
        EXPECT_TRUE(f.img.isSharedWith(photo));
        const FloatRect& r = f.detection.m_rect;
        EXPECT_GE(r.width, 50.f);
        EXPECT_GT(f.detection.m_score, 0.5f);
        ASSERT_TRUE(f.landmarks5.valid());
        // p holds the left eye, right eye, nose tip and the two mouth corners, in that order.
        const auto& p = f.landmarks5.value().landmarks;
        for (const auto& point : p) {
            EXPECT_GT(point.x, r.x);
            EXPECT_LT(point.x, r.right());
            EXPECT_GT(point.y, r.y);
            EXPECT_LT(point.y, r.bottom());
        }
        // In the face's own frame (faces may be tilted): left eye left of the
        // right one, nose below the eyes, mouth below the nose.
        EXPECT_LT(p[0].x, p[1].x);
        const Point2f eyes = p[1] - p[0];
        // down is the eye vector turned 90 degrees. For an upright face with eyes (40, 0), down is
        // (0, 40), so depth is 40*y and grows down the image; only order is compared, so the scale
        // does not matter.
        const Point2f down(-eyes.y, eyes.x);
        auto depth = [&down](const Point2f& a) { return a.x * down.x + a.y * down.y; };
        const Point2f eyeMid = (p[0] + p[1]) * 0.5f, mouthMid = (p[3] + p[4]) * 0.5f;
        EXPECT_LT(depth(eyeMid), depth(p[2]));
        EXPECT_LT(depth(p[2]), depth(mouthMid));
    }
}

// The lambda names each instance after PhotoCase::name. The last two photos check that no faces
// are reported where there are none.
INSTANTIATE_TEST_SUITE_P(Photos, DetectionTest,
                         ::testing::Values(PhotoCase{"Astronaut", "astronaut.png", 1},
                                           PhotoCase{"GraceHopper", "grace_hopper.jpg", 1},
                                           PhotoCase{"Sample1", "sample1.jpg", 3},
                                           PhotoCase{"Sample3", "sample3.jpg", 3},
                                           PhotoCase{"Sample4", "sample4.jpg", 4},
                                           PhotoCase{"Sample5", "sample5.jpg", 5},
                                           PhotoCase{"Sample6", "sample6.jpg", 4},
                                           PhotoCase{"Coffee", "coffee.png", 0},
                                           PhotoCase{"IceBlock", "iceblock.jpg", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The astronaut's face (about 104 px) shrunk to about 40 px on a large grey canvas.
Image smallFaceScene() {
    const Image photo = loadPhoto("astronaut.png");
    // Wraps the photo's pixels without copying them; the const_cast is there only because cv::Mat
    // takes a non-const pointer, and src is only read.
    cv::Mat src(photo.getHeight(), photo.getWidth(), CV_8UC3, const_cast<void*>(photo.getData()));
    cv::Mat canvas(720, 1280, CV_8UC3, cv::Scalar(90, 90, 90));
    cv::Mat small;
    cv::resize(src, small, cv::Size(200, 200), 0, 0, cv::INTER_AREA);
    // The patch covers x 700 to 900, so the face's centre lies near x 800.
    small.copyTo(canvas(cv::Rect(700, 300, 200, 200)));
    // The final true copies the pixels, because canvas frees its buffer when the function returns.
    return Image(canvas.cols, canvas.rows, Format::R8G8B8, canvas.data, true);
}

TEST(FaceEngineTest, TiledDetectorTypeAndMinFaceSizeDecideWhatSmallFacesAreFound) {
    FSDK_REQUIRE_ASSETS();
    const Image scene = smallFaceScene();
    struct Case {
        const char* type;
        const char* minFaceSize;
        size_t expected;
    } cases[] = {{"\"FaceDetV1\"", "20", 0}, {"\"FaceDetV3\"", "20", 1}, {"\"FaceDetV3\"", "60", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " minFaceSize " + c.minFaceSize);
        // minFaceSize is set for both detector types, so the first two cases differ only in type.
        DataFolder data(Edits{{"system/defaultDetectorType", c.type},
                         {"FaceDetV1::Settings/minFaceSize", c.minFaceSize},
                         {"FaceDetV3::Settings/minFaceSize", c.minFaceSize}});
        auto detector = engineOver(data)->createDetector().getValue();
        std::vector<Face> faces;
        // DT_BBOX asks for boxes alone, which is why landmarks5 stays invalid below.
        ASSERT_TRUE(detector->detect(scene, scene.getRect(), 10, DT_BBOX, faces).isOk());
        EXPECT_EQ(faces.size(), c.expected);
        for (const Face& f : faces) {
            EXPECT_NEAR(f.detection.m_rect.center().x, 800.f, 40.f);
            EXPECT_FALSE(f.landmarks5.valid());
        }
    }
}

TEST(FaceEngineTest, SettingsHandedToTheEngineApplyToLaterObjects) {
    FSDK_REQUIRE_ASSETS();
    const Image photo = loadPhoto("astronaut.png");
    DataFolder data;
    auto engine = engineOver(data);
    // A second provider over the same folder's faceengine.conf, changed only in memory.
    auto conf = createSettingsProvider((data.path() + "/faceengine.conf").c_str()).getValue();
    // 300 px is well above the astronaut's face, so a detector built with this setting finds
    // nothing there.
    conf->setValue("FaceDetV3::Settings", "minFaceSize", ISettingsProvider::Value(300));
    conf->setValue("system", "defaultDetectorType", ISettingsProvider::Value("FaceDetV3"));
    // Created before the provider is handed over, so it keeps the folder's settings.
    auto before = engine->createDetector().getValue();
    ASSERT_TRUE(engine->setSettingsProvider(conf.get()).isOk());
    EXPECT_EQ(engine->getSettingsProvider(), conf.get());
    auto after = engine->createDetector().getValue();
    EXPECT_TRUE(before->detectOne(photo, photo.getRect(), DT_BBOX).getValue().isValid());
    EXPECT_FALSE(after->detectOne(photo, photo.getRect(), DT_BBOX).getValue().isValid());
}

TEST(FaceEngineTest, DetectOneAndRedetect) {
    FSDK_REQUIRE_ASSETS();
    DataFolder data;
    auto detector = engineOver(data)->createDetector().getValue();
    const Image photo = loadPhoto("sample5.jpg");
    auto one = detector->detectOne(photo, photo.getRect(), DT_LANDMARKS5);
    ASSERT_TRUE(one.isOk());
    ASSERT_TRUE(one.getValue().isValid());
    EXPECT_TRUE(one.getValue().landmarks5.valid());

    // The same face found again after it moved a little.
    Detection moved = one.getValue().detection;
    // A shift by 20% of the width alone gives an IoU of 0.8/1.2 = 0.67 with the original, below
    // 0.7, so the check passes only if redetectOne really finds the face again rather than echoing
    // its hint.
    moved.m_rect.x += moved.m_rect.width * 0.2f;
    auto again = detector->redetectOne(photo, moved, DT_BBOX);
    ASSERT_TRUE(again.isOk());
    ASSERT_TRUE(again.getValue().isValid());
    EXPECT_GT(intersectionOverUnion(again.getValue().detection.m_rect, one.getValue().detection.m_rect), 0.7f);

    // Nothing there: a valid result without a face; bad input: an error.
    const Image grey(300, 200, Format::R8G8B8);
    auto none = detector->detectOne(grey, grey.getRect(), DT_LANDMARKS5);
    ASSERT_TRUE(none.isOk());
    EXPECT_FALSE(none.getValue().isValid());
    // An empty image gives InvalidImage; a rect starting at x 400 lies outside the 300-wide image
    // and gives InvalidRect.
    EXPECT_EQ(detector->detectOne(Image(), Rect(0, 0, 10, 10), DT_BBOX).getError(), FSDKError::InvalidImage);
    EXPECT_EQ(detector->detectOne(grey, Rect(400, 0, 10, 10), DT_BBOX).getError(), FSDKError::InvalidRect);
}

TEST(FaceEngineTest, DetectorServesSeveralThreads) {
    FSDK_REQUIRE_ASSETS();
    DataFolder data;
    // One detector is shared by four threads. Each writes only its own slot of counts, so no lock
    // is needed, and each should see sample6's four faces.
    auto detector = engineOver(data)->createDetector(FACE_DET_V1).getValue();
    const Image photo = loadPhoto("sample6.jpg");
    std::vector<std::thread> threads;
    std::vector<size_t> counts(4);
    for (size_t t = 0; t < counts.size(); ++t) {
        threads.emplace_back([&, t] {
            std::vector<Face> faces;
            detector->detect(photo, photo.getRect(), 10, DT_LANDMARKS5, faces);
            counts[t] = faces.size();
        });
    }
    for (auto& t : threads)
        t.join();
    for (size_t c : counts)
        EXPECT_EQ(c, 4u);
}

}  // namespace

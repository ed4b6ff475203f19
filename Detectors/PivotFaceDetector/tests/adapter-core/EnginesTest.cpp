#include <algorithm>
#include <functional>
#include <future>
#include <iterator>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/thread/future.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EnginesFixture.h"

namespace {

using enginestest::EnginesFixture;
using enginestest::SharedLogger;
using fakes::Answer;
using testing::ElementsAre;
using testing::HasSubstr;
using VAZiridor::DeviceType;
using VAZiridor::Engines;

// Reads an int setting and also checks its stored type. -12345 is passed as the default, so a
// missing or mistyped value also fails the caller's equality check.
int IntSetting(fsdk::ISettingsProvider* provider, const char* section, const char* key) {
    const auto value = provider->getValue(section, key);
    EXPECT_EQ(value.getType(), fsdk::ISettingsProvider::Value::Type::Int) << section << " " << key;
    return value.asInt(-12345);
}

// String counterpart of IntSetting, with the same type check.
std::string TextSetting(fsdk::ISettingsProvider* provider, const char* section, const char* key) {
    const auto value = provider->getValue(section, key);
    EXPECT_EQ(value.getType(), fsdk::ISettingsProvider::Value::Type::String) << section << " " << key;
    return value.asString();
}

// Keeps, in their original order, the lines that contain part anywhere.
std::vector<std::string> Filter(const std::vector<std::string>& lines, const std::string& part) {
    std::vector<std::string> out;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
                 [&](const std::string& l) { return l.find(part) != std::string::npos; });
    return out;
}

// Each of the three objects logs its key once when it is created. GPU device 0 appears as
// "device1-0", and algorithm V2 as "DetAlg1".
TEST_F(EnginesFixture, KeysOfTheThreeObjects) {
    auto config = Config();
    config.deviceInfo = {DeviceType::GPU, 0};
    Engines engines(config);
    EXPECT_THAT(Filter(Lines(), "shared props"),
                ElementsAre("Creating new faceengine, shared props: "
                            "threads4,w1920,h1080,roiW1920,roiH1080,downscalingTarget640,minFaceSize20,DetAlg1",
                            "Creating new trackengine, shared props: "
                            "device1-0,detectorStep3,detectionsSkipped18,minimalTrackLength1,roiW1920,roiH1080,"
                            "scale-result-size640",
                            "Creating new estimators, shared props: device1-0"));
    // All three key lines are logged at INFO level.
    for (const auto& entry : SharedLogger().Find("shared props")) {
        EXPECT_EQ(entry.level, ZEL8::LOG_INFO);
    }
}

// Every configurable value differs from the baseline, so each one can be traced to its own
// provider entry.
TEST_F(EnginesFixture, EveryRowReachesTheProvidersTheEnginesGet) {
    auto config = Config();
    config.deviceInfo = {DeviceType::GPU, 2};
    config.numThreads = 6;
    config.detecionAlg = VAZiridor::DetectionAlg::V3;
    config.detectorStep = 5;
    config.detectionsSkipped = 11;
    config.minimalTrackLength = 2;
    Engines engines(config);

    // Exactly one face engine was made, from the data folder under the install path.
    ASSERT_EQ(dataPaths.size(), 1u);
    EXPECT_EQ(boost::filesystem::path(dataPaths[0]), m_install / "FaceSdk/gpu/data");
    auto& engine = FakeEngine(engines);
    // The engine is made from the folder and takes the changed providers afterwards.
    ASSERT_GE(engine.calls.size(), 2u);
    EXPECT_EQ(engine.calls[0], "setSettingsProvider");
    EXPECT_EQ(engine.calls[1], "setRuntimeSettingsProvider");
    EXPECT_EQ(engine.getSettingsProvider(), engines.GetFaceEngineConfig().get());
    EXPECT_EQ(engine.getRuntimeSettingsProvider(), engines.GetRuntimeConfig().get());

    fsdk::ISettingsProvider* runtime = engine.getRuntimeSettingsProvider();
    // numComputeStreams follows numThreads: both are 6 here.
    EXPECT_EQ(IntSetting(runtime, "Runtime", "numThreads"), 6);
    EXPECT_EQ(IntSetting(runtime, "Runtime", "numComputeStreams"), 6);
    EXPECT_EQ(TextSetting(runtime, "Runtime", "deviceClass"), "gpu");
    // The configured GPU id 2 becomes the runtime's default device.
    EXPECT_EQ(IntSetting(runtime, "Runtime", "defaultGpuDevice"), 2);
    EXPECT_EQ(IntSetting(runtime, "Runtime", "programCacheSize"), 1024);
    EXPECT_EQ(IntSetting(runtime, "Runtime", "verboseLogging"), 0);

    fsdk::ISettingsProvider* face = engine.getSettingsProvider();
    // Algorithm V3 selects the FaceDetV3 detector type; the descriptor model is 59 and verbose
    // logging is off.
    EXPECT_EQ(IntSetting(face, "DescriptorFactory::Settings", "model"), 59);
    EXPECT_EQ(TextSetting(face, "system", "defaultDetectorType"), "FaceDetV3");
    EXPECT_EQ(IntSetting(face, "system", "verboseLogging"), 0);
    // Untouched settings of the file stay.
    EXPECT_EQ(TextSetting(face, "system", "modelsPath"), "");

    // The tracker's provider is held by the bundle's tracker, not by the face engine.
    fsdk::ISettingsProvider* track = engines.GetTracker()->trackingConf.get();
    // detector-step, skip-frames and minimal-track-length come from detectorStep 5,
    // detectionsSkipped 11 and minimalTrackLength 2; the other tracker keys are checked at the
    // values the engines set.
    EXPECT_EQ(IntSetting(track, "other", "detector-step"), 5);
    EXPECT_EQ(IntSetting(track, "other", "skip-frames"), 11);
    EXPECT_EQ(IntSetting(track, "other", "minimal-track-length"), 2);
    EXPECT_EQ(TextSetting(track, "other", "tracker-type"), "kitTracker");
    EXPECT_EQ(IntSetting(track, "other", "frames-buffer-size"), 20);
    EXPECT_EQ(IntSetting(track, "other", "detector-scaling"), 1);
    const auto useFace = track->getValue("detectors", "use-face-detector");
    EXPECT_EQ(useFace.getType(), fsdk::ISettingsProvider::Value::Type::Bool);
    EXPECT_TRUE(useFace.asBool());
    EXPECT_EQ(IntSetting(track, "face", "face-landmarks-detection"), 0);
    EXPECT_EQ(IntSetting(track, "human", "inactive-tracks-lifetime"), 50);
    EXPECT_EQ(IntSetting(track, "logging", "severity"), 3);
    EXPECT_EQ(TextSetting(track, "logging", "mode"), "l2c");

    // The track engine is built over this face engine and reports to its bundle.
    EXPECT_EQ(FakeTracker(engines).faceEngine, engines.faceEngine.get());
    EXPECT_EQ(FakeTracker(engines).observer, &engines.GetTracker()->batchObserver);
}

TEST_F(EnginesFixture, NothingIsWrittenBackToTheDataFolder) {
    const auto conf = m_install / "FaceSdk/gpu/data/faceengine.conf";
    const auto before = boost::filesystem::last_write_time(conf);
    const auto size = boost::filesystem::file_size(conf);
    { Engines engines(Config()); }
    EXPECT_EQ(boost::filesystem::last_write_time(conf), before);
    EXPECT_EQ(boost::filesystem::file_size(conf), size);
}

// One region case. The inputs are the region size, the downscaling target and the minimum face
// size. The expected outputs are the size log line, the minimum face in pixels and
// scale-result-size.
struct RegionCase {
    const char* name;
    int32_t width;
    int32_t height;
    int32_t target;
    int32_t minFaceSize;
    const char* sizeLine;
    int32_t minFacePixels;
    int32_t scaleResultSize;
};

class RegionSettings : public EnginesFixture, public testing::WithParamInterface<RegionCase> {};

TEST_P(RegionSettings, ProcessedSizeMinimumFaceAndScale) {
    const RegionCase& c = GetParam();
    auto config = Config();
    // The frame is at least 1920x1080, so every region in the table fits inside it.
    config.frameSize = {std::max(c.width, 1920), std::max(c.height, 1080)};
    config.roi = ZEL8::Rectangle(0, 0, c.width, c.height);
    config.downscalingTarget = c.target;
    config.minFaceSize = c.minFaceSize;
    Engines engines(config);

    const auto lines = Lines();
    EXPECT_THAT(lines, testing::Contains(std::string(c.sizeLine)));
    // "Minumum" is matched exactly as the engines spell it in the log.
    EXPECT_THAT(lines, testing::Contains("Minumum face size in pixels: " + std::to_string(c.minFacePixels)));
    EXPECT_THAT(lines, testing::Contains("scale-result-size will be: " + std::to_string(c.scaleResultSize)));

    fsdk::ISettingsProvider* face = engines.faceEngine->getSettingsProvider();
    // All three detector versions get the same pixel minimum, whichever algorithm is configured.
    for (const char* section : {"FaceDetV1::Settings", "FaceDetV2::Settings", "FaceDetV3::Settings"}) {
        EXPECT_EQ(IntSetting(face, section, "minFaceSize"), c.minFacePixels) << section;
    }
    EXPECT_EQ(IntSetting(engines.GetTracker()->trackingConf.get(), "other", "scale-result-size"), c.scaleResultSize);
}

// Downscaling happens in these rows when the region's longer side exceeds the target. A landscape
// width is set to the target and the height truncates: 768*640/1366 = 359.8 gives 359. Portrait
// and square regions set the height to the target instead: 1000x1500 at 960 gives 640x960. The
// pixel minimum is minFaceSize percent of the processed height, truncated and capped at that
// height: 20% of 359 is 71, while 150% of 360 is cut to 360. scale-result-size is the target when
// downscaling, and otherwise the region's width.
const RegionCase kRegionCases[] = {
    {"Landscape1080p", 1920, 1080, 640, 20, "Will apply downscaling, frame will be: (640x360)", 72, 640},
    {"Landscape768Truncates", 1366, 768, 640, 20, "Will apply downscaling, frame will be: (640x359)", 71, 640},
    {"Portrait", 1000, 1500, 960, 20, "Will apply downscaling, frame will be: (640x960)", 192, 960},
    {"SquareTakesPortraitBranch", 1080, 1080, 960, 20, "Will apply downscaling, frame will be: (960x960)", 192, 960},
    {"NoDownscaling", 1280, 720, 1280, 20, "No downscaling, frame will be as is: (1280x720)", 144, 1280},
    {"MinimumFaceCutToHeight", 1920, 1080, 640, 150, "Will apply downscaling, frame will be: (640x360)", 360, 640},
    {"SmallRegionTarget640", 500, 400, 640, 20, "No downscaling, frame will be as is: (500x400)", 80, 500},
    {"SmallRegionTarget960", 500, 400, 960, 20, "No downscaling, frame will be as is: (500x400)", 80, 500},
};

// Each instance is named after its case, so a failure reports a row such as
// Table/RegionSettings.Portrait.
INSTANTIATE_TEST_SUITE_P(Table, RegionSettings, testing::ValuesIn(kRegionCases),
                         [](const testing::TestParamInfo<RegionCase>& info) { return info.param.name; });

// Both configurations give scale-result-size 500 (see the SmallRegion rows), yet the differing
// targets still lead to two separate track engines.
TEST_F(EnginesFixture, SameScaleButDifferentTargetsGiveTwoTrackEngines) {
    auto config = Config();
    config.roi = ZEL8::Rectangle(0, 0, 500, 400);
    config.downscalingTarget = 640;
    Engines first(config);
    config.downscalingTarget = 960;
    Engines second(config);
    EXPECT_EQ(trackEnginesMade.load(), 2);
    EXPECT_NE(first.GetTracker(), second.GetTracker());
}

// nullopt means the object is created without launch options; the on-device value covers
// landmarks, quality, head pose and medical mask.
struct DeviceCase {
    const char* name;
    DeviceType type;
    const char* deviceClass;
    std::optional<fsdk::DeviceClass> trackEngine;
    std::optional<fsdk::DeviceClass> onDevice;  // landmarks, quality, head pose, medical mask
    std::optional<fsdk::DeviceClass> extractor;
};

class DeviceOptions : public EnginesFixture, public testing::WithParamInterface<DeviceCase> {};

// First checks that options are present exactly when expected, then their class, the concurrent
// flag and the device id.
void ExpectOptions(const std::optional<fsdk::LaunchOptions>& got, const std::optional<fsdk::DeviceClass>& want,
                   int32_t deviceId, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (got) {
        EXPECT_EQ(got->deviceClass, *want);
        EXPECT_TRUE(got->runConcurrently);
        EXPECT_EQ(got->deviceId, deviceId);
    }
}

TEST_P(DeviceOptions, LaunchOptionsAndRuntimeDeviceClass) {
    const DeviceCase& c = GetParam();
    auto config = Config();
    // Device id 3 is used for every device type, and the runtime's defaultGpuDevice shows it even
    // for CPU.
    config.deviceInfo = {c.type, 3};
    Engines engines(config);

    EXPECT_EQ(TextSetting(engines.faceEngine->getRuntimeSettingsProvider(), "Runtime", "deviceClass"),
              c.deviceClass);
    EXPECT_EQ(IntSetting(engines.faceEngine->getRuntimeSettingsProvider(), "Runtime", "defaultGpuDevice"), 3);
    ExpectOptions(FakeTracker(engines).options, c.trackEngine, 3, "track engine");
    auto& engine = FakeEngine(engines);
    for (const char* name : {"landmarks", "quality", "headPose", "medicalMask"}) {
        ExpectOptions(engine.options.at(name), c.onDevice, 3, name);
    }
    ExpectOptions(engine.options.at("extractor"), c.extractor, 3, "extractor");
    // In every row, attributes and emotions get CPU_AUTO with device -1, whatever device is
    // configured.
    for (const char* name : {"attributes", "emotions"}) {
        ExpectOptions(engine.options.at(name), fsdk::DeviceClass::CPU_AUTO, -1, name);
    }
    // After the first two calls, which set the providers, the estimators are created in this fixed
    // order.
    EXPECT_THAT(std::vector<std::string>(engine.calls.begin() + 2, engine.calls.end()),
                ElementsAre("landmarks", "warper", "quality", "headPose", "extractor", "attributes", "emotions",
                            "medicalMask"));
}

// For the Huawei NPU, the runtime class is "cpu" and the on-device estimators get no options; the
// track engine and extractor go to NPU_ASCEND.
const DeviceCase kDeviceCases[] = {
    {"Cpu", DeviceType::CPU, "cpu", std::nullopt, std::nullopt, std::nullopt},
    {"Gpu", DeviceType::GPU, "gpu", fsdk::DeviceClass::GPU, fsdk::DeviceClass::GPU, fsdk::DeviceClass::GPU},
    {"HuaweiNpu", DeviceType::HuaweiNPU, "cpu", fsdk::DeviceClass::NPU_ASCEND, std::nullopt,
     fsdk::DeviceClass::NPU_ASCEND},
};

INSTANTIATE_TEST_SUITE_P(Table, DeviceOptions, testing::ValuesIn(kDeviceCases),
                         [](const testing::TestParamInfo<DeviceCase>& info) { return info.param.name; });

// A second holder with the same configuration reuses all three objects, makes none, and logs
// "Using shared" lines instead; CPU device 0 appears as "device0-0".
TEST_F(EnginesFixture, EqualSettingsShareAllThreeObjects) {
    Engines first(Config());
    SharedLogger().Clear();
    Engines second(Config());
    EXPECT_EQ(first.faceEngine, second.faceEngine);
    EXPECT_EQ(first.GetTracker(), second.GetTracker());
    EXPECT_EQ(first.estimators, second.estimators);
    EXPECT_EQ(faceEnginesMade.load(), 1);
    EXPECT_EQ(trackEnginesMade.load(), 1);
    // A sharing holder owns no providers.
    EXPECT_FALSE(second.GetFaceEngineConfig());
    EXPECT_FALSE(second.GetRuntimeConfig());
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], testing::StartsWith("Using shared faceengine, shared props: threads4,"));
    EXPECT_THAT(lines[1], testing::StartsWith("Using shared trackengine, shared props: device0-0,"));
    EXPECT_EQ(lines[2], "Using shared estimators, shared props: device0-0");
}

// The device is not part of the face engine's key, so the GPU holder shares the CPU holder's face
// engine but gets its own tracker and estimators.
TEST_F(EnginesFixture, DeviceOnlyDifferenceSharesOnlyTheFaceEngine) {
    Engines cpu(Config());
    auto config = Config();
    config.deviceInfo = {DeviceType::GPU, 0};
    Engines gpu(config);
    EXPECT_EQ(cpu.faceEngine, gpu.faceEngine);
    EXPECT_NE(cpu.GetTracker(), gpu.GetTracker());
    EXPECT_NE(cpu.estimators, gpu.estimators);
    // The shared face engine keeps the first holder's runtime device.
    EXPECT_EQ(TextSetting(gpu.faceEngine->getRuntimeSettingsProvider(), "Runtime", "deviceClass"), "cpu");
}

// minFaceSize is in the face engine's key only. A new face engine is made while the tracker and
// estimators are shared, and the tracker stays bound to the first face engine.
TEST_F(EnginesFixture, MinFaceSizeDifferenceSharesTrackerBoundToTheFirstFaceEngine) {
    Engines first(Config());
    auto config = Config();
    config.minFaceSize = 30;
    Engines second(config);
    EXPECT_NE(first.faceEngine, second.faceEngine);
    EXPECT_EQ(first.GetTracker(), second.GetTracker());
    EXPECT_EQ(first.estimators, second.estimators);
    EXPECT_EQ(FakeTracker(second).faceEngine, first.faceEngine.get());
}

// Dropping one of two sharing holders releases nothing. The last holder's release runs on one
// thread other than the test's: estimators first, then the track engine is stopped and released,
// and the face engine comes last.
TEST_F(EnginesFixture, LastHolderReleasesOnTheWorkerInOrder) {
    auto first = std::make_unique<Engines>(Config());
    auto second = std::make_unique<Engines>(Config());
    fakes::Journal::Take();
    first.reset();
    EXPECT_TRUE(fakes::Journal::Take().empty());

    second.reset();
    const auto releases = fakes::Journal::Take();
    std::vector<std::string> names;
    for (const auto& r : releases) {
        names.push_back(r.name);
        EXPECT_NE(r.thread, std::this_thread::get_id()) << r.name;
        EXPECT_EQ(r.thread, releases.front().thread) << r.name;
    }
    EXPECT_THAT(names, ElementsAre("release extractor", "release warper", "release landmarks",
                                   "release medicalMask", "release emotions", "release attributes",
                                   "release headPose", "release quality", "stop trackengine",
                                   "release trackengine", "release faceengine"));
}

// A key whose objects have all died keeps its pool entry; the next holder refills it, so the pool
// sizes stay the same while a second face engine is made.
TEST_F(EnginesFixture, DeadKeyReusesItsEntry) {
    { Engines engines(Config()); }
    const auto sizes = Engines::PoolSizes();
    SharedLogger().Clear();
    Engines again(Config());
    EXPECT_EQ(Engines::PoolSizes(), sizes);
    EXPECT_EQ(faceEnginesMade.load(), 2);
    EXPECT_EQ(Filter(Lines(), "Creating new").size(), 3u);
}

// numThreads is in the face engine's key only, so only the first pool gains an entry.
TEST_F(EnginesFixture, NewKeysAddEntries) {
    { Engines engines(Config()); }
    const auto before = Engines::PoolSizes();
    auto config = Config();
    config.numThreads = 97;  // only the face-engine key changes
    { Engines engines(config); }
    const auto after = Engines::PoolSizes();
    EXPECT_EQ(after[0], before[0] + 1);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
}

TEST_F(EnginesFixture, ConcurrentConstructionsAreSerialised) {
    // Were the second construction to start while the first waits for its
    // worker, it would create its own objects instead of sharing.
    std::vector<std::unique_ptr<Engines>> made(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < made.size(); ++i) {
        // Four threads construct holders of the same configuration at once; afterwards one face
        // engine and one track engine must exist.
        threads.emplace_back([&, i] { made[i] = std::make_unique<Engines>(Config()); });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(faceEnginesMade.load(), 1);
    EXPECT_EQ(trackEnginesMade.load(), 1);
    for (const auto& e : made) {
        EXPECT_EQ(e->faceEngine, made[0]->faceEngine);
        EXPECT_EQ(e->estimators, made[0]->estimators);
    }
    // Destruction from several threads at once.
    threads.clear();
    // Each thread resets its own holder; TearDown then checks that nothing is left alive.
    for (auto& e : made) {
        threads.emplace_back([&e] { e.reset(); });
    }
    for (auto& t : threads) {
        t.join();
    }
}

TEST_F(EnginesFixture, ConstructionRacingTheLastReleaseGetsLiveObjects) {
    // The new holder either shares the objects in time or makes new ones;
    // it never ends up with one that is being destroyed.
    for (int i = 0; i < 30; ++i) {
        // The race is repeated 30 times to give it several chances to interleave badly.
        auto old = std::make_unique<Engines>(Config());
        std::unique_ptr<Engines> fresh;
        std::thread releaser([&old] { old.reset(); });
        std::thread maker([&] { fresh = std::make_unique<Engines>(Config()); });
        releaser.join();
        maker.join();
        ASSERT_TRUE(fresh->faceEngine);
        ASSERT_TRUE(fresh->estimators && fresh->estimators->extractor);
        ASSERT_TRUE(fresh->GetTracker() && fresh->GetTracker()->trackingEngine);
        // A reference count of at least 1 shows that the face engine is still held, not halfway
        // through destruction.
        EXPECT_GE(fresh->faceEngine->getRefCount(), 1);
    }
}

// The pool has a single worker and a queue of 256. A blocked creation plus 255 queued teardowns
// fill it, so the next teardown post is refused and must run on its own thread.
TEST_F(EnginesFixture, TeardownRefusedByTheFullPoolRunsOnTheCallingThread) {
    // 255 sharing holders and one with objects of its own.
    std::vector<std::unique_ptr<Engines>> shared;
    for (int i = 0; i < 255; ++i) {
        shared.push_back(std::make_unique<Engines>(Config()));
    }
    auto ownConfig = Config();
    ownConfig.deviceInfo = {DeviceType::GPU, 9};
    ownConfig.numThreads = 9;
    auto own = std::make_unique<Engines>(ownConfig);

    // Hold the pool's one worker inside a creation.
    boost::promise<void> gate;
    // Shared so the hook can wait on it while the test opens the gate later.
    boost::shared_future<void> opened = gate.get_future().share();
    boost::promise<void> entered;
    std::atomic<bool> first{true};
    // Only the first face engine creation blocks, after signalling that it has started; any later
    // creation passes straight through.
    onFaceEngine = [&] {
        if (first.exchange(false)) {
            entered.set_value();
            opened.wait();
        }
    };
    auto blockedConfig = Config();
    // numThreads 77 gives a key no other holder has, so the creation cannot share and must reach
    // the worker.
    blockedConfig.numThreads = 77;
    std::unique_ptr<Engines> blocked;
    std::thread creator([&] { blocked = std::make_unique<Engines>(blockedConfig); });
    // Teardowns are queued only once the worker is held inside the blocked creation.
    entered.get_future().wait();

    // The creation and 255 teardowns fill the pool's queue of 256.
    std::vector<std::thread> releasers;
    for (auto& holder : shared) {
        releasers.emplace_back([&holder] { holder.reset(); });
    }
    // A fixed pause lets all 255 releasers post their teardowns; anything released meanwhile is
    // then drained from the journal.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    fakes::Journal::Take();

    // Refused: torn down on the releasing thread, without waiting for the
    // worker. Should the post have been accepted after all, the gate opens
    // after a while so the test fails instead of hanging.
    std::promise<std::thread::id> doneBy;
    auto done = doneBy.get_future();
    std::thread releaser([&] {
        own.reset();
        doneBy.set_value(std::this_thread::get_id());
    });
    // The wait is bounded at 20 seconds. The journal is read before the gate opens, so releases
    // the worker performs later are not counted.
    const bool inTime = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const auto releases = fakes::Journal::Take();
    // Opening the gate lets the worker finish the blocked creation and the queued teardowns, so
    // every thread can be joined.
    gate.set_value();
    releaser.join();
    for (auto& t : releasers) {
        t.join();
    }
    creator.join();

    ASSERT_TRUE(inTime) << "the teardown waited for the busy worker";
    const std::thread::id releasingThread = done.get();
    ASSERT_FALSE(releases.empty());
    // Every release by the refused teardown ran on the releasing thread, ending with the face
    // engine.
    for (const auto& r : releases) {
        EXPECT_EQ(r.thread, releasingThread) << r.name;
    }
    EXPECT_EQ(releases.back().name, "release faceengine");
}

// --- failures ---------------------------------------------------------------

struct FailureCase {
    // Used as the test's name.
    std::string name;
    // The exact what() text the construction must throw.
    std::string message;
    // Sets up the fixture so that one creation step fails.
    std::function<void(EnginesFixture&)> arrange;
};

class CreationFailure : public EnginesFixture, public testing::WithParamInterface<FailureCase> {
public:
    void Arrange(const FailureCase& c) { c.arrange(*this); }
    void RemoveConf(const char* name) { boost::filesystem::remove(m_install / "FaceSdk/gpu/data" / name); }
    void SetAnswer(const std::string& step, Answer answer) { answers[step] = answer; }
    void SetFaceEngine(Answer answer) { faceEngineAnswer = answer; }
    void SetTrackEngine(Answer answer) { trackEngineAnswer = answer; }
};

// Each case must throw exactly its message, release on this thread whatever it had made, and leave
// its keys usable.
TEST_P(CreationFailure, ExactMessageAndNothingLeftAlive) {
    const FailureCase& c = GetParam();
    Arrange(c);
    // Distinct keys, so no live object of another test could be shared.
    auto config = Config();
    config.numThreads = 41;
    config.deviceInfo = {DeviceType::GPU, 7};
    try {
        Engines engines(config);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // Only std::runtime_error is caught, so an exception of another type fails the test.
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(fakes::Journal::Alive().load(), 0);
    // Whatever was made was released on this thread, as the exception left.
    for (const auto& r : fakes::Journal::Take()) {
        EXPECT_EQ(r.thread, std::this_thread::get_id()) << r.name;
    }

    // The keys' entries are expired, not stuck: the next holder creates anew.
    answers.clear();
    faceEngineAnswer = Answer::Object;
    trackEngineAnswer = Answer::Object;
    // Restores any settings file the case removed, so the same keys can now be built successfully.
    for (const char* name : {"faceengine.conf", "runtime.conf", "trackengine.conf"}) {
        if (!boost::filesystem::exists(m_install / "FaceSdk/gpu/data" / name)) {
            boost::filesystem::copy_file(boost::filesystem::path(PIVOT_SOURCE_DIR) / "Platform/FaceSdk/data" / name,
                                         m_install / "FaceSdk/gpu/data" / name);
        }
    }
    SharedLogger().Clear();
    Engines engines(config);
    // All three objects are created anew for the failed keys.
    EXPECT_EQ(Filter(Lines(), "Creating new").size(), 3u);
}

// Seven cases for the settings files and the two engines, then an Error case and a Null case for
// each of the eight estimator steps: 23 cases in all.
std::vector<FailureCase> FailureCases() {
    std::vector<FailureCase> cases = {
        {"FaceEngineConf", "Unable to create settings provider for faceengine.conf",
         [](EnginesFixture& f) { static_cast<CreationFailure&>(f).RemoveConf("faceengine.conf"); }},
        {"RuntimeConf", "Unable to create settings provider for runtime.conf",
         [](EnginesFixture& f) { static_cast<CreationFailure&>(f).RemoveConf("runtime.conf"); }},
        {"TrackEngineConf", "Unable to create settings provider for trackengine.conf",
         [](EnginesFixture& f) { static_cast<CreationFailure&>(f).RemoveConf("trackengine.conf"); }},
        {"FaceEngineError", "Failed to create face engine instance. What: Invalid config",
         [](EnginesFixture& f) { static_cast<CreationFailure&>(f).SetFaceEngine(Answer::Error); }},
        {"FaceEngineNull", "Failed to create face engine instance.",
         [](EnginesFixture& f) { static_cast<CreationFailure&>(f).SetFaceEngine(Answer::Null); }},
        {"TrackEngineError", "Failed to create tracker engine instance. What: Invalid settings provider",
         [](EnginesFixture& f) { static_cast<CreationFailure&>(f).SetTrackEngine(Answer::Error); }},
        {"TrackEngineNull", "Failed to create tracker engine instance.",
         [](EnginesFixture& f) { static_cast<CreationFailure&>(f).SetTrackEngine(Answer::Null); }},
    };
    // Each step name as the answers map keys it, paired with the object name that appears in its
    // message.
    const std::pair<const char*, const char*> steps[] = {
        {"landmarks", "face landmarks detector"}, {"warper", "warper"},
        {"quality", "quality estimator"},         {"headPose", "head pose estimator"},
        {"extractor", "extractor"},               {"attributes", "attributes estimator"},
        {"emotions", "emotions estimator"},       {"medicalMask", "medical mask estimator"},
    };
    for (const auto& [step, object] : steps) {
        const std::string name = step;
        // An Error answer appends the SDK's error text after "What:", while a Null answer gives
        // the message without it.
        cases.push_back({name + "Error", fmt::format("Failed to create {} instance. What: Model not loaded", object),
                         [name](EnginesFixture& f) { static_cast<CreationFailure&>(f).SetAnswer(name, Answer::Error); }});
        cases.push_back({name + "Null", fmt::format("Failed to create {} instance.", object),
                         [name](EnginesFixture& f) { static_cast<CreationFailure&>(f).SetAnswer(name, Answer::Null); }});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Steps, CreationFailure, testing::ValuesIn(FailureCases()),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// An algorithm value outside the engines' table makes map::at throw std::out_of_range before any
// face engine is requested, and nothing is left alive.
TEST_F(EnginesFixture, UnlistedAlgorithmGivesMapAtBeforeAnyEngine) {
    auto config = Config();
    config.detecionAlg = static_cast<VAZiridor::DetectionAlg>(7);
    try {
        Engines engines(config);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "map::at");
    }
    EXPECT_EQ(faceEnginesMade.load(), 0);
    EXPECT_EQ(fakes::Journal::Alive().load(), 0);
}

// Zero and negative targets are rejected with an exact message before any engine is made, and no
// pool entry is added.
TEST_F(EnginesFixture, DownscalingTargetMustBePositive) {
    for (int32_t target : {0, -5}) {
        auto config = Config();
        config.downscalingTarget = target;
        const auto sizes = Engines::PoolSizes();
        try {
            Engines engines(config);
            ADD_FAILURE() << "no exception for " << target;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid downscaling target " + std::to_string(target) +
                                                 ": it must be a positive number of pixels");
        }
        EXPECT_EQ(faceEnginesMade.load(), 0);
        EXPECT_EQ(Engines::PoolSizes(), sizes);
    }
}

// The failing holder has a device and minimum face size of its own, so it shares nothing. The live
// holder keeps all its objects, and its track engine is still referenced just once.
TEST_F(EnginesFixture, HolderAfterAFailureStillSharesTheLiveOnes) {
    Engines live(Config());
    auto config = Config();
    config.deviceInfo = {DeviceType::GPU, 1};
    config.minFaceSize = 33;  // a face engine of its own, made with the failing answer
    answers["medicalMask"] = Answer::Error;
    EXPECT_THROW(Engines failing(config), std::runtime_error);
    // The live holder's objects are untouched.
    EXPECT_TRUE(live.faceEngine);
    EXPECT_TRUE(live.estimators->medicalMask);
    EXPECT_EQ(live.GetTracker()->trackingEngine->getRefCount(), 1);
}

}  // namespace

namespace {

// The SDK stand-in itself, no fakes: the settings reach the engines it makes.
class RealSdk : public EnginesFixture {
protected:
    void SetUp() override {
        EnginesFixture::SetUp();
        fsdk::setFaceEngineFactory({});
        tsdk::setTrackEngineFactory({});
        if (!boost::filesystem::exists(boost::filesystem::path(PIVOT_ASSETS) / "models" / "blazeface.onnx")) {
            GTEST_SKIP() << "face models are not installed under " << PIVOT_ASSETS;
        }
    }
};

TEST_F(RealSdk, EnginesAreMadeSharedAndReleased) {
    fsdk::WeakRef<fsdk::IFaceEngine> weakEngine;
    {
        Engines first(Config());
        ASSERT_TRUE(first.faceEngine);
        const auto& set = *first.estimators;
        EXPECT_TRUE(set.quality && set.headPose && set.attributes && set.emotions && set.medicalMask &&
                    set.landmarks && set.warper && set.extractor);
        EXPECT_TRUE(first.GetTracker()->trackingEngine);

        fsdk::ISettingsProvider* face = first.faceEngine->getSettingsProvider();
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face, first.GetFaceEngineConfig().get());
        EXPECT_EQ(IntSetting(face, "FaceDetV2::Settings", "minFaceSize"), 72);
        EXPECT_EQ(TextSetting(face, "system", "defaultDetectorType"), "FaceDetV2");
        EXPECT_EQ(IntSetting(first.faceEngine->getRuntimeSettingsProvider(), "Runtime", "numThreads"), 4);
        EXPECT_EQ(first.estimators->extractor->getModelVersion(), 59u);

        Engines second(Config());
        EXPECT_EQ(first.faceEngine, second.faceEngine);
        EXPECT_EQ(first.GetTracker(), second.GetTracker());
        EXPECT_EQ(first.estimators, second.estimators);
        // Taken inside the scope so it can be checked once both holders are destroyed; expiry
        // shows the face engine was really released.
        weakEngine = first.faceEngine;
    }
    EXPECT_TRUE(weakEngine.expired());
}

}  // namespace

// The searchers' engine set: one live set shared by every searcher, built and
// torn down on the worker pool, settings changed only where the searcher
// needs it, and failed builds that release what they made and retry later.
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SearchFixture.h"

namespace {

using searchfakes::Answer;
using searchfakes::Journal;
using testing::ElementsAre;
using testing::ElementsAreArray;

// The expected release order is the reverse of the build order checked in
// OnlyModelAndVerbosityAreChanged, with the engine released last.
const std::vector<std::string> kTeardownOrder = {"release matcher", "release extractor", "release quality",
                                                 "release warper",  "release detector",  "release faceengine"};

class SearcherEngines : public searchtest::FakeSdkFixture {};

TEST_F(SearcherEngines, SearchersShareOneSetReleasedWithTheLastOnTheWorker) {
    const auto otherInstall = MakeInstall();
    auto first = MakeSearcher();
    // Uses a different install folder, yet it must get the first searcher's set rather than a set
    // of its own.
    auto second = std::make_unique<VAZiridor::Searcher>(nullptr, otherInstall.string().c_str());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EXPECT_EQ(faceEnginesMade, 1) << "the second searcher shares the first one's set";
        // The engine's data path comes from the searcher that built the set.
        EXPECT_EQ(boost::filesystem::path(lastEngine->dataPath), m_install / "FaceSdk/gpu" / "data");
    }

    first.reset();
    // The second searcher still holds the set, so releasing the first one destroys no SDK object.
    EXPECT_TRUE(Journal::Take().empty()) << "a searcher is left: nothing is released";

    second.reset();
    const auto releases = Journal::Take();
    EXPECT_THAT(Names(releases), ElementsAreArray(kTeardownOrder));
    // The whole teardown runs on one thread, and that thread is not the test's own.
    for (const auto& r : releases) {
        EXPECT_NE(r.thread, std::this_thread::get_id()) << r.name << " released on the worker";
        EXPECT_EQ(r.thread, releases.front().thread) << r.name;
    }

    // A new set, from the path of the searcher that makes it.
    auto third = std::make_unique<VAZiridor::Searcher>(nullptr, otherInstall.string().c_str());
    // The earlier set is gone, so a second engine is built, this time from otherInstall.
    std::lock_guard<std::mutex> lock(m_mutex);
    EXPECT_EQ(faceEnginesMade, 2);
    EXPECT_EQ(boost::filesystem::path(lastEngine->dataPath), otherInstall / "FaceSdk/gpu" / "data");
}

TEST_F(SearcherEngines, OnlyModelAndVerbosityAreChanged) {
    auto searcher = MakeSearcher();
    std::lock_guard<std::mutex> lock(m_mutex);
    ASSERT_NE(lastEngine, nullptr);
    // The searcher installs both settings providers before creating any object, then creates the
    // five objects in order with zero versions and no launch options.
    EXPECT_THAT(lastEngine->calls,
                ElementsAre("setSettingsProvider", "setRuntimeSettingsProvider", "createDetector 0 0 null",
                            "createWarper", "createAGSEstimator null", "createExtractor 0 null", "createMatcher 0"));

    fsdk::ISettingsProvider* engineConf = lastEngine->getSettingsProvider();
    fsdk::ISettingsProvider* runtimeConf = lastEngine->getRuntimeSettingsProvider();
    ASSERT_NE(engineConf, nullptr);
    ASSERT_NE(runtimeConf, nullptr);
    // Both settings files must show 4 when the SDK logger is verbose and 0 otherwise.
    const int verbose = VAZiridor::SdkLogger::IsVerboseLogging() ? 4 : 0;
    // The descriptor model is set to 59, the version that the fake extractor and matcher report.
    EXPECT_EQ(engineConf->getValue("DescriptorFactory::Settings", "model").asInt(-1), 59);
    EXPECT_EQ(engineConf->getValue("system", "verboseLogging").asInt(-1), verbose);
    EXPECT_EQ(runtimeConf->getValue("Runtime", "verboseLogging").asInt(-1), verbose);
    // As the files give them.
    EXPECT_EQ(engineConf->getValue("system", "defaultDetectorType").asString(), "FaceDetV3");
    // These keys must keep the values from the copied files, which shows the searcher rewrites
    // only the model and verbosity.
    EXPECT_EQ(engineConf->getValue("FaceDetV1::Settings", "minFaceSize").asInt(-1), 50);
    EXPECT_EQ(runtimeConf->getValue("Runtime", "numThreads").asInt(-1), 4);
    EXPECT_EQ(runtimeConf->getValue("Runtime", "deviceClass").asString(), "cpu");
}

// Six constructors racing on an empty set must still produce exactly one engine.
TEST_F(SearcherEngines, ConcurrentFirstSearchersBuildOneSet) {
    constexpr int kThreads = 6;
    std::vector<std::unique_ptr<VAZiridor::Searcher>> searchers(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] { searchers[i] = MakeSearcher(); });
    }
    for (auto& t : threads) t.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EXPECT_EQ(faceEnginesMade, 1);
    }
    searchers.clear();
    // Clearing the vector destroys every searcher; the set is torn down once, in full order.
    EXPECT_THAT(Names(Journal::Take()), ElementsAreArray(kTeardownOrder));
}

struct FailedBuild {
    const char* name;
    Answer faceEngine;
    const char* missingFile;  // removed from the data folder; null: none
    // Copied into the script's creation answers, so one named object fails with an error or comes
    // back empty.
    std::map<std::string, Answer> create;
    // The exact what() text of the runtime_error the constructor must throw.
    const char* text;
    std::vector<std::string> released;  // on the constructing thread, in order
};

class SearcherEnginesFailure : public searchtest::FakeSdkFixture,
                               public testing::WithParamInterface<FailedBuild> {};

TEST_P(SearcherEnginesFailure, ThrowsReleasesOnTheCallerAndRetriesLater) {
    const FailedBuild& c = GetParam();
    faceEngineAnswer = c.faceEngine;
    // Removing a settings file makes the matching settings provider fail to load.
    if (c.missingFile != nullptr) boost::filesystem::remove(m_install / "FaceSdk/gpu" / "data" / c.missingFile);
    Edit([&](searchfakes::Script& s) { s.create = c.create; });

    try {
        MakeSearcher();
        // Construction must throw; getting past it fails the test.
        FAIL() << "the searcher was built";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.text);
    }
    const auto releases = Journal::Take();
    EXPECT_THAT(Names(releases), ElementsAreArray(c.released));
    // A failed build releases what it made on the constructing thread, unlike a normal teardown,
    // which runs on the worker.
    for (const auto& r : releases) EXPECT_EQ(r.thread, std::this_thread::get_id()) << r.name;

    // Nothing was kept: the next searcher builds a set of its own.
    faceEngineAnswer = Answer::Object;
    // With the map cleared, every object is built again.
    Edit([](searchfakes::Script& s) { s.create.clear(); });
    const auto made = [this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return faceEnginesMade;
    };
    const int before = made();
    // A fresh install, since the failed case may have removed a settings file from the old one.
    m_install = MakeInstall();
    auto searcher = MakeSearcher();
    // Exactly one more engine shows that the failed build left no set behind to share.
    EXPECT_EQ(made(), before + 1);
}

// Failures after the engine exists but before the detector is built release only the engine.
const std::vector<std::string> kEngineOnly = {"release faceengine"};

// One case per build step. The released list grows with each step in reverse build order, while
// both face engine failures release nothing because no fake engine was made. Each case name comes
// from the name field.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, SearcherEnginesFailure,
    testing::Values(
        FailedBuild{"FaceEngineError", Answer::Error, nullptr, {},
                    "Failed to create face engine instance. What: Invalid config", {}},
        FailedBuild{"FaceEngineNull", Answer::Null, nullptr, {}, "Failed to create face engine instance.", {}},
        FailedBuild{"NoFaceEngineConf", Answer::Object, "faceengine.conf", {},
                    "Unable to create settings provider for faceengine.conf", kEngineOnly},
        FailedBuild{"NoRuntimeConf", Answer::Object, "runtime.conf", {},
                    "Unable to create settings provider for runtime.conf", kEngineOnly},
        FailedBuild{"DetectorError", Answer::Object, nullptr, {{"detector", Answer::Error}},
                    "Failed to create detector engine instance. What: Model not loaded", kEngineOnly},
        FailedBuild{"DetectorNull", Answer::Object, nullptr, {{"detector", Answer::Null}},
                    "Failed to create detector engine instance.", kEngineOnly},
        FailedBuild{"WarperError", Answer::Object, nullptr, {{"warper", Answer::Error}},
                    "Failed to create warper engine instance. What: Model not loaded",
                    {"release detector", "release faceengine"}},
        FailedBuild{"QualityNull", Answer::Object, nullptr, {{"quality", Answer::Null}},
                    "Failed to create AGS quality estimator instance.",
                    {"release warper", "release detector", "release faceengine"}},
        FailedBuild{"ExtractorError", Answer::Object, nullptr, {{"extractor", Answer::Error}},
                    "Failed to create extractor instance. What: Model not loaded",
                    {"release quality", "release warper", "release detector", "release faceengine"}},
        FailedBuild{"MatcherNull", Answer::Object, nullptr, {{"matcher", Answer::Null}},
                    "Failed to create descriptor matcher instance.",
                    {"release extractor", "release quality", "release warper", "release detector",
                     "release faceengine"}},
        FailedBuild{"MatcherError", Answer::Object, nullptr, {{"matcher", Answer::Error}},
                    "Failed to create descriptor matcher instance. What: Model not loaded",
                    {"release extractor", "release quality", "release warper", "release detector",
                     "release faceengine"}}),
    [](const testing::TestParamInfo<FailedBuild>& info) { return std::string(info.param.name); });

}  // namespace

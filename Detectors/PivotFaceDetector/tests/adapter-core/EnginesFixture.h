// Fixture of the engines' tests: an install folder with the SDK's settings
// files and fake SDK engines behind the factory seams.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Engines.h"
#include "SdkFakes.h"
#include "TestHost/Logger.h"

namespace enginestest {

// The first logger the engines meet stays the SDK log router's logger for
// the whole process, so every test shares this one.
inline TestHost::Logger& SharedLogger() {
    // Made on first use at DEBUG and kept for the process; SetUp resets its level and clears its
    // entries before each test because both carry over between tests.
    static TestHost::Logger logger(ZEL8::LOG_DEBUG);
    return logger;
}

class EnginesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A new, randomly named folder under the system temp directory for each test, so no test
        // sees another's settings files; TearDown removes it.
        m_install = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("adapter-core-%%%%%%%%");
        const auto data = m_install / "FaceSdk/gpu" / "data";
        boost::filesystem::create_directories(data);
        // Copies the three settings files from the source tree into the data folder; the failure
        // tests delete one of them again so that its provider cannot be made.
        for (const char* name : {"faceengine.conf", "runtime.conf", "trackengine.conf"}) {
            boost::filesystem::copy_file(boost::filesystem::path(PIVOT_SOURCE_DIR) / "Platform/FaceSdk/data" / name,
                                         data / name);
        }
        SharedLogger().SetLevel(ZEL8::LOG_DEBUG);
        SharedLogger().Clear();
        // Drains the release journal so that entries recorded before this test do not count in it.
        fakes::Journal::Take();
        // Replaces face engine creation: it counts calls, runs the optional hook, and records the
        // data path (empty for null) under the mutex, since creation may happen on a worker
        // thread. It then answers with an error, a null engine, or a fake engine that receives the
        // per-step answers map.
        fsdk::setFaceEngineFactory([this](const char* dataPath, const char*, const char*) {
            ++faceEnginesMade;
            if (onFaceEngine) {
                onFaceEngine();
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                dataPaths.push_back(dataPath ? dataPath : "");
            }
            switch (faceEngineAnswer) {
            case fakes::Answer::Error:
                return fakes::Rv<fsdk::IFaceEnginePtr>(fsdk::FSDKError::InvalidConfig);
            case fakes::Answer::Null:
                return fakes::Rv<fsdk::IFaceEnginePtr>(fsdk::FSDKError::Ok, nullptr);
            case fakes::Answer::Object:
                break;
            }
            return fakes::Rv<fsdk::IFaceEnginePtr>(
                fsdk::FSDKError::Ok, fsdk::IFaceEnginePtr(fsdk::acquire(new fakes::FakeFaceEngine(answers))));
        });
        // Replaces track engine creation: no vehicle engine is ever expected. The fake remembers
        // the face engine and launch options it was given, so tests can check what it was bound
        // to.
        tsdk::setTrackEngineFactory([this](fsdk::IFaceEngine* faceEngine, const fsdk::ISettingsProviderPtr&,
                                           vsdk::IVehicleEngine* vehicle, const fsdk::LaunchOptions* options) {
            ++trackEnginesMade;
            EXPECT_EQ(vehicle, nullptr);
            switch (trackEngineAnswer) {
            case fakes::Answer::Error:
                return fakes::Rv<tsdk::ITrackEnginePtr>(fsdk::FSDKError::InvalidSettingsProvider);
            case fakes::Answer::Null:
                return fakes::Rv<tsdk::ITrackEnginePtr>(fsdk::FSDKError::Ok, nullptr);
            case fakes::Answer::Object:
                break;
            }
            return fakes::Rv<tsdk::ITrackEnginePtr>(
                fsdk::FSDKError::Ok, tsdk::ITrackEnginePtr(fsdk::acquire(new fakes::FakeTrackEngine(faceEngine, options))));
        });
    }

    void TearDown() override {
        // Empties both factories before the fixture goes away, because the lambdas capture this
        // fixture and must not be called after it is destroyed.
        fsdk::setFaceEngineFactory({});
        tsdk::setTrackEngineFactory({});
        boost::filesystem::remove_all(m_install);
        // Any fake SDK object still alive here means some reference was kept past the end of the
        // test.
        EXPECT_EQ(fakes::Journal::Alive().load(), 0) << "SDK objects left alive";
    }

    // Baseline that tests change field by field: CPU device 0, a full 1920x1080 frame and region,
    // target 640, minimum face 20, and the detector settings whose values the log and provider
    // checks expect.
    VAZiridor::Configurations Config() const {
        VAZiridor::Configurations config;
        config.logger = &SharedLogger();
        config.installPath = m_install.string();
        config.deviceInfo = {VAZiridor::DeviceType::CPU, 0};
        config.frameSize = {1920, 1080};
        config.roi = ZEL8::Rectangle(0, 0, 1920, 1080);
        config.numThreads = 4;
        config.detecionAlg = VAZiridor::DetectionAlg::V2;
        config.minFaceSize = 20;
        config.downscalingTarget = 640;
        config.detectorStep = 3;
        config.detectionsSkipped = 18;
        config.minimalTrackLength = 1;
        return config;
    }

    // Texts the engines logged through the SDK log router, in order.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const auto& entry : SharedLogger().Entries()) {
            lines.push_back(entry.text);
        }
        return lines;
    }

    // The reference dynamic_cast throws std::bad_cast when the engine is not a fake, so these
    // helpers suit only fixtures that keep the fake factories.
    static fakes::FakeFaceEngine& FakeEngine(const VAZiridor::Engines& engines) {
        return dynamic_cast<fakes::FakeFaceEngine&>(*engines.faceEngine);
    }
    static fakes::FakeTrackEngine& FakeTracker(const VAZiridor::Engines& engines) {
        return dynamic_cast<fakes::FakeTrackEngine&>(*engines.GetTracker()->trackingEngine);
    }

    boost::filesystem::path m_install;
    // Guards dataPaths, which the face engine factory may fill from the worker thread.
    std::mutex m_mutex;
    std::vector<std::string> dataPaths;
    // These counters are atomic because the factories may run on the engines' worker while the
    // test thread reads them.
    std::atomic<int> faceEnginesMade{0};
    std::atomic<int> trackEnginesMade{0};
    // Answers for the fake face engine's creation steps, keyed by step name such as "medicalMask";
    // the failure tests fill it.
    std::map<std::string, fakes::Answer> answers;
    // Runs inside the face engine factory, on the worker, when set.
    std::function<void()> onFaceEngine;
    // By default both engines are created as working fakes; the failure tests switch them to Error
    // or Null.
    fakes::Answer faceEngineAnswer = fakes::Answer::Object;
    fakes::Answer trackEngineAnswer = fakes::Answer::Object;
};

}  // namespace enginestest

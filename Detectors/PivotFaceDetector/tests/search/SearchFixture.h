// Fixtures of the searcher's tests: an install folder with the SDK's settings
// files and the fake face engine behind the factory seam, or the real SDK
// with the settings and models where the build put them.
#pragma once

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "SdkLogger.h"
#include "SearchFakes.h"
#include "Searcher.h"
#include "TestHost/Logger.h"

namespace searchtest {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Media(const std::string& file) { return std::string(PIVOT_ASSETS) + "/media/" + file; }

// The SDK's log router keeps the first logger it meets for the whole process;
// give it one that lives as long, so each test's own logger sees only the
// searcher's entries.
inline void RouteSdkLog() {
    static TestHost::Logger sdkLog(ZEL8::LOG_DEBUG);
    VAZiridor::SdkLogger::InitLogger(&sdkLog, "tests");
}

class FakeSdkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RouteSdkLog();
        m_install = MakeInstall();
        {
            std::lock_guard<std::mutex> lock(searchfakes::ScriptMutex());
            searchfakes::TheScript() = searchfakes::Script();
        }
        searchfakes::Journal::Take();
        fsdk::setFaceEngineFactory([this](const char* dataPath, const char* configPath, const char* runtimePath) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++faceEnginesMade;
            EXPECT_EQ(configPath, nullptr);
            EXPECT_EQ(runtimePath, nullptr);
            switch (faceEngineAnswer) {
            case searchfakes::Answer::Error:
                return fsdk::ResultValue<fsdk::FSDKError, fsdk::IFaceEnginePtr>(fsdk::FSDKError::InvalidConfig);
            case searchfakes::Answer::Null:
                return fsdk::ResultValue<fsdk::FSDKError, fsdk::IFaceEnginePtr>(fsdk::FSDKError::Ok, nullptr);
            case searchfakes::Answer::Object:
                break;
            }
            auto* engine = new searchfakes::FakeFaceEngine(dataPath ? dataPath : "");
            lastEngine = engine;
            return fsdk::ResultValue<fsdk::FSDKError, fsdk::IFaceEnginePtr>(fsdk::FSDKError::Ok,
                                                                            fsdk::acquire<fsdk::IFaceEngine>(engine));
        });
    }

    void TearDown() override {
        fsdk::setFaceEngineFactory({});
        for (const auto& dir : m_dirs) boost::filesystem::remove_all(dir);
        EXPECT_EQ(searchfakes::Journal::Alive().load(), 0) << "SDK objects left alive";
    }

    // A new install folder with the SDK's settings files.
    boost::filesystem::path MakeInstall() {
        const auto dir =
            boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("search-test-%%%%%%%%");
        const auto data = dir / "FaceSdk/gpu" / "data";
        boost::filesystem::create_directories(data);
        for (const char* name : {"faceengine.conf", "runtime.conf"}) {
            boost::filesystem::copy_file(boost::filesystem::path(PIVOT_SOURCE_DIR) / "Platform/FaceSdk/data" / name,
                                         data / name);
        }
        m_dirs.push_back(dir);
        return dir;
    }

    template <class F>
    void Edit(F&& change) {
        std::lock_guard<std::mutex> lock(searchfakes::ScriptMutex());
        change(searchfakes::TheScript());
    }
    searchfakes::Script Current() const {
        std::lock_guard<std::mutex> lock(searchfakes::ScriptMutex());
        return searchfakes::TheScript();
    }

    std::unique_ptr<VAZiridor::Searcher> MakeSearcher(ZEL8::ILogger* logger = nullptr) {
        return std::make_unique<VAZiridor::Searcher>(logger, m_install.string().c_str());
    }

    static std::vector<std::string> Names(const std::vector<searchfakes::Release>& releases) {
        std::vector<std::string> names;
        for (const auto& r : releases) names.push_back(r.name);
        return names;
    }

    boost::filesystem::path m_install;
    std::mutex m_mutex;
    int faceEnginesMade = 0;                        // guarded by m_mutex
    searchfakes::FakeFaceEngine* lastEngine = nullptr;  // guarded by m_mutex; alive while a set holds it
    searchfakes::Answer faceEngineAnswer = searchfakes::Answer::Object;

private:
    std::vector<boost::filesystem::path> m_dirs;
};

// The real SDK: settings beside the built libraries, models from PIVOT_ASSETS.
class RealSdkFixture : public ::testing::Test {
protected:
    void SetUp() override { RouteSdkLog(); }

    static std::unique_ptr<VAZiridor::Searcher> MakeSearcher(ZEL8::ILogger* logger = nullptr) {
        return std::make_unique<VAZiridor::Searcher>(logger, PIVOT_LIB_DIR);
    }

    // The serialized descriptor of an encoded image; empty when none was found.
    static std::vector<uint8_t> Blob(VAZiridor::ISearcher& searcher, const std::vector<uint8_t>& encoded) {
        auto [code, descriptor] = searcher.GetDescriptor(encoded.data(), static_cast<uint32_t>(encoded.size()));
        if (code != ZEL8::ENotError || !descriptor) return {};
        std::vector<uint8_t> bytes(descriptor->Size());
        EXPECT_TRUE(descriptor->Write(bytes.data()));
        return bytes;
    }

    static float Similarity(VAZiridor::ISearcher& searcher, const std::vector<uint8_t>& a,
                            const std::vector<uint8_t>& b) {
        auto [code, similarity] = searcher.CompareDescriptors(a.data(), b.data(), static_cast<uint32_t>(a.size()),
                                                              static_cast<uint32_t>(b.size()));
        EXPECT_EQ(code, ZEL8::ENotError);
        return similarity;
    }
};

}  // namespace searchtest

// Shared pieces of the observer's tests: an install folder holding the SDK's
// settings files, the process's logger and a settings record.
#pragma once

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "SdkLogger.h"
#include "TestHost/Logger.h"
#include "Types.h"

namespace observertest {

// The SDK log router keeps the first logger it meets for the whole process:
// every test shares this one, installed before any observer exists.
inline TestHost::Logger& SharedLogger() {
    static TestHost::Logger* logger = [] {
        auto* made = new TestHost::Logger(ZEL8::LOG_DEBUG);
        VAZiridor::SdkLogger::InitLogger(made, "observer");
        return made;
    }();
    return *logger;
}

class InstallFolder {
public:
    InstallFolder() {
        m_path = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("observer-%%%%%%%%");
        const auto data = m_path / "FaceSdk/gpu" / "data";
        boost::filesystem::create_directories(data);
        for (const char* name : {"faceengine.conf", "runtime.conf", "trackengine.conf"}) {
            boost::filesystem::copy_file(boost::filesystem::path(PIVOT_SOURCE_DIR) / "Platform/FaceSdk/data" / name,
                                         data / name);
        }
    }
    ~InstallFolder() {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(m_path, ignored);
    }
    InstallFolder(const InstallFolder&) = delete;
    InstallFolder& operator=(const InstallFolder&) = delete;

    std::string Path() const { return m_path.string(); }

private:
    boost::filesystem::path m_path;
};

inline VAZiridor::Configurations MakeConfig(const std::string& installPath, ZEL8::Size frame, ZEL8::Rectangle roi) {
    VAZiridor::Configurations config;
    config.logger = &SharedLogger();
    config.installPath = installPath;
    config.deviceInfo = {VAZiridor::DeviceType::CPU, 0};
    config.frameSize = frame;
    config.roi = roi;
    config.numThreads = 2;
    config.detecionAlg = VAZiridor::DetectionAlg::V1;
    config.minFaceSize = 10;
    config.downscalingTarget = 640;
    config.detectorStep = 3;
    config.detectionsSkipped = 18;
    config.minimalTrackLength = 1;
    return config;
}

}  // namespace observertest

// Host side shared by the framework's event tests.
#pragma once

#include <cstdio>
#include <string>

#include "TestHost/Events.h"
#include "TestHost/Logger.h"
#include "ZEL8/ZEL8.h"

namespace FrameworkTests {

// The detector that raises the events; the host only passes it back.
class Detector : public ZEL8::Analytics::IDetector {
public:
    ZEL8_CONTRACT_TABLE(Detector)
    void Destroy() override {}
};

// Writes every entry to stderr as "file|function|text" so a death test can
// see the last entry before the abort.
class StderrLogger : public ZEL8::ILogger {
public:
    explicit StderrLogger(ZEL8::int32_t level = ZEL8::LOG_DEBUG) : m_level(level) {}
    ZEL8_CONTRACT_TABLE(StderrLogger)
    ZEL8::int32_t GetLogLevel() const override { return m_level; }
    void Log(ZEL8::int32_t, const char* text) override { std::fprintf(stderr, "plain|%s\n", text); }
    void Log(ZEL8::int32_t level, const char* file, ZEL8::int32_t, const char* function, const char* text) override {
        std::fprintf(stderr, "%d|%s|%s|%s\n", level, file, function, text);
    }

private:
    ZEL8::int32_t m_level;
};

inline const char* kFaceGroup = "FaceDetector,PrivacyDetector";
inline const char* kEvasionGroup = "FaceEvasionDetector,PrivacyDetector";

}  // namespace FrameworkTests

/*
 * Checks EnvVar against the real process environment: each test sets variables with setenv or
 * EnvVar::Set and reads them back through EnvVar::Get. TearDown unsets every name the tests touch,
 * so no value leaks from one test into the next.
 */
#include "EnvVar.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/process/exception.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace EnvVar = ZEL8::SafeFramework::EnvVar;

namespace {

struct RecordingLogger : ZEL8::ILogger {
    int32_t level = ZEL8::LOG_DEBUG;
    std::vector<std::pair<int32_t, std::string>> entries;
    void* QueryContract(const char*) override { return nullptr; }
    const void* QueryConstContract(const char*) const override { return nullptr; }
    int32_t GetLogLevel() const override { return level; }
    void Log(int32_t l, const char* text) override { entries.emplace_back(l, text); }
    void Log(int32_t l, const char*, int32_t, const char*, const char* text) override { entries.emplace_back(l, text); }
};

// Restores the variables a test touches.
class EnvVarTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The names are unset rather than restored, so a Path or GPU_CACHE_DIR present before the
        // tests is gone after them.
        for (const char* name : {"FaceSdkVerboseLogDir", "FaceSdkVerboseLogDirX", "PivotEnvA", "Path", "GPU_CACHE_DIR"}) {
            ::unsetenv(name);
        }
    }
};

TEST_F(EnvVarTest, LongerNameDoesNotMatch) {
    ::setenv("FaceSdkVerboseLogDirX", "1", 1);
    // Get looks for "FaceSdkVerboseLogDir=" and the entry is "FaceSdkVerboseLogDirX=1", so the
    // prefix comparison fails at the 'X'.
    EXPECT_EQ(EnvVar::Get("FaceSdkVerboseLogDir"), "");
    ::setenv("FaceSdkVerboseLogDir", "/tmp/vl", 1);
    EXPECT_EQ(EnvVar::Get("FaceSdkVerboseLogDir"), "/tmp/vl");
}

TEST_F(EnvVarTest, ValueIsTextAfterFirstEquals) {
    ::setenv("PivotEnvA", "b=c", 1);
    // The entry is "PivotEnvA=b=c"; Get skips only the "PivotEnvA=" prefix and returns the rest,
    // later '=' included.
    EXPECT_EQ(EnvVar::Get("PivotEnvA"), "b=c");
    ::setenv("PivotEnvA", "", 1);
    EXPECT_EQ(EnvVar::Get("PivotEnvA"), "");
}

TEST_F(EnvVarTest, NameIsCaseSensitive) {
    ::setenv("PivotEnvA", "x", 1);
    EXPECT_EQ(EnvVar::Get("PIVOTENVA"), "");
}

TEST_F(EnvVarTest, SetOverwritesAndGpuCacheDirReadsItsVariable) {
    EnvVar::Set("GPU_CACHE_DIR", "/a");
    EnvVar::Set("GPU_CACHE_DIR", "/b");
    EXPECT_EQ(EnvVar::GetGpuCacheDir(), "/b");
}

TEST_F(EnvVarTest, SetWithInvalidNameThrowsProcessError) {
    // setenv rejects an empty name or one containing '=' with EINVAL, which SetOrThrow turns into
    // process_error.
    EXPECT_THROW(EnvVar::Set("A=B", "x"), boost::process::process_error);
    EXPECT_THROW(EnvVar::Set("", "x"), boost::process::process_error);
}

TEST_F(EnvVarTest, PrependSearchPathUsesSemicolon) {
    EnvVar::PrependSearchPath("/opt/x");
    // Path is expected to be absent here, so Get gives an empty text and the result ends in a bare
    // separator.
    EXPECT_EQ(EnvVar::Get("Path"), "/opt/x;");
    ::setenv("Path", "/usr/lib", 1);
    EnvVar::PrependSearchPath("/opt/x");
    EXPECT_EQ(EnvVar::Get("Path"), "/opt/x;/usr/lib");
}

TEST_F(EnvVarTest, SafePrependSearchPathNeedsADirectory) {
    const auto dir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path();
    boost::filesystem::create_directories(dir);
    const auto file = dir / "file";
    { std::ofstream(file.string()) << "x"; }

    RecordingLogger logger;
    ::setenv("Path", "/usr/lib", 1);
    // A regular file is not a directory, so Path stays as it is and exactly one warning is
    // recorded.
    EnvVar::SafePrependSearchPath(&logger, file.string());
    EXPECT_EQ(EnvVar::Get("Path"), "/usr/lib");
    ASSERT_EQ(logger.entries.size(), 1u);
    EXPECT_EQ(logger.entries[0].first, ZEL8::LOG_WARNING);
    EXPECT_EQ(logger.entries[0].second, "Could not add " + file.string() + ", directory does not exist.");

    EnvVar::SafePrependSearchPath(nullptr, (dir / "missing").string());
    EXPECT_EQ(EnvVar::Get("Path"), "/usr/lib");

    // The test expects LOG_ERROR to fail the GetLogLevel() <= LOG_WARNING check, so the missing
    // path adds no entry.
    logger.level = ZEL8::LOG_ERROR;
    EnvVar::SafePrependSearchPath(&logger, (dir / "missing").string());
    EXPECT_EQ(logger.entries.size(), 1u);

    EnvVar::SafePrependSearchPath(&logger, dir.string());
    EXPECT_EQ(EnvVar::Get("Path"), dir.string() + ";/usr/lib");
    boost::filesystem::remove_all(dir);
}

}  // namespace

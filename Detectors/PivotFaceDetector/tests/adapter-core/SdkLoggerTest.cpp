// The SDK log router is one per process and may reopen the standard streams,
// so every case runs in a forked child; this process never makes the router
// itself and starts no threads before forking.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "EnginesFixture.h"
#include "SdkLogger.h"
#include "TestHost/Logger.h"
#include "fsdk/Log.h"

namespace {

namespace fs = boost::filesystem;
using VAZiridor::SdkLogger;

// Findings of a child, handed to the parent through a report file.
class Checks {
public:
    // Only failures add text, so an empty report means the child found nothing wrong.
    void Expect(bool ok, const std::string& what) {
        if (!ok) {
            m_text << what << "\n";
        }
    }
    // Quotes both strings, so a leading or trailing difference shows in the report.
    void Eq(const std::string& got, const std::string& want, const std::string& what) {
        Expect(got == want, what + ": got '" + got + "', want '" + want + "'");
    }
    std::string Text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
};

// A file that cannot be opened yields an empty string. InChild reads that as no findings, but the
// exit-code check still fails a child that died before writing its report.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path.string());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Entries of `logger` as "level|function|text" lines.
std::vector<std::string> EntriesOf(const TestHost::Logger& logger) {
    // The level is printed as its integer, so an entry at level 1 from SdkLogger with text "x"
    // becomes "1|SdkLogger|x".
    std::vector<std::string> out;
    for (const auto& e : logger.Entries()) {
        out.push_back(std::to_string(e.level) + "|" + e.function + "|" + e.text);
    }
    return out;
}

// Every line ends with a newline: an empty list gives "" and {"a"} gives "a\n", matching how the
// expected strings are written.
std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l + "\n";
    }
    return out;
}

class SdkLoggerTest : public ::testing::Test {
protected:
    // Each case gets its own random temporary folder. The variable is cleared so the child starts
    // in host mode unless the case sets it.
    void SetUp() override {
        m_dir = fs::temp_directory_path() / fs::unique_path("sdklogger-%%%%%%%%");
        fs::create_directories(m_dir);
        ::unsetenv("FaceSdkVerboseLogDir");
    }
    // Clears the variable again because cases set it in this process before forking.
    void TearDown() override {
        ::unsetenv("FaceSdkVerboseLogDir");
        fs::remove_all(m_dir);
    }

    // Runs `body` in a child and reports what it found wrong.
    void InChild(const std::function<void(Checks&)>& body) {
        // The report lives in the shared temp folder because the child's Checks object is gone
        // once the child exits. The child exits 0 only if it wrote no findings.
        const std::string report = (m_dir / "report.txt").string();
        EXPECT_EXIT(
            {
                Checks checks;
                body(checks);
                std::ofstream(report) << checks.Text();
                std::exit(checks.Text().empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
        // Read only after the child has exited, and printed so the findings show in the parent's
        // failure message.
        const std::string text = ReadFile(report);
        EXPECT_TRUE(text.empty()) << text;
    }

    // The parent does not know the child's pid, so it matches folders by the "<user>_pid-" prefix;
    // rfind at position 0 tests for that prefix. It returns an empty path if no folder matches.
    fs::path LogFolder(const std::string& user) const {
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            if (entry.path().filename().string().rfind(user + "_pid-", 0) == 0) {
                return entry.path();
            }
        }
        return {};
    }

    // Loads a settings file from the source tree and sets marker.name, so a test can tell each
    // snapshot apart by its content. The load result is not checked before getValue.
    static fsdk::ISettingsProviderPtr Provider(const char* file, const char* marker) {
        auto provider = fsdk::createSettingsProvider(
            (std::string(PIVOT_SOURCE_DIR) + "/Platform/FaceSdk/data/" + file).c_str());
        provider.getValue()->setValue("marker", "name", fsdk::ISettingsProvider::Value(marker));
        return provider.getValue();
    }

    fs::path m_dir;
};

// Before any InitLogger, every router entry point must return quietly, and verbose mode stays off.
TEST_F(SdkLoggerTest, NothingBeforeTheFirstInit) {
    InChild([](Checks& c) {
        SdkLogger::LogToOurFiles(ZEL8::LOG_ERROR, "dropped");
        SdkLogger::LogToOurFilesCallBack(1, "dropped");
        SdkLogger::LogToSeperatedFilesCallBack(1, "dropped");
        SdkLogger::LogConfigFiles(nullptr, nullptr, nullptr);
        c.Expect(!SdkLogger::IsVerboseLogging(), "verbose without a logger");
    });
}

TEST_F(SdkLoggerTest, HostModeWhenTheVariableIsUnset) {
    InChild([](Checks& c) {
        TestHost::Logger logger(ZEL8::LOG_INFO);
        SdkLogger::InitLogger(&logger, "observer");
        c.Expect(!SdkLogger::IsVerboseLogging(), "file mode without the variable");
        // The set-up message arrives at level 1 from function SdkLogger, which is why a logger at
        // LOG_INFO records it.
        c.Eq(Join(EntriesOf(logger)),
             "1|SdkLogger|Will log to our files since got exception: FaceSdkVerboseLogDir environmental variable "
             "is not set\n",
             "set-up message");
        logger.Clear();

        // SDK lines need the host logger at debug level.
        fsdk::log::print(3, "info line");
        // At LOG_INFO the SDK line is filtered out entirely.
        c.Expect(logger.Size() == 0, "SDK line at LOG_INFO");
        logger.SetLevel(ZEL8::LOG_DEBUG);
        // The expected text shows severities 3 and 1 logged at host level 0 as INFO and ERROR.
        // Severities 0 and 5 and the null message produce no entry.
        fsdk::log::print(3, "info line");
        fsdk::log::print(1, "error line");
        fsdk::log::print(0, "severity 0");
        fsdk::log::print(5, "severity 5");
        SdkLogger::LogToOurFilesCallBack(2, nullptr);
        c.Eq(Join(EntriesOf(logger)),
             "0|LogToOurFilesCallBack|severity: INFO; msg: info line\n"
             "0|LogToOurFilesCallBack|severity: ERROR; msg: error line\n",
             "SDK lines");
        logger.Clear();

        // Adapter messages at their own level, filtered by the logger's.
        logger.SetLevel(ZEL8::LOG_WARNING);
        // The info message falls below LOG_WARNING and is dropped. The null text still produces an
        // entry at level 3, with empty text.
        SdkLogger::LogToOurFiles(ZEL8::LOG_INFO, "below");
        SdkLogger::LogToOurFiles(ZEL8::LOG_WARNING, "warning");
        SdkLogger::LogToOurFiles(ZEL8::LOG_ERROR, nullptr);
        c.Eq(Join(EntriesOf(logger)), "2|LogToOurFiles|warning\n3|LogToOurFiles|\n", "adapter messages");
        logger.Clear();

        // A later caller changes nothing.
        TestHost::Logger other(ZEL8::LOG_DEBUG);
        ::setenv("FaceSdkVerboseLogDir", "/tmp", 1);
        // This second InitLogger, with a different logger and the variable now set, must leave the
        // first logger and host mode unchanged.
        SdkLogger::InitLogger(&other, "searcher");
        SdkLogger::LogToOurFiles(ZEL8::LOG_ERROR, "still the first");
        c.Expect(other.Size() == 0, "second logger used");
        c.Expect(logger.Contains("still the first"), "first logger dropped");
        c.Expect(!SdkLogger::IsVerboseLogging(), "mode changed");
        ::unsetenv("FaceSdkVerboseLogDir");
    });
}

// The set-up message is at level 1, below LOG_WARNING, so this logger records nothing, yet the
// router still chooses host mode.
TEST_F(SdkLoggerTest, SetUpFailureIsNotReportedAboveInfo) {
    InChild([](Checks& c) {
        TestHost::Logger logger(ZEL8::LOG_WARNING);
        SdkLogger::InitLogger(&logger, "observer");
        c.Expect(logger.Size() == 0, "set-up message at LOG_WARNING: " + Join(EntriesOf(logger)));
        c.Expect(!SdkLogger::IsVerboseLogging(), "file mode");
    });
}

// A null first logger is still the first call, so the later real logger is ignored and every
// message is dropped.
TEST_F(SdkLoggerTest, NullFirstLoggerSilencesTheProcess) {
    InChild([](Checks& c) {
        SdkLogger::InitLogger(nullptr, "observer");
        TestHost::Logger logger(ZEL8::LOG_DEBUG);
        SdkLogger::InitLogger(&logger, "observer");
        fsdk::log::print(1, "sdk");
        SdkLogger::LogToOurFiles(ZEL8::LOG_ERROR, "adapter");
        c.Expect(logger.Size() == 0, "a later logger was used");
    });
}

// A host logger that, once armed, cannot take an entry (out of memory, say).
class ThrowingLogger : public TestHost::Logger {
public:
    using TestHost::Logger::Logger;
    // Until armed, this passes entries through to the base logger, so the set-up message from
    // InitLogger is recorded normally.
    void Log(ZEL8::int32_t level, const char* file, ZEL8::int32_t line, const char* function,
             const char* text) override {
        if (armed) {
            throw std::bad_alloc();
        }
        TestHost::Logger::Log(level, file, line, function, text);
    }
    bool armed = false;
};

// The checks pass only if the child reaches the end of the body; exceptions thrown by the armed
// logger must not get past the SDK print calls.
TEST_F(SdkLoggerTest, SdkLineThatCannotBeLoggedIsDroppedNotThrownIntoTheSdk) {
    InChild([](Checks& c) {
        ThrowingLogger logger(ZEL8::LOG_DEBUG);
        SdkLogger::InitLogger(&logger, "observer");
        logger.armed = true;
        // The SDK's print path is noexcept: an escaping exception would end
        // the child here.
        fsdk::log::print(3, "info line");
        fsdk::log::print(1, "error line");
        c.Expect(!SdkLogger::IsVerboseLogging(), "file mode without the variable");
    });
}

// The variable is set before the child starts so the child inherits it. The folder name joins the
// first user's name with the child's pid.
TEST_F(SdkLoggerTest, FileModeFolderStreamsAndSnapshots) {
    ::setenv("FaceSdkVerboseLogDir", m_dir.string().c_str(), 1);
    const fs::path dir = m_dir;
    InChild([&dir](Checks& c) {
        TestHost::Logger logger(ZEL8::LOG_DEBUG);
        SdkLogger::InitLogger(&logger, "searcher");
        const fs::path folder = dir / ("searcher_pid-" + std::to_string(::getpid()));
        c.Expect(SdkLogger::IsVerboseLogging(), "not in file mode");
        for (const char* file : {"logcallback.txt", "cout.txt", "cerr.txt"}) {
            c.Expect(fs::is_regular_file(folder / file), std::string("missing ") + file);
        }
        c.Expect(logger.Size() == 0, "host logger used: " + Join(EntriesOf(logger)));

        // Only the first user makes a folder; the later call leaves the existing file mode in
        // place.
        SdkLogger::InitLogger(&logger, "observer");
        c.Expect(!fs::exists(dir / ("observer_pid-" + std::to_string(::getpid()))), "second user made a folder");

        // The expectation on logcallback.txt below shows only severities 2 and 4 written, as WARN
        // and DEBUG; severities 0 and 5 leave no line.
        fsdk::log::print(2, "warn text");
        fsdk::log::print(0, "severity 0");
        fsdk::log::print(5, "severity 5");
        fsdk::log::print(4, "debug text");
        c.Expect(logger.Size() == 0, "SDK line went to the host logger");
        std::printf("to stdout\n");
        std::fprintf(stderr, "to stderr\n");

        // The searcher saves no tracking settings; the next user's snapshot
        // takes the next number.
        SdkLogger::LogConfigFiles(Provider("faceengine.conf", "fe0"), Provider("runtime.conf", "rt0"), nullptr);
        SdkLogger::LogConfigFiles(Provider("faceengine.conf", "fe1"), Provider("runtime.conf", "rt1"),
                                  Provider("trackengine.conf", "te1"));
        const fs::path first = folder / "searcher-0";
        c.Expect(fs::is_regular_file(first / "faceengine.conf"), "searcher-0/faceengine.conf");
        c.Expect(fs::is_regular_file(first / "runtime.conf"), "searcher-0/runtime.conf");
        c.Expect(!fs::exists(first / "trackengine.conf"), "searcher-0/trackengine.conf written");
        c.Expect(ReadFile(first / "faceengine.conf").find("fe0") != std::string::npos, "snapshot content");
        const fs::path second = folder / "searcher-1";
        c.Expect(ReadFile(second / "trackengine.conf").find("te1") != std::string::npos, "searcher-1 tracking");
        c.Expect(ReadFile(second / "runtime.conf").find("rt1") != std::string::npos, "searcher-1 runtime");
    });

    // Written out when the child's router went with its statics.
    const fs::path folder = LogFolder("searcher");
    ASSERT_FALSE(folder.empty());
    // This is an exact match: the order of the two lines and their bracketed tags must stay the
    // same.
    EXPECT_EQ(ReadFile(folder / "logcallback.txt"), "[WARN] warn text\n[DEBUG] debug text\n");
    EXPECT_NE(ReadFile(folder / "cout.txt").find("to stdout\n"), std::string::npos);
    EXPECT_NE(ReadFile(folder / "cerr.txt").find("to stderr\n"), std::string::npos);
}

// A folder that already exists makes creation fail, so the router falls back to host mode, but
// snapshots still go below that folder.
TEST_F(SdkLoggerTest, ExistingLogFolderGivesHostModeButSnapshotsStillGoBelowIt) {
    ::setenv("FaceSdkVerboseLogDir", m_dir.string().c_str(), 1);
    const fs::path dir = m_dir;
    InChild([&dir](Checks& c) {
        // As when a process id comes round again.
        const std::string folder = dir.string() + "/observer_pid-" + std::to_string(::getpid()) + "/";
        fs::create_directories(folder);
        TestHost::Logger logger(ZEL8::LOG_DEBUG);
        SdkLogger::InitLogger(&logger, "observer");
        c.Expect(!SdkLogger::IsVerboseLogging(), "file mode over an old folder");
        // Exactly one set-up message is expected. It names the folder with a trailing slash,
        // followed by the system's error text.
        const auto entries = logger.Find("Will log to our files since got exception: ");
        c.Expect(entries.size() == 1, "set-up message count");
        if (entries.size() == 1) {
            c.Expect(entries[0].text.rfind("Will log to our files since got exception: Failed to create log dir '" +
                                               folder + "', error: ",
                                           0) == 0,
                     "set-up message: " + entries[0].text);
        }
        // In host mode no log file is opened in the old folder.
        c.Expect(!fs::exists(fs::path(folder) / "logcallback.txt"), "log file opened");

        // Snapshot numbering starts at 0 in this child, under the first user's name.
        SdkLogger::LogConfigFiles(Provider("faceengine.conf", "a"), Provider("runtime.conf", "b"),
                                  Provider("trackengine.conf", "c"));
        for (const char* file : {"faceengine.conf", "runtime.conf", "trackengine.conf"}) {
            c.Expect(fs::is_regular_file(fs::path(folder) / "observer-0" / file), std::string("observer-0/") + file);
        }
    });
}

// A regular file used as the log root makes folder creation fail with the system's "Not a
// directory" text, which the set-up message carries in full.
TEST_F(SdkLoggerTest, LogFolderThatCannotBeMadeGivesTheSystemsText) {
    const fs::path file = m_dir / "plain-file";
    std::ofstream(file.string()) << "x";
    ::setenv("FaceSdkVerboseLogDir", file.string().c_str(), 1);
    InChild([&file](Checks& c) {
        TestHost::Logger logger(ZEL8::LOG_INFO);
        SdkLogger::InitLogger(&logger, "observer");
        const std::string folder = file.string() + "/observer_pid-" + std::to_string(::getpid()) + "/";
        c.Eq(Join(EntriesOf(logger)),
             "1|SdkLogger|Will log to our files since got exception: Failed to create log dir '" + folder +
                 "', error: Not a directory\n",
             "set-up message");
        c.Expect(!SdkLogger::IsVerboseLogging(), "file mode");
    });
}

// --- the engines in file mode ----------------------------------------------

using EnginesVerbose = enginestest::EnginesFixture;

// Runs two Engines holders in file mode inside one child. It checks the verbose values the
// settings providers show and which snapshots each holder saves. The inner block destroys both
// holders before the report is written.
TEST_F(EnginesVerbose, VerboseSettingsAndSnapshotsPerCreation) {
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("engines-verbose-%%%%%%%%");
    fs::create_directories(dir);
    ::setenv("FaceSdkVerboseLogDir", dir.string().c_str(), 1);
    const std::string report = (dir / "report.txt").string();
    EXPECT_EXIT(
        {
            Checks c;
            {
                VAZiridor::Engines first(Config());
                auto* face = first.faceEngine->getSettingsProvider();
                auto* runtime = first.faceEngine->getRuntimeSettingsProvider();
                auto* track = first.GetTracker()->trackingConf.get();
                c.Expect(face->getValue("system", "verboseLogging").asInt() == 4, "faceengine verboseLogging");
                c.Expect(runtime->getValue("Runtime", "verboseLogging").asInt() == 4, "runtime verboseLogging");
                c.Expect(track->getValue("logging", "severity").asInt() == 0, "trackengine severity");

                // A holder sharing everything saves only the bundle's settings.
                VAZiridor::Engines second(Config());
                const fs::path folder = dir / ("observer_pid-" + std::to_string(::getpid()));
                for (const char* file : {"faceengine.conf", "runtime.conf", "trackengine.conf"}) {
                    // The first holder made every engine, so observer-0 holds all three settings
                    // files.
                    c.Expect(fs::is_regular_file(folder / "observer-0" / file), std::string("observer-0/") + file);
                }
                c.Expect(ReadFile(folder / "observer-0" / "faceengine.conf").find("verboseLogging = 4") !=
                             std::string::npos,
                         "snapshot holds the value in effect");
                c.Expect(!fs::exists(folder / "observer-1" / "faceengine.conf"), "shared face engine saved");
                c.Expect(fs::is_regular_file(folder / "observer-1" / "trackengine.conf"), "observer-1/trackengine.conf");
            }
            std::ofstream(report) << c.Text();
            std::exit(c.Text().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent reads the child's findings after it exits. It then removes the folder itself,
    // since this case does not use the SdkLoggerTest fixture's cleanup.
    const std::string text = ReadFile(report);
    EXPECT_TRUE(text.empty()) << text;
    ::unsetenv("FaceSdkVerboseLogDir");
    fs::remove_all(dir);
}

}  // namespace

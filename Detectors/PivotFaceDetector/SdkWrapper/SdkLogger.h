// Routing of the vendor SDK's own log lines and of the adapter's messages.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "ZEL8/Services.h"
#include "fsdk/ISettingsProvider.h"

namespace VAZiridor {

// One per process, made by the first InitLogger (observer engine set-up on a
// worker thread, or searcher set-up on a host thread). It is in one of two
// modes for good:
// - file mode, when FaceSdkVerboseLogDir names a folder in which this
//   process's log folder can be made: SDK lines go to "logcallback.txt" there
//   and the process's standard output and error are reopened into that folder;
// - host mode otherwise: SDK lines go to the first host logger at debug level.
//
// Threads: the SDK calls the print functions from its own threads at any time;
// the file-mode writes are serialised by a mutex, the host logger is called
// without one. The instance is published once under the InitLogger mutex and
// read lock-free afterwards.
class SdkLogger {
    struct Private {
        explicit Private() = default;
    };

public:
    SdkLogger(ZEL8::ILogger* logger, const std::string& username, const Private&);
    ~SdkLogger();
    SdkLogger(const SdkLogger&) = delete;
    SdkLogger& operator=(const SdkLogger&) = delete;

    // Makes the process's logger unless one exists; later arguments are ignored.
    static void InitLogger(ZEL8::ILogger* logger, const std::string& username);

    // Snapshots of the settings in effect, saved into a new numbered folder
    // under the log folder whenever FaceSdkVerboseLogDir is set (in either
    // mode). Any provider may be null.
    static void LogConfigFiles(const fsdk::ISettingsProviderPtr& faceEngineConf,
                               const fsdk::ISettingsProviderPtr& runtimeConf,
                               const fsdk::ISettingsProviderPtr& trackEngineConf);

    // An adapter message to the host logger at host level `level`.
    static void LogToOurFiles(uint32_t level, const char* msg);

    // True while in file mode.
    static bool IsVerboseLogging();

    // The SDK's print functions: file mode and host mode.
    static void LogToSeperatedFilesCallBack(int32_t severity, const char* msg);
    static void LogToOurFilesCallBack(int32_t severity, const char* msg);

private:
    static SdkLogger* Instance() { return s_current.load(std::memory_order_acquire); }

    ZEL8::ILogger* const m_logger;  // not owned; may be null
    std::ofstream m_log;            // "logcallback.txt"; open only in file mode
    const std::string m_username;

    // Unpublishes the instance before deleting it.
    struct Unpublish {
        void operator()(SdkLogger* logger) const;
    };

    static std::unique_ptr<SdkLogger, Unpublish> s_instance;  // the owner
    static std::atomic<SdkLogger*> s_current;      // lock-free view of s_instance
    static const std::array<const char*, 5> s_sevToStr;
};

}  // namespace VAZiridor

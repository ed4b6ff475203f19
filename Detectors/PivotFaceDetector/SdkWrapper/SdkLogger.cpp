/*
 * Routes the vendor SDK's log lines either to files in a per-process folder or to the host logger,
 * through one process-wide instance. InitLogger builds the instance under a static mutex and
 * publishes it through the atomic s_current. Every static entry point and print callback reads it
 * with Instance and does nothing while it is null. The constructor fixes the mode by installing
 * one of the two print functions. The Unpublish deleter clears s_current before the instance is
 * destroyed.
 */
#include "SdkLogger.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>
#include <fmt/format.h>

#include "EnvVar.h"
#include "fsdk/Log.h"

namespace VAZiridor {

namespace {

// Read by the constructor and by LogConfigFiles; an empty value counts as unset.
constexpr const char* kVerboseLogDirVar = "FaceSdkVerboseLogDir";

// Serialises the file-mode writes with the closing of the file.
std::mutex& FileMutex() {
    // A function-local static, created on first use and shared by the write callback and the
    // destructor.
    static std::mutex mutex;
    return mutex;
}

// Creates `dir` with its parents; true only when this call created it.
bool CreateNewDir(const std::string& dir, boost::system::error_code& ec) {
    // create_directories answers false for a folder that already exists, so an existing folder
    // counts as failure here even with ec clear.
    const bool created = boost::filesystem::create_directories(dir, ec);
    return created && !ec;
}

// Severity 0 and anything above 4 are dropped, which keeps s_sevToStr indices within 1 to 4.
bool KnownSeverity(int32_t severity) { return severity >= 1 && severity <= 4; }

}  // namespace

std::unique_ptr<SdkLogger, SdkLogger::Unpublish> SdkLogger::s_instance;
std::atomic<SdkLogger*> SdkLogger::s_current{nullptr};
const std::array<const char*, 5> SdkLogger::s_sevToStr = {"N/A", "ERROR", "WARN", "INFO", "DEBUG"};

SdkLogger::SdkLogger(ZEL8::ILogger* logger, const std::string& username, const Private&)
    : m_logger(logger), m_username(username) {
    try {
        const std::string root = ZEL8::SafeFramework::EnvVar::Get(kVerboseLogDirVar);
        if (root.empty()) {
            throw std::runtime_error("FaceSdkVerboseLogDir environmental variable is not set");
        }
        // Example: root /logs, user searcher and pid 4242 give /logs/searcher_pid-4242/.
        const std::string dir = fmt::format("{}/{}_pid-{}/", root, m_username, ::getpid());
        boost::system::error_code ec;
        // A folder left by an earlier process with the same id is not reused.
        if (!CreateNewDir(dir, ec)) {
            throw std::runtime_error(fmt::format("Failed to create log dir '{}', error: {}", dir, ec.message()));
        }
        // trunc empties any file of that name before the first line is written.
        m_log.open(dir + "/logcallback.txt", std::ios::out | std::ios::trunc);
        if (!m_log.is_open()) {
            throw std::runtime_error(fmt::format("Failed to open log files in dir '{}'", dir));
        }
        // The whole process's output goes to the log folder from here on.
        (void)std::freopen((dir + "/cout.txt").c_str(), "w", stdout);
        (void)std::freopen((dir + "/cerr.txt").c_str(), "w", stderr);
        // Reached only when the folder and the file both exist, so file mode is chosen last.
        fsdk::log::setPrintFunction(&SdkLogger::LogToSeperatedFilesCallBack);
    } catch (const std::exception& e) {
        // Any failure above lands in host mode; the reason is logged only when the host logger
        // lets info through.
        if (m_logger != nullptr && m_logger->GetLogLevel() <= ZEL8::LOG_INFO) {
            const std::string text = fmt::format("Will log to our files since got exception: {}", e.what());
            m_logger->Log(ZEL8::LOG_INFO, __FILE__, __LINE__, "SdkLogger", text.c_str());
        }
        // Closing keeps IsVerboseLogging false in host mode.
        m_log.close();
        fsdk::log::setPrintFunction(&SdkLogger::LogToOurFilesCallBack);
    }
}

void SdkLogger::Unpublish::operator()(SdkLogger* logger) const {
    // Cleared first, so Instance answers null before the memory goes away.
    s_current.store(nullptr, std::memory_order_release);
    delete logger;
}

SdkLogger::~SdkLogger() {
    {
        // Held while closing, so a concurrent file-mode write never meets a stream being closed.
        std::lock_guard<std::mutex> lock(FileMutex());
        m_log.close();
    }
    // Pushes out whatever is still buffered for the standard streams, which in file mode lead into
    // the log folder.
    std::fflush(stdout);
    std::fflush(stderr);
}

void SdkLogger::InitLogger(ZEL8::ILogger* logger, const std::string& username) {
    static std::mutex mutex;
    // The static mutex lets concurrent first calls build only one instance; the first caller's
    // logger and user name win.
    std::lock_guard<std::mutex> lock(mutex);
    if (s_instance) {
        return;
    }
    s_instance.reset(new SdkLogger(logger, username, Private()));
    // Published only after construction, with a release store that pairs with the acquire load in
    // Instance.
    s_current.store(s_instance.get(), std::memory_order_release);
}

void SdkLogger::LogConfigFiles(const fsdk::ISettingsProviderPtr& faceEngineConf,
                               const fsdk::ISettingsProviderPtr& runtimeConf,
                               const fsdk::ISettingsProviderPtr& trackEngineConf) {
    // Each call takes its own number, so its folder never collides with another call's within the
    // process.
    static std::atomic<int> idGen{0};
    SdkLogger* const instance = Instance();
    if (instance == nullptr) {
        return;
    }
    const std::string root = ZEL8::SafeFramework::EnvVar::Get(kVerboseLogDirVar);
    if (root.empty()) {
        return;
    }
    const int id = idGen.fetch_add(1);
    // Example: user observer, pid 4242 and the third call give root/observer_pid-4242/observer-2/.
    const std::string dir = fmt::format("{0}/{1}_pid-{2}/{1}-{3}/", root, instance->m_username, ::getpid(), id);
    boost::system::error_code ec;
    // Nothing is saved when the folder cannot be made or already exists.
    if (!CreateNewDir(dir, ec)) {
        return;
    }
    if (faceEngineConf) {
        faceEngineConf->save((dir + "faceengine.conf").c_str());
    }
    if (runtimeConf) {
        runtimeConf->save((dir + "runtime.conf").c_str());
    }
    if (trackEngineConf) {
        trackEngineConf->save((dir + "trackengine.conf").c_str());
    }
}

// Forwards only when level is at or above the host's current level; a null msg becomes an empty
// string.
void SdkLogger::LogToOurFiles(uint32_t level, const char* msg) {
    SdkLogger* const instance = Instance();
    if (instance == nullptr || instance->m_logger == nullptr ||
        instance->m_logger->GetLogLevel() > static_cast<int32_t>(level)) {
        return;
    }
    instance->m_logger->Log(static_cast<int32_t>(level), __FILE__, __LINE__, "LogToOurFiles",
                            msg != nullptr ? msg : "");
}

bool SdkLogger::IsVerboseLogging() {
    SdkLogger* const instance = Instance();
    return instance != nullptr && instance->m_log.is_open();
}

// Returns before formatting when there is no instance, no text or an unknown severity.
void SdkLogger::LogToSeperatedFilesCallBack(int32_t severity, const char* msg) {
    SdkLogger* const instance = Instance();
    if (instance == nullptr || msg == nullptr || !KnownSeverity(severity)) {
        return;
    }
    // The SDK calls this from a noexcept path on its own threads: a line that
    // cannot be written is dropped rather than ending the process.
    try {
        // Formatted before the lock is taken, so the lock covers only the stream write.
        const std::string line = fmt::format("[{}] {}\n", s_sevToStr[severity], msg);
        std::lock_guard<std::mutex> lock(FileMutex());
        // Not flushed: lines reach the file as the buffer fills and at the end.
        instance->m_log << line;
    } catch (...) {
    }
}

// SDK lines reach the host logger only when it is set exactly to LOG_DEBUG; each is logged at
// LOG_DEBUG with the SDK's severity in its text.
void SdkLogger::LogToOurFilesCallBack(int32_t severity, const char* msg) {
    SdkLogger* const instance = Instance();
    if (instance == nullptr || msg == nullptr || !KnownSeverity(severity) || instance->m_logger == nullptr ||
        instance->m_logger->GetLogLevel() != ZEL8::LOG_DEBUG) {
        return;
    }
    // As above: nothing may leave towards the SDK's noexcept print path.
    try {
        const std::string text = fmt::format("severity: {}; msg: {}", s_sevToStr[severity], msg);
        instance->m_logger->Log(ZEL8::LOG_DEBUG, __FILE__, __LINE__, "LogToOurFilesCallBack", text.c_str());
    } catch (...) {
    }
}

}  // namespace VAZiridor

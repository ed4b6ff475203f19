// Host logger that records every entry.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ZEL8/ZEL8.h"

namespace TestHost {

struct LogEntry {
    ZEL8::int32_t level = 0;
    std::string file;
    ZEL8::int32_t line = 0;
    std::string function;
    std::string text;
    bool plain = false;         // written through the two-argument Log
    bool belowLevel = false;    // level was under GetLogLevel() when written
};

// Thread-safe: any thread may log while a test reads the entries.
class Logger : public ZEL8::ILogger {
public:
    // Echoes to stderr from the start when PIVOT_TESTHOST_ECHO is set.
    explicit Logger(ZEL8::int32_t level = ZEL8::LOG_DEBUG);
    ZEL8_CONTRACT_TABLE(Logger)

    ZEL8::int32_t GetLogLevel() const override;
    void Log(ZEL8::int32_t level, const char* text) override;
    void Log(ZEL8::int32_t level, const char* file, ZEL8::int32_t line, const char* function,
             const char* text) override;

    void SetLevel(ZEL8::int32_t level);
    // Copies entries to stderr as they arrive.
    void SetEcho(bool echo);

    std::vector<LogEntry> Entries() const;
    // The texts alone, in order.
    std::vector<std::string> Texts() const;
    // Entries whose text contains `text`.
    std::vector<LogEntry> Find(const std::string& text) const;
    bool Contains(const std::string& text) const;
    bool Contains(ZEL8::int32_t level, const std::string& text) const;
    std::size_t Count(ZEL8::int32_t level) const;
    std::size_t Size() const;
    // Entries written although their level was under the logger's level.
    std::size_t BelowLevelCount() const;
    void Clear();

private:
    void Record(LogEntry entry);

    mutable std::mutex m_mutex;
    ZEL8::int32_t m_level;          // guarded by m_mutex
    bool m_echo;                    // guarded by m_mutex
    std::vector<LogEntry> m_entries;  // guarded by m_mutex
};

}  // namespace TestHost

/*
 * Records every message sent through the logger interface in memory, under a mutex, so tests can
 * search the entries, count them by level or clear them. Messages below the current level are
 * still kept, but each is marked as below level. When the environment variable PIVOT_TESTHOST_ECHO
 * exists at construction, or after SetEcho(true), each record is also printed to stderr.
 */
#include "TestHost/Logger.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace TestHost {

namespace {
const ZEL8::ContractEntry<Logger> kContracts[] = {
    ZEL8::Contract<Logger, ZEL8::IContract>(),
    ZEL8::Contract<Logger, ZEL8::ILogger>(),
};
// A null C string is stored as "(null)", so null arguments never reach the std::string
// constructor.
std::string Text(const char* s) { return s ? s : "(null)"; }
}  // namespace
const ZEL8::ContractTable<Logger> Logger::Contracts{kContracts};

ZEL8::int32_t Logger::GetLogLevel() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_level;
}

Logger::Logger(ZEL8::int32_t level) : m_level(level), m_echo(std::getenv("PIVOT_TESTHOST_ECHO") != nullptr) {}

void Logger::Log(ZEL8::int32_t level, const char* text) {
    LogEntry e;
    e.level = level;
    e.text = Text(text);
    // `plain` marks entries that carry no source location, so the echo leaves out the colon and
    // function name for them.
    e.plain = true;
    Record(std::move(e));
}

void Logger::Log(ZEL8::int32_t level, const char* file, ZEL8::int32_t line, const char* function,
                 const char* text) {
    LogEntry e;
    e.level = level;
    e.file = Text(file);
    e.line = line;
    e.function = Text(function);
    e.text = Text(text);
    Record(std::move(e));
}

void Logger::Record(LogEntry entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag is fixed against the level in force when the entry is recorded; a later SetLevel
    // does not change entries already stored.
    entry.belowLevel = entry.level < m_level;
    if (m_echo) {
        // The line number is not printed. A plain entry has an empty file, so `Log(2, "hi")`
        // prints "[host log 2]  hi".
        std::fprintf(stderr, "[host log %d] %s%s%s%s\n", entry.level, entry.file.c_str(),
                     entry.plain ? "" : ":", entry.plain ? "" : entry.function.c_str(),
                     (" " + entry.text).c_str());
    }
    m_entries.push_back(std::move(entry));
}

void Logger::SetLevel(ZEL8::int32_t level) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_level = level;
}

void Logger::SetEcho(bool echo) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_echo = echo;
}

std::vector<LogEntry> Logger::Entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

std::vector<std::string> Logger::Texts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> texts;
    for (const auto& e : m_entries) texts.push_back(e.text);
    return texts;
}

// This is a substring match, so searching for the empty string returns every entry.
std::vector<LogEntry> Logger::Find(const std::string& text) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<LogEntry> found;
    for (const auto& e : m_entries) {
        if (e.text.find(text) != std::string::npos) found.push_back(e);
    }
    return found;
}

bool Logger::Contains(const std::string& text) const { return !Find(text).empty(); }

// An entry passes only if it both contains the text and has exactly this level; levels are not
// treated as a range.
bool Logger::Contains(ZEL8::int32_t level, const std::string& text) const {
    auto found = Find(text);
    return std::any_of(found.begin(), found.end(), [&](const LogEntry& e) { return e.level == level; });
}

std::size_t Logger::Count(ZEL8::int32_t level) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::count_if(m_entries.begin(), m_entries.end(), [&](const LogEntry& e) { return e.level == level; });
}

std::size_t Logger::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

std::size_t Logger::BelowLevelCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::count_if(m_entries.begin(), m_entries.end(), [](const LogEntry& e) { return e.belowLevel; });
}

void Logger::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

}  // namespace TestHost

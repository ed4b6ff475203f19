#pragma once

#include <atomic>
#include <string>

#include <fmt/format.h>

#include "fsdk/Log.h"

namespace fsdk::detail {

// Verbosity of one engine and everything it created: lines above the level
// are dropped before they are formatted. Errors always pass.
class Logger {
public:
    explicit Logger(int level = log::SV_WARN) noexcept : m_level(level) {}

    void setLevel(int level) noexcept { m_level.store(level, std::memory_order_relaxed); }
    int level() const noexcept { return m_level.load(std::memory_order_relaxed); }
    bool enabled(int severity) const noexcept { return severity <= log::SV_ERROR || severity <= level(); }

    template <class... Args>
    void write(int severity, fmt::format_string<Args...> pattern, Args&&... args) const noexcept {
        if (!enabled(severity))
            return;
        try {
            const std::string text = fmt::format(pattern, std::forward<Args>(args)...);
            log::print(severity, text.c_str());
        } catch (...) {
            // A line that cannot be formatted is dropped.
        }
    }

private:
    std::atomic<int> m_level;
};

}  // namespace fsdk::detail

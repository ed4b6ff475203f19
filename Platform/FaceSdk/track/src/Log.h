#pragma once

#include <fmt/format.h>

#include <string>

#include "fsdk/Log.h"

namespace tsdk {
namespace detail {

// The track engine's own lines go through the SDK's print function, filtered by
// the "logging" "severity" setting (0 debug, 1 info, 2 warnings, 3 errors).
class Log {
public:
    enum Level { Debug = 0, Info = 1, Warning = 2, Error = 3 };

    explicit Log(int minLevel = Error) : m_minLevel(minLevel) {}

    bool enabled(Level level) const { return level >= m_minLevel; }

    template <class... Args>
    void operator()(Level level, fmt::format_string<Args...> format, Args&&... args) const {
        if (!enabled(level))
            return;
        const std::string text = "TrackEngine: " + fmt::format(format, std::forward<Args>(args)...);
        fsdk::log::print(toSeverity(level), text.c_str());
    }

private:
    static int toSeverity(Level level) {
        switch (level) {
        case Debug: return fsdk::log::SV_DEBUG;
        case Info: return fsdk::log::SV_INFO;
        case Warning: return fsdk::log::SV_WARN;
        default: return fsdk::log::SV_ERROR;
        }
    }

    int m_minLevel;
};

} // namespace detail
} // namespace tsdk

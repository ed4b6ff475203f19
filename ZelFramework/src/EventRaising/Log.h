// Log entries of the event-raising unit.
#pragma once

#include <cstdlib>
#include <exception>
#include <string>

#include <boost/format.hpp>

#include "ZEL8/ZEL8.h"

namespace ZEL8::Framework::EventRaising {

// The file name the host sees on entries of this unit.
inline constexpr const char* kLogFile = "ZelFramework/src/EventRaising";

inline bool LogEnabled(ILogger* logger, int32_t level) { return logger != nullptr && logger->GetLogLevel() <= level; }

// A failure to format or write a log text is not recoverable here.
template <class... Args>
std::string Format(const char* pattern, const Args&... args) {
    try {
        boost::format text(pattern);
        (void)(text % ... % args);
        return text.str();
    } catch (const std::exception&) {
        std::abort();
    }
}

// Full form: level, file, line, function and text.
inline void Log(ILogger* logger, int32_t level, int32_t line, const char* function, const std::string& text) {
    if (!LogEnabled(logger, level)) return;
    try {
        logger->Log(level, kLogFile, line, function, text.c_str());
    } catch (const std::exception&) {
        std::abort();
    }
}

}  // namespace ZEL8::Framework::EventRaising

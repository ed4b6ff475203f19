// Error entries of the observer in the host log, formatted only when the
// logger lets LOG_ERROR through.
#pragma once

#include <string>
#include <utility>

#include <fmt/format.h>

#include "ZEL8/Services.h"

namespace VAZiridor {

inline bool ErrorsLogged(const ZEL8::ILogger* logger) {
    return logger != nullptr && logger->GetLogLevel() <= ZEL8::LOG_ERROR;
}

template <class... Args>
void LogError(ZEL8::ILogger* logger, const char* file, int line, const char* function,
              fmt::format_string<Args...> pattern, Args&&... args) {
    if (!ErrorsLogged(logger)) {
        return;
    }
    const std::string text = fmt::format(pattern, std::forward<Args>(args)...);
    logger->Log(ZEL8::LOG_ERROR, file, line, function, text.c_str());
}

}  // namespace VAZiridor

// An error entry from the calling line under the operation's own name.
#define OBSERVER_LOG_ERROR(logger, function, ...) \
    ::VAZiridor::LogError((logger), __FILE__, __LINE__, (function), __VA_ARGS__)

#pragma once

#include "fsdk/Def.h"

namespace fsdk {
namespace log {

enum Severity : int {
    SV_ERROR = 1,
    SV_WARN = 2,
    SV_INFO = 3,
    SV_DEBUG = 4,
};

// Receives each of the SDK's log lines: a severity 1 (error) to 4 (debug) and
// a NUL-terminated text without line end. Called from any SDK thread, also
// concurrently.
using PrintFunction = void (*)(int severity, const char* message);

// Installs the process-wide print function; null restores the default, which
// writes errors and warnings to standard error.
FSDK_API void setPrintFunction(PrintFunction function) noexcept;

// Hands one line to the print function (used by the SDK's parts).
FSDK_API void print(int severity, const char* message) noexcept;

}  // namespace log
}  // namespace fsdk

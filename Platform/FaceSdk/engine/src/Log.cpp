/*
 * Sends engine log lines to a replaceable print function, by default one that writes only errors
 * and warnings to stderr; print drops null messages and severities outside error to debug before
 * calling it.
 */
#include "fsdk/Log.h"

#include <atomic>
#include <cstdio>

#include "Logging.h"

namespace fsdk {
namespace log {
namespace {

void printToStderr(int severity, const char* message) {
    if (severity <= SV_WARN)
        std::fprintf(stderr, "[fsdk %s] %s\n", severity == SV_ERROR ? "ERROR" : "WARN", message);
}

std::atomic<PrintFunction> g_print{&printToStderr};

}  // namespace

void setPrintFunction(PrintFunction function) noexcept {
    // A null function brings back the stderr printer, so print never calls null.
    g_print.store(function ? function : &printToStderr, std::memory_order_release);
}

void print(int severity, const char* message) noexcept {
    if (!message || severity < SV_ERROR || severity > SV_DEBUG)
        return;
    g_print.load(std::memory_order_acquire)(severity, message);
}

}  // namespace log
}  // namespace fsdk

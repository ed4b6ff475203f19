#include "EnvVar.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <boost/filesystem/operations.hpp>
#include <boost/process/exception.hpp>

extern char** environ;

namespace ZEL8 {
namespace SafeFramework {
namespace EnvVar {

namespace {

void SetOrThrow(const std::string& name, const std::string& value) {
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
        throw boost::process::process_error(std::error_code(errno, std::system_category()),
                                            "setenv " + name);
    }
}

}  // namespace

std::string Get(const std::string& name) {
    // The name must be followed by '=', so a longer name starting with `name`
    // never matches.
    const std::string key = name + "=";
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, key.c_str(), key.size()) == 0) {
            return std::string(*entry + key.size());
        }
    }
    return std::string();
}

void Set(const std::string& name, const std::string& value) { SetOrThrow(name, value); }

std::string GetGpuCacheDir() { return Get("GPU_CACHE_DIR"); }

void PrependSearchPath(const std::string& path) {
    // The host platform's separator is ';', and the variable is "Path" as written.
    SetOrThrow("Path", path + ";" + Get("Path"));
}

void SafePrependSearchPath(ZEL8::ILogger* logger, const std::string& path) {
    // status() throws for failures other than a missing path.
    const boost::filesystem::file_status status = boost::filesystem::status(path);
    if (boost::filesystem::is_directory(status)) {
        PrependSearchPath(path);
        return;
    }
    if (logger != nullptr && logger->GetLogLevel() <= ZEL8::LOG_WARNING) {
        const std::string text = "Could not add " + path + ", directory does not exist.";
        logger->Log(ZEL8::LOG_WARNING, __FILE__, __LINE__, "SafePrependSearchPath", text.c_str());
    }
}

}  // namespace EnvVar
}  // namespace SafeFramework
}  // namespace ZEL8

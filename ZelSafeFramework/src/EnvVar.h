// Access to the process environment.
//
// No lock is taken: the environment belongs to the whole process, and a Set or
// a search-path change racing a Get on another thread is the callers' concern.
#pragma once

#include <string>

#include "ZEL8/Services.h"

namespace ZEL8 {
namespace SafeFramework {
namespace EnvVar {

// The value of `name`, or an empty text when it is absent (an empty value and
// an absent variable are not told apart).
std::string Get(const std::string& name);

// Creates or overwrites `name`; throws boost::process::process_error on failure.
void Set(const std::string& name, const std::string& value);

// The value of GPU_CACHE_DIR.
std::string GetGpuCacheDir();

// Puts `path` in front of the variable "Path", separated by ";".
void PrependSearchPath(const std::string& path);

// PrependSearchPath for an existing directory only; anything else gets a
// warning on `logger` (may be null) and leaves the environment unchanged.
void SafePrependSearchPath(ZEL8::ILogger* logger, const std::string& path);

}  // namespace EnvVar
}  // namespace SafeFramework
}  // namespace ZEL8

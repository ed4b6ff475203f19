#pragma once

// Export and version macros of libFaceEngine.

#if defined(FSDK_BUILDING_LIBRARY)
#define FSDK_API __attribute__((visibility("default")))
#else
#define FSDK_API
#endif

#define FSDK_VERSION_MAJOR 5
#define FSDK_VERSION_MINOR 0
#define FSDK_VERSION_PATCH 0

namespace fsdk {
// Version text of the loaded library, e.g. "5.0.0".
FSDK_API const char* getVersionString() noexcept;
}  // namespace fsdk

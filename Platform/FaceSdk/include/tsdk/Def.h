#pragma once

// Export macro of libTrackEngine.

#if defined(TSDK_BUILDING_LIBRARY)
#define TSDK_API __attribute__((visibility("default")))
#else
#define TSDK_API
#endif

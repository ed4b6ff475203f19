#pragma once

#include <cstdint>

namespace fsdk {

// Compute device of an estimator or engine.
enum class DeviceClass : int32_t {
    CPU = 0,
    GPU = 1,
    CPU_ARM = 2,
    CPU_AVX2 = 3,
    CPU_AUTO = 4,
    GPU_INT8 = 5,
    CPU_ARM_INT8 = 6,
    GPU_MOBILE = 7,
    NPU_ASCEND = 8,
};

// Where and how an object runs; a null options pointer keeps the runtime
// settings ("Runtime" section of runtime.conf). runConcurrently false makes
// the object serve one call at a time.
struct LaunchOptions {
    DeviceClass deviceClass = DeviceClass::CPU;
    bool runConcurrently = true;
    int32_t deviceId = 0;
};

}  // namespace fsdk

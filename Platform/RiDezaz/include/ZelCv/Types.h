// Pixel formats and memory kinds of the platform's computer-vision utilities.
#pragma once

#include <cstdint>

namespace ZelCv {

enum class PixelFormat : std::int32_t {
    Unspecified = 0,
    BGR = 1,
    RGB = 2,
    GRAY = 3,
    Y = 4,
    NV12 = 5,
    YUV420 = 6,
    YUV422 = 7,
    YUV444 = 8,
};

// Where a converter's source and output buffers live.
enum class MemType : std::int32_t {
    Host = 0,
    Device = 1,
};

}  // namespace ZelCv

// YUV frame converter of the platform's computer-vision utilities.
#pragma once

#include <cstdint>
#include <memory>

#include "ZelCv/Types.h"

namespace ZelCv::Utils {

// Converts planar or semi-planar YUV frames into one packed target format.
// Colour targets use BT.601 limited range. An instance keeps scratch state:
// use it from one thread at a time.
class IYuvFrameConverter {
public:
    virtual ~IYuvFrameConverter() = default;

    // Sources: Y (luma only), YUV420, YUV422, YUV444 (planes Y, U, V) and NV12
    // (planes Y and interleaved U, V). Strides are bytes per row of each plane.
    // The output is dstHeight rows of dstStride bytes; it must have the
    // source's size (no scaling). False when the arguments are not usable;
    // the output is then untouched.
    virtual bool Convert(PixelFormat srcFormat, int srcWidth, int srcHeight, const int srcStrides[3],
                         const std::uint8_t* const srcPlanes[3], int dstWidth, int dstHeight, int dstStride,
                         std::uint8_t* dst) = 0;
};

// A converter producing `target` (RGB, BGR or Y) from buffers in `memType`
// memory; null for other targets and for device memory.
std::unique_ptr<IYuvFrameConverter> CreateYuvConverter(MemType memType, PixelFormat target);

}  // namespace ZelCv::Utils

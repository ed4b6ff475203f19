// Region of interest of a planar YUV frame in host memory to packed RGB, BGR
// or luma, through the platform's YUV converter.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZEL8/MFF.h"
#include "ZEL8/Types.h"
#include "ZelCv/Types.h"
#include "ZelCv/YuvFrameConverter.h"

namespace ZEL8::Framework {

// Whether the frame's chroma is neutral (126..130) at every sampled position,
// sampling every `checkStep`-th chroma row and column. A luma-only frame is
// grey.
bool_t CheckGrayFormat(MFF::IPlanarBuffer* src, int checkStep);

// Owned by one user and used from one thread at a time. The source format
// (Y, 4:2:0 or 4:2:2) is told from the U plane's size and stride.
//
// Every conversion throws std::invalid_argument for a null source (or null
// destination) and std::out_of_range for a region that does not lie inside
// the frame or would read past one of the frame's planes; nothing changes
// then. A region side of 0 stands for the frame's own width or height.
class FrameConverter {
public:
    // RGB and BGR give 3 bytes per pixel, Y gives 1; any other target gets no
    // converter and conversions then only track the region.
    explicit FrameConverter(ZelCv::PixelFormat target);
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // Into the converter's own buffer (Frame(), rows of Stride() bytes).
    // Answers whether the region differs from the previous conversion's.
    bool_t Convert(MFF::IPlanarBuffer* src, const Rectangle& roi);
    // Into the caller's vector, sized here; rows packed.
    bool_t ConvertToBuffer(MFF::IPlanarBuffer* src, std::vector<uint8_t>& buffer, const Rectangle& roi);
    // Into the caller's memory of at least height rows of dstStride bytes.
    bool_t ConvertToBuffer(MFF::IPlanarBuffer* src, uint8_t* dst, int dstStride, const Rectangle& roi);

    int32_t Top() const { return m_roi.top; }
    int32_t Left() const { return m_roi.left; }
    int32_t Width() const { return m_roi.width; }
    int32_t Height() const { return m_roi.height; }
    int32_t Channels() const { return m_channels; }
    int32_t Stride() const { return m_stride; }
    uint8_t* Frame() { return m_buffer.data(); }

private:
    bool_t UpdateContext(MFF::IPlanarBuffer* src, const Rectangle& roi);
    void Convert(MFF::IPlanarBuffer* src, uint8_t* dst);

    Rectangle m_roi;
    int32_t m_channels = 0;
    int32_t m_stride = 0;
    std::vector<uint8_t> m_buffer;
    std::unique_ptr<ZelCv::Utils::IYuvFrameConverter> m_converter;
};

}  // namespace ZEL8::Framework

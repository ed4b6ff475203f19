/*
 * Converts a region of a planar YUV frame in host memory to packed output through the platform
 * converter, and separately tests whether a frame's chroma is neutral. Each public conversion
 * first runs CheckedRegion, so a throw leaves m_roi, m_stride and the buffers as they were. It
 * then stores the effective region through UpdateContext, sizes or checks the destination, sets
 * m_stride, and lets the private Convert pass plane pointers offset to the region's start. The
 * source format is worked out again from the U plane on every call, so frames of different formats
 * may follow one another.
 */
#include "FrameConverter/FrameConverter.h"

#include <cmath>
#include <stdexcept>

namespace ZEL8::Framework {
namespace {

constexpr uint8_t minValGrayPix = 126;
constexpr uint8_t maxValGrayPix = 130;
// Destination rows get spare room after the last row, up to a multiple of this many bytes; see
// ResizeAligned.
constexpr uint32_t kRowAlignment = 32;

// Told from the U plane alone: its rows against the frame's rows. A
// full-height chroma plane counts as 4:2:2 (4:4:4 is never chosen).
ZelCv::PixelFormat DetermineVideoFormat(MFF::IPlanarBuffer* src) {
    // A zero U stride gives no chroma rows to count.
    if (src->GetBufferU() == nullptr || src->GetBufferUSize() == 0 || src->GetStrideU() == 0) {
        return ZelCv::PixelFormat::Y;
    }
    const uint32_t chromaRows = src->GetBufferUSize() / src->GetStrideU();
    // Height 1080 with 540 chroma rows gives 2.0, so 4:2:0, and 1080 rows gives 1.0, so 4:2:2.
    // With 720 rows the ratio is 1.5, which the strict comparisons leave out of both windows, so
    // the frame counts as Y. A U plane shorter than one stride gives 0 rows and an infinite ratio,
    // which is also Y.
    const double ratio = static_cast<double>(src->GetHeight()) / chromaRows;
    if (std::abs(ratio - 1.0) < 0.5) return ZelCv::PixelFormat::YUV422;
    if (std::abs(ratio - 2.0) < 0.5) return ZelCv::PixelFormat::YUV420;
    return ZelCv::PixelFormat::Y;
}

// 4:2:0 halves both coordinates and 4:2:2 only the column, rounding down. Left 101 and top 51 give
// (50, 25) for 4:2:0 and (50, 51) for 4:2:2.
ZEL8::Point CorrectUvRoiStartPt(const Rectangle& roi, ZelCv::PixelFormat format) {
    switch (format) {
        case ZelCv::PixelFormat::YUV420: return {roi.left / 2, roi.top / 2};
        case ZelCv::PixelFormat::YUV422: return {roi.left / 2, roi.top};
        default: return {roi.left, roi.top};
    }
}

// Rows `line` bytes apart; capacity leaves the last row room up to the
// alignment.
void ResizeAligned(std::vector<uint8_t>& buffer, uint32_t w, uint32_t h, uint32_t c, uint32_t alignment) {
    const uint32_t line = w * c;
    const uint32_t alignedLine = (line + alignment - 1) / alignment * alignment;
    // With w 100, c 3 and alignment 32, line is 300 and alignedLine 320. Ten rows reserve 320 +
    // 9*300 = 3020 bytes while the size stays 3000, so writes of the last row in 32-byte blocks
    // stay inside the allocation. Zero rows still reserve one aligned line.
    const uint32_t capacity = h == 0 ? alignedLine : alignedLine + (h - 1) * line;
    if (buffer.capacity() < capacity) buffer.reserve(capacity);
    buffer.resize(static_cast<std::size_t>(h) * line, 0);
}

// The region with sides of 0 replaced by the frame's.
Rectangle EffectiveRegion(MFF::IPlanarBuffer* src, const Rectangle& roi) {
    const int32_t w = roi.width != 0 ? roi.width : static_cast<int32_t>(src->GetWidth());
    const int32_t h = roi.height != 0 ? roi.height : static_cast<int32_t>(src->GetHeight());
    return {roi.left, roi.top, w, h};
}

// End (one past the last byte) of `rows` rows of `bytes` bytes each, the
// first at `offset`, rows `stride` apart.
unsigned long long PlaneEnd(unsigned long long offset, unsigned long long rows, unsigned long long stride,
                            unsigned long long bytes) {
    // rows must be at least 1 or rows - 1 wraps; CheckedRegion calls it only after height > 0 has
    // been checked, which keeps both luma and chroma row counts at 1 or more.
    return offset + (rows - 1) * stride + bytes;
}

// The region to convert (sides of 0 replaced); refuses a region that does
// not lie inside the frame or whose conversion would read past a plane the
// host handed over.
Rectangle CheckedRegion(MFF::IPlanarBuffer* src, const Rectangle& requested) {
    if (src == nullptr) throw std::invalid_argument("No frame to convert.");
    const Rectangle roi = EffectiveRegion(src, requested);
    // Sums are taken in long long so left + width cannot overflow int32 before the comparison.
    const bool inside = roi.left >= 0 && roi.top >= 0 && roi.width > 0 && roi.height > 0 &&
                        static_cast<long long>(roi.left) + roi.width <= src->GetWidth() &&
                        static_cast<long long>(roi.top) + roi.height <= src->GetHeight();
    const auto refuse = [] { throw std::out_of_range("Region of interest does not lie inside the frame."); };
    if (!inside || src->GetBufferY() == nullptr) refuse();
    const unsigned long long lumaOffset = static_cast<unsigned long long>(roi.top) * src->GetStrideY() + roi.left;
    // Top 2, left 4, stride 1920, width 100 and height 10 give an offset of 3844 and an end of
    // 3844 + 9*1920 + 100 = 21224, which must not exceed the Y size.
    if (PlaneEnd(lumaOffset, roi.height, src->GetStrideY(), roi.width) > src->GetBufferYSize()) refuse();

    const ZelCv::PixelFormat format = DetermineVideoFormat(src);
    // A luma-only frame has no chroma planes to bound.
    if (format == ZelCv::PixelFormat::Y) return roi;
    const ZEL8::Point uv = CorrectUvRoiStartPt(roi, format);
    const unsigned long long chromaOffset = static_cast<unsigned long long>(uv.y) * src->GetStrideV() + uv.x;
    // 4:2:0 covers ceil(height/2) chroma rows, so 5 luma rows need 3. Both chroma formats keep
    // half the width rounded up, so 5 columns need 3 bytes.
    const unsigned long long chromaRows =
        format == ZelCv::PixelFormat::YUV420 ? (roi.height - 1) / 2 + 1 : static_cast<unsigned long long>(roi.height);
    const unsigned long long chromaBytes = (static_cast<unsigned long long>(roi.width) + 1) / 2;
    if (PlaneEnd(chromaOffset, chromaRows, src->GetStrideU(), chromaBytes) > src->GetBufferUSize()) refuse();
    // A missing V plane is refused by the platform converter before it reads.
    if (src->GetBufferV() != nullptr &&
        PlaneEnd(chromaOffset, chromaRows, src->GetStrideV(), chromaBytes) > src->GetBufferVSize()) {
        refuse();
    }
    return roi;
}

}  // namespace

bool_t CheckGrayFormat(MFF::IPlanarBuffer* src, int checkStep) {
    if (src == nullptr) return false;
    const ZelCv::PixelFormat format = DetermineVideoFormat(src);
    if (format == ZelCv::PixelFormat::Y) return true;
    // A checkStep of 0 or below samples every position.
    const uint32_t step = checkStep > 0 ? static_cast<uint32_t>(checkStep) : 1;
    const uint32_t chromaRows = src->GetBufferUSize() / src->GetStrideU();
    // For 4:2:0 and 4:2:2, each chroma row spans half the frame's width, rounded down.
    const uint32_t chromaWidth = format == ZelCv::PixelFormat::YUV444 ? src->GetWidth() : src->GetWidth() >> 1;
    const uint8_t* u = src->GetBufferU();
    const uint8_t* v = src->GetBufferV();
    const auto neutral = [](uint8_t value) { return value >= minValGrayPix && value <= maxValGrayPix; };
    // Stops at the first sample outside 126..130. Without a V plane, only U is checked.
    for (uint32_t y = 0; y < chromaRows; y += step) {
        for (uint32_t x = 0; x < chromaWidth; x += step) {
            // Samples beyond a plane's end are not read.
            const unsigned long long uAt = static_cast<unsigned long long>(y) * src->GetStrideU() + x;
            const unsigned long long vAt = static_cast<unsigned long long>(y) * src->GetStrideV() + x;
            if (uAt < src->GetBufferUSize() && !neutral(u[uAt])) return false;
            if (v != nullptr && vAt < src->GetBufferVSize() && !neutral(v[vAt])) return false;
        }
    }
    return true;
}

FrameConverter::FrameConverter(ZelCv::PixelFormat target) {
    switch (target) {
        case ZelCv::PixelFormat::RGB:
        case ZelCv::PixelFormat::BGR: m_channels = 3; break;
        case ZelCv::PixelFormat::Y: m_channels = 1; break;
        // Any other target leaves m_channels at 0 and m_converter empty, so later conversions size
        // a zero-byte buffer and write nothing.
        default: return;
    }
    m_converter = ZelCv::Utils::CreateYuvConverter(ZelCv::MemType::Host, target);
}

FrameConverter::~FrameConverter() = default;

bool_t FrameConverter::Convert(MFF::IPlanarBuffer* src, const Rectangle& roi) {
    // The checked region is dropped because UpdateContext recomputes the same one. Checking first
    // means a throw changes nothing.
    CheckedRegion(src, roi);
    const bool_t changed = UpdateContext(src, roi);
    // The alignment only widens the reservation; rows stay packed at width*channels bytes, which
    // is what Stride() then reports.
    ResizeAligned(m_buffer, m_roi.width, m_roi.height, m_channels, kRowAlignment);
    m_stride = m_roi.width * m_channels;
    Convert(src, m_buffer.data());
    return changed;
}

bool_t FrameConverter::ConvertToBuffer(MFF::IPlanarBuffer* src, std::vector<uint8_t>& buffer, const Rectangle& roi) {
    CheckedRegion(src, roi);
    // The own buffer is emptied, so Frame() no longer holds an image, and Stride() describes rows
    // of the caller's vector.
    m_buffer.clear();
    const bool_t changed = UpdateContext(src, roi);
    ResizeAligned(buffer, m_roi.width, m_roi.height, m_channels, kRowAlignment);
    m_stride = m_roi.width * m_channels;
    Convert(src, buffer.data());
    return changed;
}

bool_t FrameConverter::ConvertToBuffer(MFF::IPlanarBuffer* src, uint8_t* dst, int dstStride, const Rectangle& roi) {
    const Rectangle region = CheckedRegion(src, roi);
    // Computed in long long so width*channels cannot overflow; a shorter stride would make
    // destination rows overlap.
    if (dst == nullptr || static_cast<long long>(dstStride) < static_cast<long long>(region.width) * m_channels) {
        throw std::invalid_argument("Destination rows are shorter than the region's.");
    }
    m_buffer.clear();
    const bool_t changed = UpdateContext(src, roi);
    // The caller's stride, not the packed width, becomes Stride().
    m_stride = dstStride;
    Convert(src, dst);
    return changed;
}

bool_t FrameConverter::UpdateContext(MFF::IPlanarBuffer* src, const Rectangle& roi) {
    const Rectangle region = EffectiveRegion(src, roi);
    // True when any side of the effective region differs from the stored one; only then is the
    // region stored.
    const bool_t changed = region.top != m_roi.top || region.left != m_roi.left || region.width != m_roi.width ||
                           region.height != m_roi.height;
    if (changed) m_roi = region;
    return changed;
}

void FrameConverter::Convert(MFF::IPlanarBuffer* src, uint8_t* dst) {
    if (!m_converter) return;
    // Offsets lead from each plane's start to the region's first sample. For chroma, the start
    // point is first scaled by CorrectUvRoiStartPt.
    const uint32_t lumaOffset = static_cast<uint32_t>(m_roi.top) * src->GetStrideY() + static_cast<uint32_t>(m_roi.left);
    const ZelCv::PixelFormat format = DetermineVideoFormat(src);
    int32_t chromaOffset = 0;
    if (format != ZelCv::PixelFormat::Y) {
        const ZEL8::Point uv = CorrectUvRoiStartPt(m_roi, format);
        chromaOffset = uv.y * static_cast<int32_t>(src->GetStrideV()) + uv.x;
    }
    const int strides[3] = {static_cast<int>(src->GetStrideY()), static_cast<int>(src->GetStrideU()),
                            static_cast<int>(src->GetStrideV())};
    const uint8_t* u = src->GetBufferU();
    const uint8_t* v = src->GetBufferV();
    // A missing chroma plane stays null instead of being offset.
    const uint8_t* planes[3] = {src->GetBufferY() + lumaOffset, u != nullptr ? u + chromaOffset : nullptr,
                                v != nullptr ? v + chromaOffset : nullptr};
    // A refusal leaves the output as it was; nothing reports it.
    (void)m_converter->Convert(format, m_roi.width, m_roi.height, strides, planes, m_roi.width, m_roi.height, m_stride,
                               dst);
}

}  // namespace ZEL8::Framework

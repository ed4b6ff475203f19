/*
 * Converts host-memory YUV frames to packed RGB, BGR or luma with libyuv, one target per instance.
 * Convert validates sizes, strides and plane pointers before anything is written, so a false
 * return leaves the output untouched. It then sends each source layout to a helper: FromLuma for
 * luma-only sources, FromPlanar for YUV420, YUV422 and YUV444, and FromNv12 for NV12. Each helper
 * copies the luma plane when the target is Y and otherwise calls the matching libyuv routine. The
 * factory hands out instances only for host memory and the three packed targets.
 */
#include "ZelCv/YuvFrameConverter.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <vector>

namespace ZelCv::Utils {
namespace {

// Chroma value with no colour difference, so luma-only pixels come out grey.
constexpr std::uint8_t kNeutralChroma = 128;

// libyuv names byte orders after little-endian words: its RAW is R, G, B in
// memory and its RGB24 is B, G, R.
class YuvFrameConverter final : public IYuvFrameConverter {
public:
    // The target is fixed for the instance's life; every Convert call produces it.
    explicit YuvFrameConverter(PixelFormat target) : m_target(target) {}

    // All checks run before any helper writes, which is what keeps the output untouched on a false
    // return.
    bool Convert(PixelFormat srcFormat, int srcWidth, int srcHeight, const int srcStrides[3],
                 const std::uint8_t* const srcPlanes[3], int dstWidth, int dstHeight, int dstStride,
                 std::uint8_t* dst) override {
        const int w = srcWidth;
        const int h = srcHeight;
        if (srcStrides == nullptr || srcPlanes == nullptr || dst == nullptr || srcPlanes[0] == nullptr) return false;
        if (w <= 0 || h <= 0 || dstWidth != w || dstHeight != h) return false;
        // Bytes one output row needs: w for luma and w * 3 for colour, e.g. 48 for w = 16 RGB. It
        // is computed in long long so the product cannot overflow int before the comparison with
        // dstStride.
        const long long dstRow = static_cast<long long>(w) * (m_target == PixelFormat::Y ? 1 : 3);
        if (dstStride < dstRow || srcStrides[0] < w) return false;

        // Subsampled chroma rounds up for odd widths, e.g. w = 37 gives 19 chroma columns.
        const int halfWidth = (w + 1) / 2;
        switch (srcFormat) {
            case PixelFormat::Y: return FromLuma(srcPlanes[0], srcStrides[0], w, h, dstStride, dst);
            case PixelFormat::YUV420:
            case PixelFormat::YUV422:
            case PixelFormat::YUV444: {
                const int chromaWidth = srcFormat == PixelFormat::YUV444 ? w : halfWidth;
                if (srcPlanes[1] == nullptr || srcPlanes[2] == nullptr || srcStrides[1] < chromaWidth ||
                    srcStrides[2] < chromaWidth) {
                    return false;
                }
                return FromPlanar(srcFormat, srcPlanes, srcStrides, w, h, dstStride, dst);
            }
            case PixelFormat::NV12:
                // NV12 chroma rows hold U, V pairs, so they need 2 * halfWidth bytes, e.g. 38 for
                // w = 37.
                if (srcPlanes[1] == nullptr || srcStrides[1] < 2 * halfWidth) return false;
                return FromNv12(srcPlanes, srcStrides, w, h, dstStride, dst);
            default: return false;
        }
    }

private:
    // A luma target needs only the Y plane of any source, so chroma is never read; CopyPlane has
    // no failure result, hence the constant true.
    bool CopyLuma(const std::uint8_t* y, int strideY, int w, int h, int dstStride, std::uint8_t* dst) {
        libyuv::CopyPlane(y, strideY, dst, dstStride, w, h);
        return true;
    }

    // Luma alone converts as a frame whose chroma is neutral everywhere: one
    // neutral chroma row read again for every row (stride 0).
    bool FromLuma(const std::uint8_t* y, int strideY, int w, int h, int dstStride, std::uint8_t* dst) {
        if (m_target == PixelFormat::Y) return CopyLuma(y, strideY, w, h, dstStride, dst);
        const std::size_t chromaWidth = static_cast<std::size_t>(w + 1) / 2;
        // The row only grows and is kept between calls, so it is scratch state shared by
        // successive calls on this instance.
        if (m_neutralRow.size() < chromaWidth) m_neutralRow.assign(chromaWidth, kNeutralChroma);
        const std::uint8_t* c = m_neutralRow.data();
        // Per the class comment, RAW gives R, G, B in memory and RGB24 gives B, G, R.
        const auto convert = m_target == PixelFormat::RGB ? libyuv::I420ToRAW : libyuv::I420ToRGB24;
        // libyuv returns 0 on success, so any other value becomes false.
        return convert(y, strideY, c, 0, c, 0, dst, dstStride, w, h) == 0;
    }

    bool FromPlanar(PixelFormat format, const std::uint8_t* const p[3], const int s[3], int w, int h, int dstStride,
                    std::uint8_t* dst) {
        if (m_target == PixelFormat::Y) return CopyLuma(p[0], s[0], w, h, dstStride, dst);
        const bool rgb = m_target == PixelFormat::RGB;
        // Convert only routes YUV420, YUV422 and YUV444 here, so the default branch means YUV444.
        decltype(&libyuv::I420ToRAW) convert = nullptr;
        switch (format) {
            case PixelFormat::YUV420: convert = rgb ? libyuv::I420ToRAW : libyuv::I420ToRGB24; break;
            case PixelFormat::YUV422: convert = rgb ? libyuv::I422ToRAW : libyuv::I422ToRGB24; break;
            default: convert = rgb ? libyuv::I444ToRAW : libyuv::I444ToRGB24; break;
        }
        return convert(p[0], s[0], p[1], s[1], p[2], s[2], dst, dstStride, w, h) == 0;
    }

    bool FromNv12(const std::uint8_t* const p[3], const int s[3], int w, int h, int dstStride, std::uint8_t* dst) {
        if (m_target == PixelFormat::Y) return CopyLuma(p[0], s[0], w, h, dstStride, dst);
        const auto convert = m_target == PixelFormat::RGB ? libyuv::NV12ToRAW : libyuv::NV12ToRGB24;
        return convert(p[0], s[0], p[1], s[1], dst, dstStride, w, h) == 0;
    }

    const PixelFormat m_target;
    std::vector<std::uint8_t> m_neutralRow;
};

}  // namespace

std::unique_ptr<IYuvFrameConverter> CreateYuvConverter(MemType memType, PixelFormat target) {
    // Device memory gets no converter; callers must test the result for null.
    if (memType != MemType::Host) return nullptr;
    if (target != PixelFormat::RGB && target != PixelFormat::BGR && target != PixelFormat::Y) return nullptr;
    return std::make_unique<YuvFrameConverter>(target);
}

}  // namespace ZelCv::Utils

/*
 * Builds test video frames in two layouts: planar, with separate Y, U and V planes, and composite,
 * with a Y plane followed by one interleaved UV plane. A frame is either filled with constant
 * sample values or converted from an OpenCV image. Image input is first brought to 8-bit BGR and
 * then converted to I420 by OpenCV. For 4:2:2 and 4:4:4 output, the image is first stretched so
 * that OpenCV's half-size chroma comes out at the resolution the format needs. Row strides default
 * to the row width plus padding and are rejected when smaller than the width. Destroy counts the
 * call and then deletes the frame.
 */
#include "TestHost/Frames.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace TestHost {

namespace {
using namespace ZEL8;

// Interfaces each frame class answers for; they are bound to the classes' static Contracts tables
// further down.
const ContractEntry<PlanarFrame> kPlanarContracts[] = {
    Contract<PlanarFrame, IContract>(),
    Contract<PlanarFrame, MFF::IMultimediaBuffer>(),
    Contract<PlanarFrame, MFF::IPlanarBuffer>(),
};
const ContractEntry<CompositeFrame> kCompositeContracts[] = {
    Contract<CompositeFrame, IContract>(),
    Contract<CompositeFrame, MFF::IMultimediaBuffer>(),
    Contract<CompositeFrame, MFF::ICompositeBuffer>(),
    Contract<CompositeFrame, MFF::ICompositeBuffer2>(),
};

// A stride of zero means "pick one": the row width plus padding, so width 641 with padding 16
// gives 657. A nonzero stride is taken as given, but it must cover the row; the plane name goes
// into the error text.
uint32_t StrideOr(uint32_t stride, uint32_t width, uint32_t padding, const char* plane) {
    if (stride == 0) return width + padding;
    if (stride < width) throw std::invalid_argument(std::string("stride of plane ") + plane + " below its width");
    return stride;
}

// One channel is treated as gray and three as BGR already; a three-channel input is assigned,
// which shares its pixel buffer rather than copying it. Four channels lose their alpha. The depth
// is tested on the result, which keeps the input's depth, so 16-bit or float images are refused
// whatever their channel count.
cv::Mat ToBgr(const cv::Mat& image) {
    if (image.empty()) throw std::invalid_argument("empty image");
    cv::Mat bgr;
    switch (image.channels()) {
        case 1: cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR); break;
        case 3: bgr = image; break;
        case 4: cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR); break;
        default: throw std::invalid_argument("image must have 1, 3 or 4 channels");
    }
    if (bgr.depth() != CV_8U) throw std::invalid_argument("image must have 8-bit channels");
    return bgr;
}

// Planes of the I420 form of `bgr`, whose size is padded to even by
// repeating the last row and column: y is rows x cols, u and v half that.
struct I420 {
    cv::Mat y, u, v;
};

// Odd sizes are padded by repeating the last row or column: a 5x3 image becomes 6x4. OpenCV's I420
// result is one single-channel Mat, h*3/2 rows by w columns: the h rows of Y, then w/2*h/2 bytes
// of U, then the same number of bytes of V.
I420 ConvertI420(const cv::Mat& bgr) {
    cv::Mat even;
    cv::copyMakeBorder(bgr, even, 0, bgr.rows % 2, 0, bgr.cols % 2, cv::BORDER_REPLICATE);
    cv::Mat packed;
    cv::cvtColor(even, packed, cv::COLOR_BGR2YUV_I420);
    const int w = even.cols, h = even.rows;
    // Byte size of each chroma plane; for the 6x4 example, 3*2 = 6.
    const std::size_t quarter = static_cast<std::size_t>(w / 2) * (h / 2);
    I420 out;
    out.y = packed.rowRange(0, h).clone();
    // These Mat headers only point into `packed`, which is freed on return, so the clone is what
    // gives each plane its own memory.
    out.u = cv::Mat(h / 2, w / 2, CV_8UC1, packed.ptr(h)).clone();
    out.v = cv::Mat(h / 2, w / 2, CV_8UC1, packed.ptr(h) + quarter).clone();
    return out;
}

// Each pixel repeated `sx` times across and `sy` times down.
cv::Mat Stretch(const cv::Mat& bgr, int sx, int sy) {
    // Output pixel (r, c) reads source pixel (r/sy, c/sx); with sx=2, output columns 0 and 1 both
    // come from source column 0.
    cv::Mat big(bgr.rows * sy, bgr.cols * sx, CV_8UC3);
    for (int r = 0; r < big.rows; ++r) {
        const auto* src = bgr.ptr<cv::Vec3b>(r / sy);
        auto* dst = big.ptr<cv::Vec3b>(r);
        for (int c = 0; c < big.cols; ++c) dst[c] = src[c / sx];
    }
    return big;
}

// Only `width` bytes of each row are copied, so the padding past the width keeps whatever the
// frame was filled with. The row offset is computed in size_t so that large strides times row
// counts do not wrap in 32 bits.
void CopyPlane(uint8_t* dst, uint32_t dstStride, const uint8_t* src, std::size_t srcStride, uint32_t width,
               uint32_t rows) {
    for (uint32_t r = 0; r < rows; ++r) std::memcpy(dst + r * static_cast<std::size_t>(dstStride), src + r * srcStride, width);
}
}  // namespace

const ContractTable<PlanarFrame> PlanarFrame::Contracts{kPlanarContracts};
const ContractTable<CompositeFrame> CompositeFrame::Contracts{kCompositeContracts};

// ---- PlanarFrame

PlanarFrame::PlanarFrame(uint32_t width, uint32_t height, timestamp_t timestamp, const PlanarLayout& layout,
                         uint8_t y, uint8_t u, uint8_t v)
    : m_width(width), m_height(height), m_timestamp(timestamp), m_format(layout.format) {
    // Chroma sizes round up, so a width of 5 gives a chroma width of 3 for I420 and I422. Gray
    // sets no chroma size or chroma stride here.
    switch (m_format) {
        case PlanarFormat::I420:
            m_chromaWidth = (width + 1) / 2;
            m_chromaHeight = (height + 1) / 2;
            break;
        case PlanarFormat::I422:
            m_chromaWidth = (width + 1) / 2;
            m_chromaHeight = height;
            break;
        case PlanarFormat::I444:
            m_chromaWidth = width;
            m_chromaHeight = height;
            break;
        case PlanarFormat::Gray: break;
    }
    m_strideY = StrideOr(layout.strideY, width, layout.padding, "Y");
    // The whole Y plane, including the padding bytes past the width, is filled with `y`.
    m_y.assign(static_cast<std::size_t>(m_strideY) * height, y);
    // A Gray frame allocates no U or V storage.
    if (m_format != PlanarFormat::Gray) {
        m_strideU = StrideOr(layout.strideU, m_chromaWidth, layout.padding, "U");
        m_strideV = StrideOr(layout.strideV, m_chromaWidth, layout.padding, "V");
        m_u.assign(static_cast<std::size_t>(m_strideU) * m_chromaHeight, u);
        m_v.assign(static_cast<std::size_t>(m_strideV) * m_chromaHeight, v);
    }
}

std::unique_ptr<PlanarFrame> PlanarFrame::FromBgr(const cv::Mat& image, timestamp_t timestamp,
                                                  const PlanarLayout& layout) {
    const cv::Mat bgr = ToBgr(image);
    // The frame is sized from the unpadded image, so its planes hold the original width and
    // height.
    auto frame = std::make_unique<PlanarFrame>(bgr.cols, bgr.rows, timestamp, layout);
    const I420 plain = ConvertI420(bgr);
    // The I420 Y plane may be one row or column larger than the frame after padding; only the
    // frame's own cols x rows are copied.
    CopyPlane(frame->PlaneY(), frame->m_strideY, plain.y.data, plain.y.step, bgr.cols, bgr.rows);
    I420 chroma;
    switch (layout.format) {
        case PlanarFormat::I420: chroma = plain; break;
        // Doubling the height makes I420's halving give full-height chroma. A 5x3 image becomes
        // 5x6, then 6x6, so chroma is 3x3, which matches a chroma width of (5+1)/2 = 3 and a
        // chroma height of 3.
        case PlanarFormat::I422: chroma = ConvertI420(Stretch(bgr, 1, 2)); break;
        // Doubling both directions gives full-resolution chroma: 5x3 becomes 10x6, so chroma is
        // 5x3, the size of the frame.
        case PlanarFormat::I444: chroma = ConvertI420(Stretch(bgr, 2, 2)); break;
        // Gray keeps only the Y plane already copied.
        case PlanarFormat::Gray: return frame;
    }
    CopyPlane(frame->PlaneU(), frame->m_strideU, chroma.u.data, chroma.u.step, frame->m_chromaWidth,
              frame->m_chromaHeight);
    CopyPlane(frame->PlaneV(), frame->m_strideV, chroma.v.data, chroma.v.step, frame->m_chromaWidth,
              frame->m_chromaHeight);
    return frame;
}

// Source strides are in bytes, and each source plane must hold width (or chroma width) bytes for
// every row. If a required plane pointer is null, the exception leaves the already-allocated frame
// to be freed by its unique_ptr. For Gray, the u and v arguments are not read.
std::unique_ptr<PlanarFrame> PlanarFrame::FromPlanes(uint32_t width, uint32_t height, timestamp_t timestamp,
                                                     const PlanarLayout& layout, const uint8_t* y, uint32_t yStride,
                                                     const uint8_t* u, uint32_t uStride, const uint8_t* v,
                                                     uint32_t vStride) {
    auto frame = std::make_unique<PlanarFrame>(width, height, timestamp, layout);
    if (y == nullptr) throw std::invalid_argument("no Y plane");
    CopyPlane(frame->PlaneY(), frame->m_strideY, y, yStride, width, height);
    if (layout.format != PlanarFormat::Gray) {
        if (u == nullptr || v == nullptr) throw std::invalid_argument("no U or V plane");
        CopyPlane(frame->PlaneU(), frame->m_strideU, u, uStride, frame->m_chromaWidth, frame->m_chromaHeight);
        CopyPlane(frame->PlaneV(), frame->m_strideV, v, vStride, frame->m_chromaWidth, frame->m_chromaHeight);
    }
    return frame;
}

void PlanarFrame::Destroy() {
    // The counter outlives the frame; a second Destroy is a use after free
    // that the address sanitizer reports.
    m_destroyed.Add();
    delete this;
}

// ---- CompositeFrame

namespace {
// Interleaved UV needs an even number of bytes per row, so the width is rounded up first: width 5
// gives 6, plus padding.
uint32_t CompositeStride(uint32_t stride, uint32_t width, uint32_t padding) {
    const uint32_t evenWidth = width + width % 2;
    if (stride == 0) return evenWidth + padding;
    if (stride < evenWidth) throw std::invalid_argument("stride below the even width of the frame");
    return stride;
}
}  // namespace

// Storage holds `height` Y rows plus ceil(height/2) UV rows at one common stride; height 5 gives 5
// + 3 = 8 rows. Every byte starts as `y`, then the UV rows are overwritten.
CompositeFrame::CompositeFrame(uint32_t width, uint32_t height, timestamp_t timestamp, uint32_t stride,
                               uint32_t padding, uint8_t y, uint8_t u, uint8_t v)
    : m_width(width),
      m_height(height),
      m_timestamp(timestamp),
      m_stride(CompositeStride(stride, width, padding)),
      m_bytes(static_cast<std::size_t>(m_stride) * (height + (height + 1) / 2), y) {
    uint8_t* uv = PlaneUV();
    for (uint32_t r = 0; r < ChromaHeight(); ++r) {
        // U and V pairs are written across the whole stride, padding included; with an odd stride,
        // the last byte of each UV row keeps the `y` value.
        for (uint32_t c = 0; c + 1 < m_stride; c += 2) {
            uv[r * static_cast<std::size_t>(m_stride) + c] = u;
            uv[r * static_cast<std::size_t>(m_stride) + c + 1] = v;
        }
    }
}

std::unique_ptr<CompositeFrame> CompositeFrame::FromBgr(const cv::Mat& image, timestamp_t timestamp,
                                                        uint32_t stride, uint32_t padding) {
    const cv::Mat bgr = ToBgr(image);
    auto frame = std::make_unique<CompositeFrame>(bgr.cols, bgr.rows, timestamp, stride, padding);
    const I420 planes = ConvertI420(bgr);
    CopyPlane(frame->PlaneY(), frame->m_stride, planes.y.data, planes.y.step, bgr.cols, bgr.rows);
    uint8_t* uv = frame->PlaneUV();
    // The I420 chroma plane is ceil(h/2) rows by evenWidth/2 columns. U goes to even bytes and V
    // to odd bytes, so width 5 fills 3 pairs, which is 6 bytes and fits the stride.
    for (int r = 0; r < planes.u.rows; ++r) {
        uint8_t* row = uv + r * static_cast<std::size_t>(frame->m_stride);
        const uint8_t* u = planes.u.ptr(r);
        const uint8_t* v = planes.v.ptr(r);
        for (int c = 0; c < planes.u.cols; ++c) {
            row[2 * c] = u[c];
            row[2 * c + 1] = v[c];
        }
    }
    return frame;
}

void CompositeFrame::Destroy() {
    m_destroyed.Add();
    delete this;
}

}  // namespace TestHost

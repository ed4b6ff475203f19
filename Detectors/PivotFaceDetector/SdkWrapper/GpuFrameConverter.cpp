#include "GpuFrameConverter.h"

#include <cuda_runtime.h>
#include <npp.h>

#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace VAZiridor {

ZEL8::Point GetUvStartOffset(const ZEL8::Rectangle& roi, ZelCv::PixelFormat format) {
    switch (format) {
        case ZelCv::PixelFormat::YUV420: return {roi.left / 2, roi.top / 2};
        case ZelCv::PixelFormat::YUV422: return {roi.left / 2, roi.top};
        case ZelCv::PixelFormat::YUV444: return {roi.left, roi.top};
        default: return {0, 0};
    }
}

GpuFrameConverter::GpuFrameBuffer::GpuFrameBuffer(std::int32_t width, std::int32_t height, std::int32_t channels)
    : m_width(width), m_height(height), m_channels(channels) {
    const long long bytes = static_cast<long long>(width) * height * channels;
    if (width <= 0 || height <= 0 || channels <= 0 || bytes > std::numeric_limits<std::int32_t>::max()) {
        throw std::bad_alloc();
    }
    m_nbBytes = static_cast<std::size_t>(bytes);
    if (cudaMalloc(&m_buffer, m_nbBytes) != cudaSuccess) throw std::bad_alloc();
}

GpuFrameConverter::GpuFrameBuffer::~GpuFrameBuffer() {
    // Nothing to do about a failed release.
    (void)cudaFree(m_buffer);
}

GpuFrameConverter::~GpuFrameConverter() = default;

namespace {

// Last byte (plus one) of an NV12 frame that converting `roi` reads: NPP reads
// one U, V pair per two output pixels from the pair at the region's left edge
// rounded down, and one chroma row per two output rows.
unsigned long long Nv12BytesRead(const ZEL8::Rectangle& roi, unsigned long long stride, unsigned long long height) {
    const ZEL8::Point uv = GetUvStartOffset(roi, ZelCv::PixelFormat::YUV420);
    const unsigned long long lastChromaRow = uv.y + (roi.height - 1) / 2;
    const unsigned long long chromaEnd =
        height * stride + lastChromaRow * stride + 2ULL * uv.x + 2ULL * ((roi.width + 1) / 2);
    const unsigned long long lumaEnd =
        static_cast<unsigned long long>(roi.top + roi.height - 1) * stride + roi.left + roi.width;
    return chromaEnd > lumaEnd ? chromaEnd : lumaEnd;
}

// The caller's region must lie inside the frame and every byte the conversion
// reads inside the host's buffer.
void CheckRegion(const ZEL8::MFF::ICompositeBuffer2& src, const ZEL8::Rectangle& roi) {
    const long long frameWidth = src.GetWidth();
    const long long frameHeight = src.GetHeight();
    const bool inside = roi.left >= 0 && roi.top >= 0 && roi.width > 0 && roi.height > 0 &&
                        static_cast<long long>(roi.left) + roi.width <= frameWidth &&
                        static_cast<long long>(roi.top) + roi.height <= frameHeight;
    if (!inside || src.GetBuffer() == nullptr || src.GetStride() < frameWidth ||
        Nv12BytesRead(roi, src.GetStride(), src.GetHeight()) > src.GetBufferSize()) {
        throw std::out_of_range("Region of interest does not lie inside the frame.");
    }
}

}  // namespace

void GpuFrameConverter::ConvertToHostBuffer(ZEL8::MFF::ICompositeBuffer2* src, void* dst, const ZEL8::Rectangle& roi) {
    if (src == nullptr || dst == nullptr) throw std::invalid_argument("No frame or no destination to convert into.");
    CheckRegion(*src, roi);

    const ZEL8::Point uv = GetUvStartOffset(roi, ZelCv::PixelFormat::YUV420);
    const std::size_t stride = src->GetStride();
    const std::uint8_t* base = src->GetBuffer();
    const std::uint8_t* luma = base + static_cast<std::size_t>(roi.top) * stride + roi.left;
    // Chroma follows the luma plane; each sample is a U, V byte pair.
    const std::uint8_t* chroma =
        base + static_cast<std::size_t>(src->GetHeight()) * stride + static_cast<std::size_t>(uv.y) * stride + 2U * uv.x;

    if (!m_buffer || m_buffer->Width() != roi.width || m_buffer->Height() != roi.height) {
        // Allocate before releasing, so a failure keeps the current buffer.
        auto replacement = std::make_unique<GpuFrameBuffer>(roi.width, roi.height);
        m_buffer = std::move(replacement);
    }

    ConvertToGpuBuffer(luma, chroma, roi.width, roi.height, static_cast<std::int32_t>(stride), m_buffer->Data(),
                       m_buffer->Stride());

    if (cudaMemcpy(dst, m_buffer->Data(), m_buffer->Bytes(), cudaMemcpyDeviceToHost) != cudaSuccess) {
        throw std::runtime_error("Failed copying frame to host.");
    }
}

void GpuFrameConverter::ConvertToGpuBuffer(const void* y, const void* uv, std::int32_t w, std::int32_t h,
                                           std::int32_t stride, void* dst, std::int32_t dstStride) {
    const Npp8u* planes[2] = {static_cast<const Npp8u*>(y), static_cast<const Npp8u*>(uv)};
    const NppStatus status = nppiNV12ToRGB_8u_P2C3R(planes, stride, static_cast<Npp8u*>(dst), dstStride, {w, h});
    // Warnings (positive values) count as failures as well.
    if (status != NPP_SUCCESS) {
        throw std::runtime_error("Failed to convert gpu frame. code:" + std::to_string(static_cast<int>(status)));
    }
}

}  // namespace VAZiridor

// Region of interest of an NV12 frame in device memory to packed RGB in host
// memory, cropped and converted on the GPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ZEL8/MFF.h"
#include "ZEL8/Types.h"
#include "ZelCv/Types.h"

namespace VAZiridor {

// Chroma sample column (x) and row (y) of the region's top-left pixel in a
// planar layout of `format`; (0, 0) for layouts without subsampled planes.
ZEL8::Point GetUvStartOffset(const ZEL8::Rectangle& roi, ZelCv::PixelFormat format);

// Owned by one observer and used only on the thread that pushes its frames.
// Keeps one region-sized device buffer while the region size stays the same.
class GpuFrameConverter {
public:
    // One block of device memory holding a packed RGB image; rows unaligned.
    class GpuFrameBuffer {
    public:
        // Throws std::bad_alloc when the device block cannot be allocated.
        GpuFrameBuffer(std::int32_t width, std::int32_t height, std::int32_t channels = 3);
        ~GpuFrameBuffer();
        GpuFrameBuffer(const GpuFrameBuffer&) = delete;
        GpuFrameBuffer& operator=(const GpuFrameBuffer&) = delete;

        void* Data() const { return m_buffer; }
        std::int32_t Width() const { return m_width; }
        std::int32_t Height() const { return m_height; }
        std::int32_t Channels() const { return m_channels; }
        std::int32_t Stride() const { return m_width * m_channels; }
        std::size_t Bytes() const { return m_nbBytes; }

    private:
        void* m_buffer = nullptr;
        std::int32_t m_width;
        std::int32_t m_height;
        std::int32_t m_channels;
        std::size_t m_nbBytes;
    };

    GpuFrameConverter() = default;
    ~GpuFrameConverter();
    GpuFrameConverter(const GpuFrameConverter&) = delete;
    GpuFrameConverter& operator=(const GpuFrameConverter&) = delete;

    // Writes the region's pixels (R, G, B; rows of roi.width * 3 bytes) to
    // `dst`, which holds at least roi.width * roi.height * 3 bytes. Throws
    // std::out_of_range for a region that does not lie inside the frame,
    // std::bad_alloc when no device buffer can be had and std::runtime_error
    // when conversion or copy fails; the device buffer of the previous frame
    // is kept on every failure.
    void ConvertToHostBuffer(ZEL8::MFF::ICompositeBuffer2* src, void* dst, const ZEL8::Rectangle& roi);

    // w x h pixels of NV12 (luma at `y`, chroma at `uv`, both with row length
    // `stride`) into packed RGB at device address `dst`. Throws
    // std::runtime_error when NPP answers anything but success.
    void ConvertToGpuBuffer(const void* y, const void* uv, std::int32_t w, std::int32_t h, std::int32_t stride,
                            void* dst, std::int32_t dstStride);

private:
    std::unique_ptr<GpuFrameBuffer> m_buffer;
};

}  // namespace VAZiridor

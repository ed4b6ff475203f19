// Host video frames: planar YUV in host memory and NV12 composite frames.
// The composite frame's "device memory" is host memory here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TestHost/Common.h"
#include "ZEL8/ZEL8.h"

namespace cv {
class Mat;
}

namespace TestHost {

// Chroma layouts of a planar frame. Gray has no U and V planes (null
// pointers, sizes and strides 0).
enum class PlanarFormat { I420, I422, I444, Gray };

struct PlanarLayout {
    PlanarFormat format = PlanarFormat::I420;
    // Bytes per row; 0 means the plane's width plus `padding`.
    ZEL8::uint32_t strideY = 0;
    ZEL8::uint32_t strideU = 0;
    ZEL8::uint32_t strideV = 0;
    ZEL8::uint32_t padding = 0;
};

// A planar frame; the receiver owns it and Destroy deletes it. Keep a
// Counter() before handing it over to check it was destroyed exactly once.
// Each plane is its own allocation of exactly stride x rows bytes, so reads
// past a plane show up under the address sanitizer.
class PlanarFrame : public ZEL8::MFF::IPlanarBuffer {
public:
    // Planes filled with y, u, v.
    PlanarFrame(ZEL8::uint32_t width, ZEL8::uint32_t height, ZEL8::timestamp_t timestamp,
                const PlanarLayout& layout = {}, ZEL8::uint8_t y = 16, ZEL8::uint8_t u = 128, ZEL8::uint8_t v = 128);
    ZEL8_CONTRACT_TABLE(PlanarFrame)

    // BT.601 limited range, as OpenCV's BGR to I420 conversion; chroma of 4:2:2
    // and 4:4:4 comes from the same conversion on a stretched image. Odd
    // sizes are allowed (chroma rounds up).
    static std::unique_ptr<PlanarFrame> FromBgr(const cv::Mat& bgr, ZEL8::timestamp_t timestamp,
                                                const PlanarLayout& layout = {});
    // Copies planes given with their own strides (u and v ignored for Gray).
    static std::unique_ptr<PlanarFrame> FromPlanes(ZEL8::uint32_t width, ZEL8::uint32_t height,
                                                   ZEL8::timestamp_t timestamp, const PlanarLayout& layout,
                                                   const ZEL8::uint8_t* y, ZEL8::uint32_t yStride,
                                                   const ZEL8::uint8_t* u, ZEL8::uint32_t uStride,
                                                   const ZEL8::uint8_t* v, ZEL8::uint32_t vStride);

    // IMultimediaBuffer
    ZEL8::timestamp_t GetTimeStamp() const override { return m_timestamp; }
    const char* GetName() const override { return m_name.c_str(); }
    ZEL8::MFF::BufferTypes GetBufferType() const override { return ZEL8::MFF::Planar; }
    void Destroy() override;
    // IPlanarBuffer
    const ZEL8::uint8_t* GetBufferY() const override { return Plane(m_y); }
    const ZEL8::uint8_t* GetBufferU() const override { return Plane(m_u); }
    const ZEL8::uint8_t* GetBufferV() const override { return Plane(m_v); }
    ZEL8::uint32_t GetBufferYSize() const override { return static_cast<ZEL8::uint32_t>(m_y.size()); }
    ZEL8::uint32_t GetBufferUSize() const override { return static_cast<ZEL8::uint32_t>(m_u.size()); }
    ZEL8::uint32_t GetBufferVSize() const override { return static_cast<ZEL8::uint32_t>(m_v.size()); }
    ZEL8::uint32_t GetStrideY() const override { return m_strideY; }
    ZEL8::uint32_t GetStrideU() const override { return m_strideU; }
    ZEL8::uint32_t GetStrideV() const override { return m_strideV; }
    ZEL8::uint32_t GetWidth() const override { return m_width; }
    ZEL8::uint32_t GetHeight() const override { return m_height; }

    PlanarFormat Format() const { return m_format; }
    ZEL8::uint32_t ChromaWidth() const { return m_chromaWidth; }
    ZEL8::uint32_t ChromaHeight() const { return m_chromaHeight; }
    ZEL8::uint8_t* PlaneY() { return Plane(m_y); }
    ZEL8::uint8_t* PlaneU() { return Plane(m_u); }
    ZEL8::uint8_t* PlaneV() { return Plane(m_v); }
    void SetName(std::string name) { m_name = std::move(name); }
    DestroyCounter Counter() const { return m_destroyed; }

private:
    static ZEL8::uint8_t* Plane(const std::vector<ZEL8::uint8_t>& p) {
        return p.empty() ? nullptr : const_cast<ZEL8::uint8_t*>(p.data());
    }

    const ZEL8::uint32_t m_width;
    const ZEL8::uint32_t m_height;
    const ZEL8::timestamp_t m_timestamp;
    const PlanarFormat m_format;
    ZEL8::uint32_t m_chromaWidth = 0;
    ZEL8::uint32_t m_chromaHeight = 0;
    ZEL8::uint32_t m_strideY = 0;
    ZEL8::uint32_t m_strideU = 0;
    ZEL8::uint32_t m_strideV = 0;
    std::vector<ZEL8::uint8_t> m_y, m_u, m_v;
    std::string m_name = "Frame";
    DestroyCounter m_destroyed;
    LiveBuffer m_live{static_cast<const ZEL8::MFF::IMultimediaBuffer*>(this)};
};

// An NV12 frame: `height` luma rows of `stride` bytes followed at once by
// (height + 1) / 2 rows of interleaved U, V pairs with the same stride. The
// receiver owns it and Destroy deletes it.
class CompositeFrame : public ZEL8::MFF::ICompositeBuffer2 {
public:
    // stride 0: width rounded up to even, plus `padding`. Filled with y and u, v pairs.
    CompositeFrame(ZEL8::uint32_t width, ZEL8::uint32_t height, ZEL8::timestamp_t timestamp,
                   ZEL8::uint32_t stride = 0, ZEL8::uint32_t padding = 0, ZEL8::uint8_t y = 16,
                   ZEL8::uint8_t u = 128, ZEL8::uint8_t v = 128);
    ZEL8_CONTRACT_TABLE(CompositeFrame)

    // BT.601 limited range, as OpenCV's BGR to I420 conversion.
    static std::unique_ptr<CompositeFrame> FromBgr(const cv::Mat& bgr, ZEL8::timestamp_t timestamp,
                                                   ZEL8::uint32_t stride = 0, ZEL8::uint32_t padding = 0);

    // IMultimediaBuffer
    ZEL8::timestamp_t GetTimeStamp() const override { return m_timestamp; }
    const char* GetName() const override { return m_name.c_str(); }
    ZEL8::MFF::BufferTypes GetBufferType() const override { return ZEL8::MFF::Composite; }
    void Destroy() override;
    // ICompositeBuffer
    ZEL8::uint8_t* GetBuffer() const override { return const_cast<ZEL8::uint8_t*>(m_bytes.data()); }
    ZEL8::uint32_t GetBufferSize() const override { return static_cast<ZEL8::uint32_t>(m_bytes.size()); }
    ZEL8::uint32_t GetWidth() const override { return m_width; }
    ZEL8::uint32_t GetHeight() const override { return m_height; }
    // ICompositeBuffer2
    ZEL8::uint32_t GetStride() const override { return m_stride; }

    ZEL8::uint8_t* PlaneY() { return m_bytes.data(); }
    ZEL8::uint8_t* PlaneUV() { return m_bytes.data() + static_cast<std::size_t>(m_stride) * m_height; }
    ZEL8::uint32_t ChromaHeight() const { return (m_height + 1) / 2; }
    void SetName(std::string name) { m_name = std::move(name); }
    DestroyCounter Counter() const { return m_destroyed; }

private:
    const ZEL8::uint32_t m_width;
    const ZEL8::uint32_t m_height;
    const ZEL8::timestamp_t m_timestamp;
    const ZEL8::uint32_t m_stride;
    std::vector<ZEL8::uint8_t> m_bytes;
    std::string m_name = "Frame";
    DestroyCounter m_destroyed;
    LiveBuffer m_live{static_cast<const ZEL8::MFF::IMultimediaBuffer*>(this)};
};

}  // namespace TestHost

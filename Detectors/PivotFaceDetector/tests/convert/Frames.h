// Host frame buffers for conversion tests and benchmarks: a planar YUV frame
// in host memory and an NV12 frame in (stand-in) device memory. Fields are
// public so that a test can make a frame lie about itself.
#pragma once

#include <cuda_runtime.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "ZEL8/MFF.h"

namespace ConvertTest {

// Shared bits of the host buffer contracts.
template <class Iface>
class FrameBase : public Iface {
public:
    // Forwards to the const lookup and removes const from its result.
    void* QueryContract(const char* name) override { return const_cast<void*>(QueryConstContract(name)); }
    // Hands out this object as the requested contract, either the buffer interface Iface or the
    // base IMultimediaBuffer. A null name or any other name gets nullptr.
    const void* QueryConstContract(const char* name) const override {
        if (name == nullptr) return nullptr;
        if (std::strcmp(name, Iface::ContractName) == 0) return static_cast<const Iface*>(this);
        if (std::strcmp(name, ZEL8::MFF::IMultimediaBuffer::ContractName) == 0) {
            return static_cast<const ZEL8::MFF::IMultimediaBuffer*>(this);
        }
        return nullptr;
    }
    ZEL8::timestamp_t GetTimeStamp() const override { return timestamp; }
    const char* GetName() const override { return "test frame"; }
    // Does nothing, so the frame's lifetime stays with the test that declared it.
    void Destroy() override {}

    ZEL8::timestamp_t timestamp = 0;
};

enum class Layout { Luma, I420, I422, I444 };

// Planes sized from the layout, rows padded by `pad` bytes; filled with 0.
class PlanarFrame final : public FrameBase<ZEL8::MFF::IPlanarBuffer> {
public:
    PlanarFrame(int w, int h, Layout layout, int pad = 0) : width(w), height(h) {
        // Chroma sides round up: 37 x 13 with pad 5 gives strideY 42, chroma width 19 and chroma
        // stride 24, with 7 rows for I420 and 13 for I422. For Layout::Luma, U and V stay empty
        // with stride 0, so Sync gives them null pointers.
        int chromaWidth = (w + 1) / 2;
        int chromaRows = (h + 1) / 2;
        if (layout == Layout::I422) chromaRows = h;
        if (layout == Layout::I444) chromaWidth = w, chromaRows = h;
        strideY = w + pad;
        y.assign(static_cast<std::size_t>(strideY) * h, 0);
        if (layout != Layout::Luma) {
            strideU = strideV = chromaWidth + pad;
            u.assign(static_cast<std::size_t>(strideU) * chromaRows, 0);
            v.assign(static_cast<std::size_t>(strideV) * chromaRows, 0);
        }
        Sync();
    }

    // Plane addresses and sizes from the vectors (after a test resized one).
    void Sync() {
        // Must run after any resize or assign of the vectors, because the plane pointers are
        // cached copies of their storage. It also resets any size a test lowered.
        planeY = y.data();
        planeU = u.empty() ? nullptr : u.data();
        planeV = v.empty() ? nullptr : v.data();
        sizeY = static_cast<std::uint32_t>(y.size());
        sizeU = static_cast<std::uint32_t>(u.size());
        sizeV = static_cast<std::uint32_t>(v.size());
    }

    ZEL8::MFF::BufferTypes GetBufferType() const override { return ZEL8::MFF::Planar; }
    const std::uint8_t* GetBufferY() const override { return planeY; }
    const std::uint8_t* GetBufferU() const override { return planeU; }
    const std::uint8_t* GetBufferV() const override { return planeV; }
    std::uint32_t GetBufferYSize() const override { return sizeY; }
    std::uint32_t GetBufferUSize() const override { return sizeU; }
    std::uint32_t GetBufferVSize() const override { return sizeV; }
    std::uint32_t GetStrideY() const override { return strideY; }
    std::uint32_t GetStrideU() const override { return strideU; }
    std::uint32_t GetStrideV() const override { return strideV; }
    std::uint32_t GetWidth() const override { return width; }
    std::uint32_t GetHeight() const override { return height; }

    // Public so a test can change dimensions, strides, pointers or sizes apart from the vectors
    // behind them.
    std::uint32_t width, height;
    std::uint32_t strideY = 0, strideU = 0, strideV = 0;
    std::vector<std::uint8_t> y, u, v;
    const std::uint8_t* planeY = nullptr;
    const std::uint8_t* planeU = nullptr;
    const std::uint8_t* planeV = nullptr;
    // These are what the Get...Size calls report, and they can differ from the vectors' sizes
    // until Sync runs.
    std::uint32_t sizeY = 0, sizeU = 0, sizeV = 0;
};

// NV12 in one device block: `height` luma rows, then (height + 1) / 2 rows of
// U, V pairs, all `stride` bytes long. Edit `host`, then Upload().
class Nv12Frame final : public FrameBase<ZEL8::MFF::ICompositeBuffer2> {
public:
    Nv12Frame(int w, int h, int stride) : width(w), height(h), stride(stride) {
        // The block holds h + (h + 1) / 2 rows, so h = 13 gives 20 rows of `stride` bytes. A
        // failed allocation throws; otherwise the zeroed host copy is uploaded.
        host.assign(static_cast<std::size_t>(stride) * (h + (h + 1) / 2), 0);
        if (cudaMalloc(&device, host.size()) != cudaSuccess) throw std::runtime_error("no device memory for a frame");
        bufferSize = static_cast<std::uint32_t>(host.size());
        Upload();
    }
    // Frees the device block. Copying is deleted because two copies would free the same pointer.
    ~Nv12Frame() override { cudaFree(device); }
    Nv12Frame(const Nv12Frame&) = delete;
    Nv12Frame& operator=(const Nv12Frame&) = delete;

    // Copies the whole host block. GetBuffer hands out only the device copy, so edits to `host`
    // are seen only after this call.
    void Upload() {
        if (cudaMemcpy(device, host.data(), host.size(), cudaMemcpyHostToDevice) != cudaSuccess) {
            throw std::runtime_error("frame upload failed");
        }
    }
    std::uint8_t* LumaRow(int row) { return &host[static_cast<std::size_t>(row) * stride]; }
    // Chroma row r starts after all `height` luma rows and holds interleaved U, V pairs.
    std::uint8_t* ChromaRow(int row) { return &host[static_cast<std::size_t>(height + row) * stride]; }

    ZEL8::MFF::BufferTypes GetBufferType() const override { return ZEL8::MFF::Composite; }
    std::uint8_t* GetBuffer() const override { return static_cast<std::uint8_t*>(device); }
    std::uint32_t GetBufferSize() const override { return bufferSize; }
    std::uint32_t GetWidth() const override { return width; }
    std::uint32_t GetHeight() const override { return height; }
    std::uint32_t GetStride() const override { return stride; }

    std::uint32_t width, height, stride;
    std::uint32_t bufferSize;
    std::vector<std::uint8_t> host;
    void* device = nullptr;
};

}  // namespace ConvertTest

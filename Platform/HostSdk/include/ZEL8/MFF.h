// Host multimedia buffers: frames in, blobs and target lists out.
#pragma once

#include "ZEL8/Contract.h"

namespace ZEL8::MFF {

class IMultimediaBuffer : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL83MFF17IMultimediaBufferE";
    virtual timestamp_t GetTimeStamp() const = 0;
    virtual const char* GetName() const = 0;
    virtual BufferTypes GetBufferType() const = 0;
    virtual void Destroy() = 0;
};

class IBlobBuffer : public IMultimediaBuffer {
public:
    static constexpr const char* ContractName = "N4ZEL83MFF11IBlobBufferE";
    virtual uint8_t* GetBuffer() = 0;
    virtual uint32_t GetBufferSize() const = 0;
};

class IBlobFrameFactory : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL83MFF17IBlobFrameFactoryE";
    // A blob of `size` bytes, or null.
    virtual IBlobBuffer* CreateBlobFrame(timestamp_t timestamp, const char* name, uint32_t size) = 0;
};

// NV12 frame in device memory.
class ICompositeBuffer : public IMultimediaBuffer {
public:
    static constexpr const char* ContractName = "N4ZEL83MFF16ICompositeBufferE";
    virtual uint8_t* GetBuffer() const = 0;
    virtual uint32_t GetBufferSize() const = 0;
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
};

class ICompositeBuffer2 : public ICompositeBuffer {
public:
    static constexpr const char* ContractName = "N4ZEL83MFF17ICompositeBuffer2E";
    // Bytes per row, shared by the luma and the chroma plane.
    virtual uint32_t GetStride() const = 0;
};

// Planar YUV frame in host memory.
class IPlanarBuffer : public IMultimediaBuffer {
public:
    static constexpr const char* ContractName = "N4ZEL83MFF13IPlanarBufferE";
    virtual const uint8_t* GetBufferY() const = 0;
    virtual const uint8_t* GetBufferU() const = 0;
    virtual const uint8_t* GetBufferV() const = 0;
    virtual uint32_t GetBufferYSize() const = 0;
    virtual uint32_t GetBufferUSize() const = 0;
    virtual uint32_t GetBufferVSize() const = 0;
    virtual uint32_t GetStrideY() const = 0;
    virtual uint32_t GetStrideU() const = 0;
    virtual uint32_t GetStrideV() const = 0;
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
};

}  // namespace ZEL8::MFF

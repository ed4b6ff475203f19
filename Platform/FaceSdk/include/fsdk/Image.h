#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fsdk/Def.h"
#include "fsdk/Format.h"
#include "fsdk/IArchive.h"
#include "fsdk/Result.h"
#include "fsdk/Types.h"

namespace fsdk {

// A packed image in host memory. Copies share the pixels: memory the image
// allocated (or copied) is freed with the last copy; wrapped caller memory
// stays the caller's and must outlive every copy. Rows are packed without
// padding.
class FSDK_API Image {
public:
    enum class Type { BMP, JPG, PNG, PPM, TIFF, Unknown };

    // Encoder quality for lossy types: JPEG quality 100, 90, 75, 50, 30.
    enum ImageCompression {
        IC_NO_COMPRESSION,
        IC_SMALL_COMPRESSION,
        IC_MEDIUM_COMPRESSION,
        IC_HARD_COMPRESSION,
        IC_BEST_COMPRESSION,
    };

    enum class MemoryResidence { MemoryCPU, MemoryGPU, MemoryNPU };

    enum class Error : uint32_t {
        Ok = 0,
        InvalidWidth,        // "Invalid width"
        InvalidHeight,       // "Invalid height"
        InvalidDataPtr,      // "Invalid data pointer"
        InvalidDataSize,     // "Invalid data size"
        InvalidImage,        // "Invalid image"
        InvalidArchive,      // "Invalid archive"
        InvalidPath,         // "Invalid path"
        InvalidType,         // "Invalid image type"
        InvalidFormat,       // "Invalid image format"
        InvalidMemory,       // "Invalid memory residence"
        InvalidRect,         // "Invalid rectangle"
        InvalidConversion,   // "Invalid format conversion"
        FailedToSave,        // "Failed to save image"
        FailedToLoad,        // "Failed to load image"
        FailedToWrite,       // "Failed to write to archive"
        OutOfMemory,         // "Out of memory"
    };

    Image() noexcept;
    // Allocates width x height pixels (zeroed). Only MemoryCPU is supported;
    // any failure leaves a null image.
    Image(int width, int height, Format format, MemoryResidence residence = MemoryResidence::MemoryCPU,
          int deviceId = 0) noexcept;
    // Over caller pixels: copy true allocates and copies them, false wraps them.
    Image(int width, int height, Format format, const void* data, bool copy = true,
          MemoryResidence residence = MemoryResidence::MemoryCPU, int deviceId = 0) noexcept;
    Image(const Image&) noexcept;
    Image(Image&&) noexcept;
    Image& operator=(const Image&) noexcept;
    Image& operator=(Image&&) noexcept;
    ~Image();

    Result<Error> create(int width, int height, Format format, MemoryResidence residence = MemoryResidence::MemoryCPU,
                         int deviceId = 0) noexcept;
    Result<Error> create(int width, int height, Format format, const void* data, bool copy = true,
                         MemoryResidence residence = MemoryResidence::MemoryCPU, int deviceId = 0) noexcept;
    void reset() noexcept;

    // A copy with pixels of its own.
    Image clone() const noexcept;
    // dest becomes this image in another format (grey <-> colour, channel
    // order, padding).
    Result<Error> convert(Image& dest, Format format) const noexcept;
    // dest becomes a copy of the rect part (clipped to the image must equal rect).
    Result<Error> extract(Image& dest, const Rect& rect) const noexcept;
    // dest becomes this image scaled to width x height (bilinear, area when shrinking).
    Result<Error> resize(Image& dest, int width, int height) const noexcept;

    // Decodes a file or an encoded buffer (JPEG, PNG, BMP, PPM, TIFF) into R8G8B8,
    // or R8 for grey sources.
    Result<Error> load(const char* path) noexcept;
    Result<Error> loadFromMemory(const void* data, size_t size) noexcept;
    // Encodes to a file; the type follows the extension.
    Result<Error> save(const char* path, ImageCompression compression = IC_NO_COMPRESSION) const noexcept;
    // Encodes and hands the whole file to archive->write in one piece; a refused
    // write gives FailedToWrite.
    Result<Error> saveToMemory(Type type, IArchive* archive,
                               ImageCompression compression = IC_NO_COMPRESSION) const noexcept;

    int getWidth() const noexcept { return m_width; }
    int getHeight() const noexcept { return m_height; }
    Size getSize() const noexcept { return {m_width, m_height}; }
    Rect getRect() const noexcept { return {0, 0, m_width, m_height}; }
    Format getFormat() const noexcept { return m_format; }
    MemoryResidence getMemoryResidence() const noexcept { return m_residence; }
    int getDeviceId() const noexcept { return m_deviceId; }

    void* getData() noexcept { return m_data; }
    const void* getData() const noexcept { return m_data; }
    uint8_t* getScanLine(int y) noexcept { return m_data + static_cast<size_t>(y) * getRowSize(); }
    const uint8_t* getScanLine(int y) const noexcept { return m_data + static_cast<size_t>(y) * getRowSize(); }
    size_t getRowSize() const noexcept { return static_cast<size_t>(m_width) * m_format.getByteDepth(); }
    // Byte length of the pixels: width x height x bytes per pixel.
    size_t getDataSize() const noexcept { return getRowSize() * static_cast<size_t>(m_height); }

    // Pixels present, both sides positive, format known.
    bool isValid() const noexcept { return m_data && m_width > 0 && m_height > 0 && m_format.isValid(); }
    bool isNull() const noexcept { return m_data == nullptr; }
    // True when the pixels were allocated by the SDK (not wrapped).
    bool ownsData() const noexcept { return static_cast<bool>(m_owner); }
    bool isSharedWith(const Image& other) const noexcept { return m_data && m_data == other.m_data; }
    // Images sharing these SDK-owned pixels; 0 for wrapped or null images.
    long getRefCount() const noexcept { return m_owner.use_count(); }

private:
    void take(std::shared_ptr<uint8_t> owner, uint8_t* data, int width, int height, Format format,
              MemoryResidence residence, int deviceId) noexcept;

    std::shared_ptr<uint8_t> m_owner;
    uint8_t* m_data = nullptr;
    int m_width = 0;
    int m_height = 0;
    Format m_format;
    MemoryResidence m_residence = MemoryResidence::MemoryCPU;
    int m_deviceId = 0;
};

FSDK_API const char* toString(Image::Error error) noexcept;

}  // namespace fsdk

// The adapter's wrappers of SDK values: images and descriptors handed to the
// plug-in, the archive over caller memory, and the per-frame record that
// travels through the track engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SdkLogger.h"
#include "Types.h"
#include "fsdk/IArchive.h"
#include "fsdk/IDescriptor.h"
#include "fsdk/Image.h"
#include "tsdk/TrackingResult.h"

namespace VAZiridor {

// Descriptor model of the observer's and the searcher's extractors, so blobs
// of both compare.
constexpr int32_t EXTRACTOR_ALG = 59;

// An SDK image handed to the plug-in; shares its pixels by reference count.
class Image : public IImage {
public:
    explicit Image(fsdk::Image img) : buffer(std::move(img)) {}
    ~Image() override = default;

    bool IsValid() const override;
    ZEL8::Size Size() const override;
    uint32_t RawSize() const override;
    const uint8_t* Data() const override;
    // The JPEG at IC_NO_COMPRESSION into at most RawSize() bytes at `to`;
    // false when encoding fails or the file does not fit. Bytes after the
    // JPEG keep what they held.
    bool WriteAsJpeg(uint8_t* to) const override;

    fsdk::Image buffer;
};

// A face descriptor handed to the plug-in. Its creator sets `buffer` before
// handing it out.
class Descriptor : public IDescriptor {
public:
    Descriptor() = default;
    ~Descriptor() override = default;

    // Serialized length with the SDK's default flags (signature included).
    uint32_t Size() const override;
    // Exactly Size() bytes at `to`, never more.
    bool Write(uint8_t* to) const override;

    fsdk::IDescriptorPtr buffer;
};

// An archive over caller memory: writes or reads move exactly the requested
// bytes or, when fewer are left, nothing. The memory stays the caller's.
class Serializer : public fsdk::IArchive {
public:
    Serializer(uint8_t* to, size_t size) : m_data(to), m_size(size), m_writable(true) {}
    // Read-only: writes are refused.
    Serializer(const uint8_t* from, size_t size)
        : m_data(const_cast<uint8_t*>(from)), m_size(size), m_writable(false) {}
    ~Serializer() override = default;

    bool write(const void* from, size_t size) override;
    bool read(void* to, size_t size) override;

    // Bytes left between the position and the end.
    size_t Left() const { return m_size; }

private:
    uint8_t* m_data;  // next byte to write or read
    size_t m_size;    // bytes left up to the end of the caller's memory
    const bool m_writable;
};

// Carries a pushed frame's host time stamp through the track engine; the
// stream owns it from the push on and releases it.
class AdditionalFrameData : public tsdk::AdditionalFrameData {
public:
    explicit AdditionalFrameData(ZEL8::timestamp_t ts_) : ts(ts_) {}
    ~AdditionalFrameData() override = default;

    ZEL8::timestamp_t ts;
};

}  // namespace VAZiridor

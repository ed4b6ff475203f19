#include "Descriptor.h"

#include <cstring>

#include <libdeflate.h>

#include "fsdk/IFaceEngine.h"

namespace fsdk::detail {
namespace {

constexpr char kMagic[4] = {'F', 'S', 'D', 'D'};

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// CRC-32 (IEEE, reflected; the same as zlib's and Boost's crc_32_type).
// libdeflate's runs on the CPU's carry-less multiply: a blob is checked per
// comparison, so this is a large part of one.
uint32_t checksum(const uint8_t* data, size_t size) {
    return libdeflate_crc32(0, data, size);
}

// Blobs up to this size are read on the stack: a descriptor is loaded per
// comparison, so its load allocates nothing but the values.
constexpr size_t kStackBlob = 4 + 8 + kDescriptorLength * 4 + 4;

static_assert(sizeof(float) == 4, "descriptor values are 32-bit floats");

}  // namespace

void Descriptor::getSize(Sizer& sizer, uint32_t flags) const noexcept {
    // Header (magic, version, count) and checksum with the signature; version
    // and count without.
    const size_t values = static_cast<size_t>(m_length) * sizeof(float);
    sizer << ((flags & NoSignature) ? 8 + values : 4 + 8 + values + 4);
}

Result<ISerializableObject::Error> Descriptor::save(IArchive* archive, uint32_t flags) const noexcept {
    if (!archive)
        return Error::InputArchive;
    try {
        std::vector<uint8_t> bytes;
        const bool signature = !(flags & NoSignature);
        if (signature)
            bytes.insert(bytes.end(), kMagic, kMagic + 4);
        putU32(bytes, m_version);
        putU32(bytes, m_length);
        for (uint32_t i = 0; i < m_length; ++i) {
            uint32_t bits = 0;
            const float v = i < m_values.size() ? m_values[i] : 0.f;
            std::memcpy(&bits, &v, 4);
            putU32(bytes, bits);
        }
        if (signature)
            putU32(bytes, checksum(bytes.data(), bytes.size()));
        archive->setSizeHint(bytes.size());
        return archive->write(bytes.data(), bytes.size()) ? Error::Ok : Error::ArchiveWrite;
    } catch (...) {
        return Error::ArchiveWrite;
    }
}

Result<ISerializableObject::Error> Descriptor::load(IArchive* archive, uint32_t flags) noexcept {
    if (!archive)
        return Error::InputArchive;
    try {
        const bool signature = !(flags & NoSignature);
        const size_t header = signature ? 12 : 8;
        uint8_t head[12];
        if (!archive->read(head, header))
            return Error::ArchiveRead;
        size_t pos = 0;
        if (signature) {
            if (std::memcmp(head, kMagic, 4) != 0)
                return Error::Signature;
            pos = 4;
        }
        const uint32_t version = getU32(head + pos);
        const uint32_t count = getU32(head + pos + 4);
        if (version != m_version)
            return Error::Signature;
        if (count != m_length)
            return Error::Size;
        // The whole blob in one buffer, as the checksum covers the header too.
        const size_t total = header + static_cast<size_t>(count) * 4 + (signature ? 4 : 0);
        uint8_t onStack[kStackBlob];
        std::vector<uint8_t> onHeap;
        uint8_t* bytes = onStack;
        if (total > sizeof(onStack)) {
            onHeap.resize(total);
            bytes = onHeap.data();
        }
        std::memcpy(bytes, head, header);
        if (!archive->read(bytes + header, total - header))
            return Error::ArchiveRead;
        if (signature) {
            const size_t body = total - 4;
            if (checksum(bytes, body) != getU32(bytes + body))
                return Error::Signature;
        }
        m_values.resize(count);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // The blob's byte order is the machine's: one copy.
        std::memcpy(m_values.data(), bytes + header, static_cast<size_t>(count) * 4);
#else
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t bits = getU32(bytes + header + 4 * i);
            std::memcpy(&m_values[i], &bits, 4);
        }
#endif
        return Error::Ok;
    } catch (...) {
        return Error::ArchiveRead;
    }
}

bool Descriptor::getDescriptor(float* values, uint32_t count) const noexcept {
    if (!values || count != m_values.size() || m_values.empty())
        return false;
    std::memcpy(values, m_values.data(), count * sizeof(float));
    return true;
}

bool Descriptor::setDescriptor(const float* values, uint32_t count) noexcept {
    if (!values || count != m_length)
        return false;
    try {
        m_values.assign(values, values + count);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace fsdk::detail

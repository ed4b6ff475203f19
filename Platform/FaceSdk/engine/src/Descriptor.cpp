#include "Descriptor.h"

#include <cstring>

#include <boost/crc.hpp>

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

uint32_t crc32(const uint8_t* data, size_t size) {
    boost::crc_32_type crc;
    crc.process_bytes(data, size);
    return crc.checksum();
}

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
            putU32(bytes, crc32(bytes.data(), bytes.size()));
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
        std::vector<uint8_t> bytes(signature ? 12 : 8);
        if (!archive->read(bytes.data(), bytes.size()))
            return Error::ArchiveRead;
        size_t pos = 0;
        if (signature) {
            if (std::memcmp(bytes.data(), kMagic, 4) != 0)
                return Error::Signature;
            pos = 4;
        }
        const uint32_t version = getU32(bytes.data() + pos);
        const uint32_t count = getU32(bytes.data() + pos + 4);
        if (version != m_version)
            return Error::Signature;
        if (count != m_length)
            return Error::Size;
        const size_t header = bytes.size();
        bytes.resize(header + static_cast<size_t>(count) * 4 + (signature ? 4 : 0));
        if (!archive->read(bytes.data() + header, bytes.size() - header))
            return Error::ArchiveRead;
        if (signature) {
            const size_t body = bytes.size() - 4;
            if (crc32(bytes.data(), body) != getU32(bytes.data() + body))
                return Error::Signature;
        }
        std::vector<float> values(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t bits = getU32(bytes.data() + header + 4 * i);
            std::memcpy(&values[i], &bits, 4);
        }
        m_values = std::move(values);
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

/*
 * Implements the accessors and serialization of the SDK image and descriptor wrappers, and the
 * archive over caller memory. WriteAsJpeg and Descriptor::Write both send SDK output through a
 * Serializer bounded by RawSize() or Size(), so output longer than that bound makes the save fail
 * instead of writing past the caller's buffer.
 */
#include "TypesImpl.h"

#include <cstring>

#include "fsdk/Sizer.h"

namespace VAZiridor {

bool Image::IsValid() const {
    return buffer.getData() != nullptr && buffer.getHeight() > 0 && buffer.getWidth() > 0 &&
           buffer.getFormat() != fsdk::Format::Unknown;
}

ZEL8::Size Image::Size() const {
    ZEL8::Size size;
    size.width = buffer.getWidth();
    size.height = buffer.getHeight();
    return size;
}

uint32_t Image::RawSize() const { return static_cast<uint32_t>(buffer.getDataSize()); }

const uint8_t* Image::Data() const { return static_cast<const uint8_t*>(buffer.getData()); }

bool Image::WriteAsJpeg(uint8_t* to) const {
    // The bound is the raw pixel buffer's size, so a JPEG that comes out larger than the pixels
    // themselves makes the save report failure.
    Serializer archive(to, RawSize());
    return buffer.saveToMemory(fsdk::Image::Type::JPG, &archive, fsdk::Image::IC_NO_COMPRESSION).isOk();
}

uint32_t Descriptor::Size() const {
    fsdk::Sizer sizer;
    // Size and Write use the same Default flags, so the byte count matches what save will write.
    buffer->getSize(sizer, fsdk::ISerializableObject::Default);
    return static_cast<uint32_t>(sizer.getBytes());
}

bool Descriptor::Write(uint8_t* to) const {
    Serializer archive(to, Size());
    return buffer->save(&archive, fsdk::ISerializableObject::Default).isOk();
}

bool Serializer::write(const void* from, size_t size) {
    // On a read-only archive a zero-byte write still succeeds; any other write there is refused.
    if (m_size < size || (!m_writable && size != 0)) {
        return false;
    }
    if (size != 0) {
        std::memcpy(m_data, from, size);
        m_data += size;
        m_size -= size;
    }
    return true;
}

bool Serializer::read(void* to, size_t size) {
    if (m_size < size) {
        return false;
    }
    if (size != 0) {
        std::memcpy(to, m_data, size);
        m_data += size;
        m_size -= size;
    }
    return true;
}

}  // namespace VAZiridor

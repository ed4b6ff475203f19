#pragma once

#include <cstddef>

#include "fsdk/IArchive.h"

namespace fsdk {

// An archive that only counts the bytes written to it: the serialized size of
// an object.
class Sizer final : public IArchive {
public:
    Sizer() noexcept = default;

    bool write(const void*, size_t size) override {
        m_bytes += size;
        return true;
    }
    bool read(void*, size_t) override { return false; }

    Sizer& operator<<(size_t bytes) noexcept {
        m_bytes += bytes;
        return *this;
    }
    size_t getBytes() const noexcept { return m_bytes; }
    operator size_t() const noexcept { return m_bytes; }
    void reset() noexcept { m_bytes = 0; }

private:
    size_t m_bytes = 0;
};

}  // namespace fsdk

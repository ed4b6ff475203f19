#pragma once

#include <cstddef>

namespace fsdk {

// Byte sink and source for serialization and encoding. write and read move
// exactly size bytes or fail without moving any.
struct IArchive {
    virtual bool write(const void* data, size_t size) = 0;
    virtual bool read(void* data, size_t size) = 0;
    // Total bytes about to be written; archives may reserve. Default: ignored.
    virtual void setSizeHint(size_t /*hint*/) {}
    virtual ~IArchive() = default;
};

}  // namespace fsdk

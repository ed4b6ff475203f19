#pragma once

#include <cstdint>

#include "fsdk/Def.h"
#include "fsdk/IArchive.h"
#include "fsdk/IRefCounted.h"
#include "fsdk/Result.h"
#include "fsdk/Sizer.h"

namespace fsdk {

// An object that saves itself to and loads itself from an archive.
struct ISerializableObject : IRefCounted {
    enum Flags : uint32_t {
        Default = 0,      // with signature: magic, model version, checksum
        NoSignature = 1,  // raw values only, no integrity check
    };

    enum class Error : uint32_t {
        Ok = 0,
        Size,          // "Size error"
        Signature,     // "Signature error"
        ArchiveRead,   // "Error during archive reading"
        InputArchive,  // "Input archive is nullptr"
        ArchiveWrite,  // "Error during archive writing"
    };

    // Adds to sizer the bytes save() writes with the same flags.
    virtual void getSize(Sizer& sizer, uint32_t flags = Default) const noexcept = 0;
    virtual Result<Error> load(IArchive* archive, uint32_t flags = Default) noexcept = 0;
    virtual Result<Error> save(IArchive* archive, uint32_t flags = Default) const noexcept = 0;
};

// "Ok", the texts above, or "Unknown error".
FSDK_API const char* toString(ISerializableObject::Error error) noexcept;

}  // namespace fsdk

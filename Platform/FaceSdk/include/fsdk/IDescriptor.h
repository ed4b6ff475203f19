#pragma once

#include <cstdint>

#include "fsdk/FSDKError.h"
#include "fsdk/ISerializableObject.h"
#include "fsdk/Image.h"
#include "fsdk/Ref.h"
#include "fsdk/Result.h"

namespace fsdk {

// Face descriptor: a vector of floats from one descriptor model; two
// descriptors of one model compare by Euclidean distance.
//
// Serialized form, little-endian:
//   Default:     "FSDD" | u32 model version | u32 value count | count x f32 | u32 CRC-32
//                (CRC over everything before it)
//   NoSignature: u32 model version | u32 value count | count x f32
// load() refuses a read past the archive (ArchiveRead), a wrong magic,
// checksum or model version (Signature), and a count other than the model's
// (Size). A refused load leaves the descriptor unchanged.
// Filling a descriptor (extraction, load, setDescriptor) needs one thread at
// a time; reading it from several threads afterwards is safe.
struct IDescriptor : ISerializableObject {
    virtual uint32_t getModelVersion() const noexcept = 0;
    // Number of values (0 while nothing was extracted or loaded).
    virtual uint32_t getDescriptorLength() const noexcept = 0;
    // Copies the values; false when count differs from getDescriptorLength().
    virtual bool getDescriptor(float* values, uint32_t count) const noexcept = 0;
    // Sets the values; false when count is not the model's length.
    virtual bool setDescriptor(const float* values, uint32_t count) noexcept = 0;
};
using IDescriptorPtr = Ref<IDescriptor>;

// Computes descriptors of aligned faces (warps of IWarper). Thread-safe.
struct IDescriptorExtractor : IRefCounted {
    // Fills descriptor from the warp; the value is the descriptor's norm before
    // it was stored (unused by most callers).
    virtual ResultValue<FSDKError, float> extractFromWarpedImage(const Image& warp,
                                                                 IDescriptor* descriptor) const noexcept = 0;
    virtual uint32_t getModelVersion() const noexcept = 0;
};
using IDescriptorExtractorPtr = Ref<IDescriptorExtractor>;

struct MatchingResult {
    float distance = 0.f;    // Euclidean distance of the two descriptors
    float similarity = 0.f;  // in [0, 1]: about 0.9 and above for one person, below 0.5 for different people
};

struct IDescriptorMatcher : IRefCounted {
    // InvalidDescriptor for a null or empty descriptor, IncompatibleDescriptors
    // for descriptors of different models.
    virtual ResultValue<FSDKError, MatchingResult> match(const IDescriptor* first,
                                                         const IDescriptor* second) const noexcept = 0;
    virtual uint32_t getModelVersion() const noexcept = 0;
};
using IDescriptorMatcherPtr = Ref<IDescriptorMatcher>;

}  // namespace fsdk

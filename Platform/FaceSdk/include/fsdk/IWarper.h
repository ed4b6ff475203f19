#pragma once

#include "fsdk/FSDKError.h"
#include "fsdk/IRefCounted.h"
#include "fsdk/Image.h"
#include "fsdk/Ref.h"
#include "fsdk/Result.h"
#include "fsdk/Types.h"

namespace fsdk {

// Aligns a face: a similarity transformation that takes the five landmarks
// onto a fixed template, and the warp of the image by it into a square
// R8G8B8 image of getWarpSize() pixels (eyes level, face centred). The
// estimators and the extractor take such warps. Thread-safe.
struct IWarper : IRefCounted {
    // isValid false when the landmarks are degenerate (e.g. all zero or
    // eyes on one point) or lie far outside the detection.
    virtual Transformation createTransformation(const Detection& detection,
                                                const Landmarks5& landmarks) const noexcept = 0;
    virtual Result<FSDKError> warp(const Image& image, const Transformation& transformation,
                                   Image& transformedImage) const noexcept = 0;
    virtual Result<FSDKError> warp(const Landmarks5& landmarks, const Transformation& transformation,
                                   Landmarks5& transformedLandmarks) const noexcept = 0;
    virtual Result<FSDKError> warp(const Landmarks68& landmarks, const Transformation& transformation,
                                   Landmarks68& transformedLandmarks) const noexcept = 0;
    // Side of the square warp in pixels.
    virtual int getWarpSize() const noexcept = 0;
};

using IWarperPtr = Ref<IWarper>;

}  // namespace fsdk

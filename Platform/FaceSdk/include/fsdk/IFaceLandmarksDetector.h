#pragma once

#include "fsdk/FSDKError.h"
#include "fsdk/IRefCounted.h"
#include "fsdk/Image.h"
#include "fsdk/Ref.h"
#include "fsdk/Result.h"
#include "fsdk/Span.h"
#include "fsdk/Types.h"

namespace fsdk {

// Face landmarks of detected faces, in pixels of the image given. Spans of
// detections and landmarks must have equal sizes. Thread-safe.
struct IFaceLandmarksDetector : IRefCounted {
    virtual Result<FSDKError> detectLandmarks5(const Image& image, Span<const Detection> detections,
                                               Span<Landmarks5> landmarks) const noexcept = 0;
    virtual Result<FSDKError> detectLandmarks68(const Image& image, Span<const Detection> detections,
                                                Span<Landmarks68> landmarks) const noexcept = 0;
};

using IFaceLandmarksDetectorPtr = Ref<IFaceLandmarksDetector>;

// The five points of a 68-point set.
FSDK_API Landmarks5 toLandmarks5(const Landmarks68& landmarks) noexcept;

}  // namespace fsdk

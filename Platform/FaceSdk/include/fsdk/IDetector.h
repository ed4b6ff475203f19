#pragma once

#include <cstdint>
#include <vector>

#include "fsdk/FSDKError.h"
#include "fsdk/Face.h"
#include "fsdk/IRefCounted.h"
#include "fsdk/Image.h"
#include "fsdk/Ref.h"
#include "fsdk/Result.h"
#include "fsdk/Types.h"

namespace fsdk {

// Which face detector a face engine creates. FACE_DET_DEFAULT follows the
// "defaultDetectorType" setting of the "system" section.
enum ObjectDetectorClassType : int32_t {
    FACE_DET_DEFAULT = 0,
    FACE_DET_V1 = 1,  // "FaceDetV1": one pass over the whole image
    FACE_DET_V2 = 2,  // "FaceDetV2": plus tiles (up to 2x2) for faces too small for one pass
    FACE_DET_V3 = 3,  // "FaceDetV3": plus tiles (up to 4x4)
};

// Camera kind; only visible light is supported.
enum class SensorType : int32_t { Visible = 0, NIR = 1 };

// What a detection fills in besides the box (bit flags).
enum FaceDetectionType : uint32_t {
    DT_BBOX = 0,
    DT_LANDMARKS5 = 1 << 0,
    DT_LANDMARKS68 = 1 << 1,
    DT_ALL = 0xffff,
};

// Face detector. Faces smaller than the detector's "minFaceSize" (pixels of
// the image given) are not reported. Thread-safe.
struct IDetector : IRefCounted {
    // The most prominent face (the largest box) in rect of image; Ok with an
    // invalid Face when there is none.
    // InvalidImage for an image without pixels, InvalidRect for a rect outside it.
    virtual ResultValue<FSDKError, Face> detectOne(const Image& image, const Rect& rect,
                                                   uint32_t type = DT_BBOX) noexcept = 0;
    // Up to maxCount faces in rect of image, best first.
    virtual Result<FSDKError> detect(const Image& image, const Rect& rect, uint32_t maxCount, uint32_t type,
                                     std::vector<Face>& faces) noexcept = 0;
    // Looks again around a known face (for trackers): the face in the
    // neighbourhood of detection that overlaps it most; Ok with an invalid
    // Face when it is gone.
    virtual ResultValue<FSDKError, Face> redetectOne(const Image& image, const Detection& detection,
                                                     uint32_t type = DT_BBOX) noexcept = 0;
};

using IDetectorPtr = Ref<IDetector>;

}  // namespace fsdk

#pragma once

#include <memory>

#include <facenets/BlazeFace.h>
#include <facenets/Landmarks68.h>

#include "Context.h"
#include "NetPool.h"
#include "fsdk/IDetector.h"
#include "fsdk/RefCountedImpl.h"

namespace fsdk::detail {

// BlazeFace over the whole search rectangle, plus, for the tiled detector
// types, over overlapping tiles when the smallest wanted face is too small
// for one pass; landmarks from the 68-point net when asked for.
class FaceDetector final : public RefCountedImpl<IDetector> {
public:
    // Throws when a model cannot be loaded.
    FaceDetector(const EngineConfig& config, ObjectDetectorClassType type, const Placement& placement);

    ResultValue<FSDKError, Face> detectOne(const Image& image, const Rect& rect, uint32_t type) noexcept override;
    Result<FSDKError> detect(const Image& image, const Rect& rect, uint32_t maxCount, uint32_t type,
                             std::vector<Face>& faces) noexcept override;
    ResultValue<FSDKError, Face> redetectOne(const Image& image, const Detection& detection,
                                             uint32_t type) noexcept override;

    // The tiles of a search rectangle (the whole rectangle first).
    static std::vector<Rect> searchWindows(const Rect& area, int minFaceSize, int maxTiles);

private:
    Result<FSDKError> run(const Image& image, const Rect& area, bool tiles, uint32_t type, std::vector<Face>& faces);

    const ObjectDetectorClassType m_type;
    const DetectorSettings m_settings;
    const std::shared_ptr<Logger> m_logger;
    NetPool<facenets::BlazeFace> m_blaze;
    NetPool<facenets::Landmarks68> m_landmarks;
};

// Fraction of the longer side of a searched area that the smallest face
// found by one BlazeFace pass spans.
constexpr float kSinglePassFaceFraction = 0.07f;
// Score a box found in a tile needs at least.
constexpr float kTileScoreThreshold = 0.75f;
// Largest distance, in face sizes, between BlazeFace's eyes and the eyes of
// the landmarks net for a box to count as a face.
constexpr float kEyeAgreement = 0.2f;
// Boxes scoring at least this are faces without that check (false faces
// seen on the sample photos scored 0.57 to 0.71, faces mostly above 0.84).
constexpr float kSureScore = 0.8f;

}  // namespace fsdk::detail

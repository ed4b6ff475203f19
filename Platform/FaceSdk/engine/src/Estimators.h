#pragma once

#include <memory>

#include <facenets/AgeGenderNet.h>
#include <facenets/ExpressionNet.h>
#include <facenets/FaceDescriptorNet.h>
#include <facenets/Landmarks68.h>

#include "Context.h"
#include "NetPool.h"
#include "fsdk/IDescriptor.h"
#include "fsdk/IEstimators.h"
#include "fsdk/IFaceLandmarksDetector.h"
#include "fsdk/IWarper.h"
#include "fsdk/RefCountedImpl.h"

namespace fsdk::detail {

// The face box inside a warp of side `side`: the template's face square,
// without the margin the warp keeps around it.
FloatRect warpFaceBox(int side);

// A face box the nets can crop: finite, positive, overlapping the image and
// at most four times its larger side (larger boxes would make huge crops).
bool plausibleBox(const FloatRect& box, const Image& image);

class LandmarksDetector final : public RefCountedImpl<IFaceLandmarksDetector> {
public:
    LandmarksDetector(const EngineConfig& config, const Placement& placement);
    Result<FSDKError> detectLandmarks5(const Image& image, Span<const Detection> detections,
                                       Span<Landmarks5> landmarks) const noexcept override;
    Result<FSDKError> detectLandmarks68(const Image& image, Span<const Detection> detections,
                                        Span<Landmarks68> landmarks) const noexcept override;

private:
    const std::shared_ptr<Logger> m_logger;
    mutable NetPool<facenets::Landmarks68> m_net;
};

class Warper final : public RefCountedImpl<IWarper> {
public:
    explicit Warper(const EngineConfig& config) : m_size(config.warpSize) {}
    Transformation createTransformation(const Detection& detection,
                                        const Landmarks5& landmarks) const noexcept override;
    Result<FSDKError> warp(const Image& image, const Transformation& transformation,
                           Image& transformedImage) const noexcept override;
    Result<FSDKError> warp(const Landmarks5& landmarks, const Transformation& transformation,
                           Landmarks5& transformedLandmarks) const noexcept override;
    Result<FSDKError> warp(const Landmarks68& landmarks, const Transformation& transformation,
                           Landmarks68& transformedLandmarks) const noexcept override;
    int getWarpSize() const noexcept override { return m_size; }

private:
    const int m_size;
};

// Sharpness (variance of the Laplacian), exposure and contrast of the face's
// central part; no net.
class AGSEstimator final : public RefCountedImpl<IAGSEstimator> {
public:
    ResultValue<FSDKError, float> estimate(const Image& image, const Detection& detection) const noexcept override;
};

// solvePnP of six of the 68 landmarks against a generic head.
class HeadPoseEstimator final : public RefCountedImpl<IHeadPoseEstimator> {
public:
    HeadPoseEstimator(const EngineConfig& config, const Placement& placement);
    Result<FSDKError> estimate(const Image& image, const Detection& detection,
                               HeadPoseEstimation& out) const noexcept override;
    Result<FSDKError> estimate(const Landmarks68& landmarks, HeadPoseEstimation& out) const noexcept override;

private:
    const std::shared_ptr<Logger> m_logger;
    mutable NetPool<facenets::Landmarks68> m_net;
};

class AttributeEstimator final : public RefCountedImpl<IAttributeEstimator> {
public:
    AttributeEstimator(const EngineConfig& config, const Placement& placement);
    Result<FSDKError> estimate(const Image& warp, uint32_t request, EstimationResult& out) const noexcept override;

private:
    const std::shared_ptr<Logger> m_logger;
    mutable NetPool<facenets::AgeGenderNet> m_net;
};

class EmotionsEstimator final : public RefCountedImpl<IEmotionsEstimator> {
public:
    EmotionsEstimator(const EngineConfig& config, const Placement& placement);
    Result<FSDKError> estimate(const Image& warp, EmotionsEstimation& out) const noexcept override;

private:
    const std::shared_ptr<Logger> m_logger;
    mutable NetPool<facenets::ExpressionNet> m_net;
};

// The lips' parting line, and the colour of mouth, chin and nose regions of
// a warp against the skin between the eyes; no net.
class MedicalMaskEstimator final : public RefCountedImpl<IMedicalMaskEstimator> {
public:
    Result<FSDKError> estimate(const Image& warp, MedicalMaskEstimation& out) const noexcept override;
    Result<FSDKError> estimate(const Image& warp, MedicalMaskEstimationExtended& out) const noexcept override;
};

class DescriptorExtractor final : public RefCountedImpl<IDescriptorExtractor> {
public:
    DescriptorExtractor(const EngineConfig& config, uint32_t modelVersion, const Placement& placement);
    ResultValue<FSDKError, float> extractFromWarpedImage(const Image& warp,
                                                         IDescriptor* descriptor) const noexcept override;
    uint32_t getModelVersion() const noexcept override { return m_version; }

private:
    const uint32_t m_version;
    const std::shared_ptr<Logger> m_logger;
    mutable NetPool<facenets::FaceDescriptorNet> m_net;
};

class DescriptorMatcher final : public RefCountedImpl<IDescriptorMatcher> {
public:
    explicit DescriptorMatcher(uint32_t modelVersion) : m_version(modelVersion) {}
    ResultValue<FSDKError, MatchingResult> match(const IDescriptor* first,
                                                 const IDescriptor* second) const noexcept override;
    uint32_t getModelVersion() const noexcept override { return m_version; }

    // Similarity of a distance: 1 at 0, 0.5 at the same-person threshold.
    static float similarityOf(float distance) noexcept;

private:
    const uint32_t m_version;
};

}  // namespace fsdk::detail

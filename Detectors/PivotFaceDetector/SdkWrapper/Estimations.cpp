// The observer's per-face estimations: a warp cut from a frame image, and
// quality, head pose, attributes, descriptor and medical mask of that warp.
// A failure of the SDK is logged once and answered with a neutral value.
#include <cmath>
#include <memory>

#include "Engines.h"
#include "Observer.h"
#include "ObserverLog.h"
#include "TypesImpl.h"

namespace VAZiridor {

namespace {

// The downcast is unchecked, so callers must pass images that were built as Image, such as the
// ones GetWarp returns.
const fsdk::Image& SdkImage(const IImage* image) { return static_cast<const Image*>(image)->buffer; }

// The whole warp as the face's box.
fsdk::Detection WholeImage(const fsdk::Image& warp) {
    // This box covers the whole warp with a score of 1, for estimators that need a detection
    // alongside the image.
    const int32_t w = warp.getWidth();
    const int32_t h = warp.getHeight();
    return fsdk::Detection(fsdk::FloatRect(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)), w, h, 1.0f);
}

// Finite and inside int32 once truncated toward zero.
bool FitsInt32(float angle) {
    // The bounds are exclusive one past each int32 limit. For example, -2147483648.9 truncates to
    // INT32_MIN and is accepted, while 2147483648.0 is rejected. Widening float to double is
    // exact.
    const double value = angle;
    return std::isfinite(value) && value > -2147483649.0 && value < 2147483648.0;
}

}  // namespace

ZEL8::Analytics::EGender ToZelGender(const fsdk::IAttributeEstimator::EstimationResult& result) {
    // The comparison is strict, so a value of exactly 0.5 maps to female.
    if (!result.gender.valid()) {
        return ZEL8::Analytics::EUnknownGender;
    }
    return result.gender.value() > 0.5f ? ZEL8::Analytics::EMale : ZEL8::Analytics::EFemale;
}

ZEL8::Analytics::EEmotions ToZelEmotions(const fsdk::EmotionsEstimation& emotions) {
    // The default branch covers any emotion value that is not listed here.
    switch (emotions.getPredominantEmotion()) {
    case fsdk::EmotionsEstimation::Anger:
        return ZEL8::Analytics::EAnger;
    case fsdk::EmotionsEstimation::Disgust:
        return ZEL8::Analytics::EDisgust;
    case fsdk::EmotionsEstimation::Fear:
        return ZEL8::Analytics::EFear;
    case fsdk::EmotionsEstimation::Happiness:
        return ZEL8::Analytics::EHappiness;
    case fsdk::EmotionsEstimation::Sadness:
        return ZEL8::Analytics::ESadness;
    case fsdk::EmotionsEstimation::Surprise:
        return ZEL8::Analytics::ESurprise;
    case fsdk::EmotionsEstimation::Neutral:
        return ZEL8::Analytics::ENeutral;
    default:
        return ZEL8::Analytics::EUnknownEmotions;
    }
}

std::unique_ptr<IImage> Observer::GetWarp(const IImage* image, const Tracklet& tracklet) {
    const fsdk::Image& frame = SdkImage(image);
    const Engines::Estimators& est = *m_engines->estimators;
    // The box is the tracklet's position on the ROI, bounded by the frame's size, with the
    // tracklet's last detection score.
    const fsdk::Detection detection(ToSdkRect(tracklet.posOnRoi), frame.getWidth(), frame.getHeight(),
                                    tracklet.lastDetectionScore);
    fsdk::Landmarks5 landmarks{};
    // One detection goes in and one set of five landmarks comes out, both passed as spans of
    // length 1.
    const auto found = est.landmarks->detectLandmarks5(frame, fsdk::Span<const fsdk::Detection>(&detection, 1),
                                                       fsdk::Span<fsdk::Landmarks5>(&landmarks, 1));
    if (found.isError()) {
        OBSERVER_LOG_ERROR(m_config.logger, "GetWarp", "Failed to get landmarks.");
        return nullptr;
    }
    const fsdk::Transformation transformation = est.warper->createTransformation(detection, landmarks);
    if (!transformation.isValid) {
        OBSERVER_LOG_ERROR(m_config.logger, "GetWarp", "Failed to get transformation.");
        return nullptr;
    }
    fsdk::Image warp;
    // The warper fills `warp`, which is then moved into the returned Image with no copy.
    const auto warped = est.warper->warp(frame, transformation, warp);
    if (warped.isError()) {
        OBSERVER_LOG_ERROR(m_config.logger, "GetWarp", "Failed to get warped image. What: {}", warped.what());
        return nullptr;
    }
    return std::make_unique<Image>(std::move(warp));
}

float Observer::GetImageQuality(const IImage* warp) {
    const fsdk::Image& image = SdkImage(warp);
    // This relies on WholeImage, so the estimate treats the entire warp as the face.
    const auto quality = m_engines->estimators->quality->estimate(image, WholeImage(image));
    if (quality.isError()) {
        OBSERVER_LOG_ERROR(m_config.logger, "GetImageQuality", "Failed to get image quality. What: {}",
                           quality.what());
        return 0.0f;
    }
    return quality.getValue();
}

HeadPose Observer::GetHeadPose(const IImage* warp) {
    const fsdk::Image& image = SdkImage(warp);
    fsdk::HeadPoseEstimation angles;
    const auto estimated = m_engines->estimators->headPose->estimate(image, WholeImage(image), angles);
    if (estimated.isError()) {
        OBSERVER_LOG_ERROR(m_config.logger, "GetHeadPose", "Failed to estimate head pose. What: {}",
                           estimated.what());
        return HeadPose{false, 0, 0, 0};
    }
    // An angle that is not a number or does not fit int32 is no pose at all
    // (converting it would be undefined).
    if (!FitsInt32(angles.pitch) || !FitsInt32(angles.yaw) || !FitsInt32(angles.roll)) {
        OBSERVER_LOG_ERROR(m_config.logger, "GetHeadPose", "Failed to estimate head pose. What: {}",
                           "angles out of range");
        return HeadPose{false, 0, 0, 0};
    }
    // Truncated toward zero, not rounded.
    return HeadPose{true, static_cast<int32_t>(angles.pitch), static_cast<int32_t>(angles.yaw),
                    static_cast<int32_t>(angles.roll)};
}

FaceAttributes Observer::GetFaceAttributes(const IImage* warp) {
    const fsdk::Image& image = SdkImage(warp);
    const Engines::Estimators& est = *m_engines->estimators;
    // A failed estimate reports age 0, while a successful one with an invalid age reports -1
    // below.
    const FaceAttributes failed{0, ZEL8::Analytics::EUnknownGender, ZEL8::Analytics::EUnknownEmotions};

    fsdk::IAttributeEstimator::EstimationResult attributes;
    const auto estimated = est.attributes->estimate(image, fsdk::IAttributeEstimator::estimateAll, attributes);
    if (estimated.isError()) {
        OBSERVER_LOG_ERROR(m_config.logger, "GetFaceAttributes", "Failed to detect face attributes. What: {}",
                           estimated.what());
        return failed;
    }
    fsdk::EmotionsEstimation emotions;
    // If the emotions estimate fails, the attributes already estimated are discarded as well.
    const auto felt = est.emotions->estimate(image, emotions);
    if (felt.isError()) {
        OBSERVER_LOG_ERROR(m_config.logger, "GetFaceAttributes",
                           "Failed to do a detection of face emotions. What: {}", felt.what());
        return failed;
    }
    FaceAttributes result;
    // Halves away from zero.
    result.age = attributes.age.valid() ? static_cast<int32_t>(std::lround(attributes.age.value())) : -1;
    result.gender = ToZelGender(attributes);
    result.emotions = ToZelEmotions(emotions);
    return result;
}

std::unique_ptr<IDescriptor> Observer::GetDescriptor(const IImage* warp) {
    auto created = m_engines->faceEngine->createDescriptor(0);
    if (created.isError()) {
        OBSERVER_LOG_ERROR(m_config.logger, "GetDescriptor", "Failed to create descriptor instance. What: {}",
                           created.what());
        return nullptr;
    }
    fsdk::IDescriptorPtr descriptor = std::move(created.getValue());
    if (!descriptor) {
        OBSERVER_LOG_ERROR(m_config.logger, "GetDescriptor", "Failed to create descriptor instance.");
        return nullptr;
    }
    const auto extracted =
        m_engines->estimators->extractor->extractFromWarpedImage(SdkImage(warp), descriptor.get());
    if (extracted.isError()) {
        OBSERVER_LOG_ERROR(m_config.logger, "GetDescriptor", "Failed to extract descriptor. What: {}",
                           extracted.what());
        return nullptr;
    }
    auto result = std::make_unique<Descriptor>();
    // The SDK descriptor is moved into the wrapper, which then holds the only reference taken
    // here.
    result->buffer = std::move(descriptor);
    return result;
}

ZEL8::Analytics::EFaceMaskType Observer::GetMedicalMask(const IImage* warp) {
    fsdk::MedicalMaskEstimationExtended mask;
    const auto estimated = m_engines->estimators->medicalMask->estimate(SdkImage(warp), mask);
    if (estimated.isError()) {
        OBSERVER_LOG_ERROR(m_config.logger, "GetMedicalMask", "Failed to do a detection of medical mask. What: {}",
                           estimated.what());
        return ZEL8::Analytics::EUnclassified;
    }
    // Any result outside the four listed cases maps to unclassified, the same answer given when
    // the estimate fails.
    switch (mask.result) {
    case fsdk::MedicalMaskExtended::Mask:
        return ZEL8::Analytics::ELowerMask;
    case fsdk::MedicalMaskExtended::NoMask:
        return ZEL8::Analytics::ENoMask;
    case fsdk::MedicalMaskExtended::MaskNotInPlace:
        return ZEL8::Analytics::ELowerMaskNotInPlace;
    case fsdk::MedicalMaskExtended::OccludedFace:
        return ZEL8::Analytics::EFullMask;
    default:
        return ZEL8::Analytics::EUnclassified;
    }
}

}  // namespace VAZiridor

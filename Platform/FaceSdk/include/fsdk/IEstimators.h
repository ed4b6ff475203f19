#pragma once

#include <cstdint>

#include "fsdk/FSDKError.h"
#include "fsdk/IRefCounted.h"
#include "fsdk/Image.h"
#include "fsdk/Optional.h"
#include "fsdk/Ref.h"
#include "fsdk/Result.h"
#include "fsdk/Types.h"

namespace fsdk {

// Estimators of face properties. Each takes a warp made by IWarper (the
// detection, where asked for, is the whole warp or a face box in it).
// All are thread-safe.

// Image quality of a face in [0, 1]: sharp, well exposed faces score high,
// blurred, dark, over-exposed or flat ones low.
struct IAGSEstimator : IRefCounted {
    virtual ResultValue<FSDKError, float> estimate(const Image& image, const Detection& detection) const noexcept = 0;
};
using IAGSEstimatorPtr = Ref<IAGSEstimator>;

// Head rotation in degrees, from the 68 landmarks: pitch positive looking up,
// yaw positive turned to the image's right, roll positive tilted clockwise.
struct HeadPoseEstimation {
    enum FrontalFaceType {
        Non = 0,   // beyond 30 degrees on some axis
        Good,      // within 30 degrees on every axis
        Full,      // within 15 degrees on every axis
    };

    float pitch = 0.f;
    float yaw = 0.f;
    float roll = 0.f;

    FrontalFaceType getFrontalFaceType() const noexcept {
        auto within = [this](float lim) {
            return pitch > -lim && pitch < lim && yaw > -lim && yaw < lim && roll > -lim && roll < lim;
        };
        return within(15.f) ? Full : within(30.f) ? Good : Non;
    }
};

struct IHeadPoseEstimator : IRefCounted {
    virtual Result<FSDKError> estimate(const Image& image, const Detection& detection,
                                       HeadPoseEstimation& out) const noexcept = 0;
    virtual Result<FSDKError> estimate(const Landmarks68& landmarks, HeadPoseEstimation& out) const noexcept = 0;
};
using IHeadPoseEstimatorPtr = Ref<IHeadPoseEstimator>;

struct IAttributeEstimator : IRefCounted {
    enum EstimationRequest : uint32_t {
        estimateAge = 1 << 0,
        estimateGender = 1 << 1,
        estimateEthnicity = 1 << 2,
        estimateAll = 0xffff,
    };

    struct EthnicityEstimation {
        float africanAmerican = 0.f;
        float indian = 0.f;
        float asian = 0.f;
        float caucasian = 0.f;
    };

    // Each requested value the estimator can give: age in years; gender the
    // probability of male in [0, 1] (above 0.5 male); genderScore the
    // confidence of that decision in [0.5, 1]. Ethnicity is not estimated.
    struct EstimationResult {
        Optional<float> age;
        Optional<float> gender;
        Optional<float> genderScore;
        Optional<EthnicityEstimation> ethnicity;
    };

    virtual Result<FSDKError> estimate(const Image& warp, uint32_t request,
                                       EstimationResult& out) const noexcept = 0;
};
using IAttributeEstimatorPtr = Ref<IAttributeEstimator>;

// Probabilities of seven emotions, summing to 1.
struct EmotionsEstimation {
    enum Emotions { Anger = 0, Disgust, Fear, Happiness, Sadness, Surprise, Neutral, Count };

    float anger = 0.f;
    float disgust = 0.f;
    float fear = 0.f;
    float happiness = 0.f;
    float sadness = 0.f;
    float surprise = 0.f;
    float neutral = 0.f;

    float getEmotionScore(Emotions emotion) const noexcept {
        switch (emotion) {
        case Anger: return anger;
        case Disgust: return disgust;
        case Fear: return fear;
        case Happiness: return happiness;
        case Sadness: return sadness;
        case Surprise: return surprise;
        case Neutral: return neutral;
        default: return 0.f;
        }
    }
    // The highest score; among equal scores the first in the order above.
    Emotions getPredominantEmotion() const noexcept {
        Emotions best = Anger;
        for (int e = Disgust; e < Count; ++e)
            if (getEmotionScore(static_cast<Emotions>(e)) > getEmotionScore(best))
                best = static_cast<Emotions>(e);
        return best;
    }
};

struct IEmotionsEstimator : IRefCounted {
    virtual Result<FSDKError> estimate(const Image& warp, EmotionsEstimation& out) const noexcept = 0;
};
using IEmotionsEstimatorPtr = Ref<IEmotionsEstimator>;

enum class MedicalMask : uint32_t { Mask = 0, NoMask, OccludedFace, Count };
enum class MedicalMaskExtended : uint32_t { Mask = 0, NoMask, MaskNotInPlace, OccludedFace, Count };

struct MedicalMaskEstimation {
    MedicalMask result = MedicalMask::NoMask;
    float maskScore = 0.f;
    float noMaskScore = 0.f;
    float occludedFaceScore = 0.f;
};

// The state with the highest of four scores that sum to 1: mask over nose
// and mouth, no mask, mask below the nose, face covered otherwise.
struct MedicalMaskEstimationExtended {
    MedicalMaskExtended result = MedicalMaskExtended::NoMask;
    float maskScore = 0.f;
    float noMaskScore = 0.f;
    float maskNotInPlace = 0.f;
    float occludedFaceScore = 0.f;
};

struct IMedicalMaskEstimator : IRefCounted {
    virtual Result<FSDKError> estimate(const Image& warp, MedicalMaskEstimation& out) const noexcept = 0;
    virtual Result<FSDKError> estimate(const Image& warp, MedicalMaskEstimationExtended& out) const noexcept = 0;
};
using IMedicalMaskEstimatorPtr = Ref<IMedicalMaskEstimator>;

}  // namespace fsdk

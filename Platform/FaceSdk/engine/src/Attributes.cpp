/*
 * Runs the age-gender and expression nets on an aligned face warp and maps their outputs into the
 * SDK's result types. Each estimator keeps a pool of nets, built by the factory lambda from the
 * models folder and runner options, with up to placement.instances of them. estimate converts the
 * warp to RGB, leases a net only for the inference call, and turns any exception into a logged
 * FSDKError::Internal. The result is built locally and written to out only on success.
 */
#include <algorithm>
#include <cmath>

#include <facenets/Models.h>

#include "CvImage.h"
#include "Estimators.h"

namespace fsdk::detail {

AttributeEstimator::AttributeEstimator(const EngineConfig& config, const Placement& placement)
    : m_logger(config.logger),
      m_net([folder = config.modelsFolder, options = placement.runner] {
          return std::make_unique<facenets::AgeGenderNet>(facenets::modelPath(folder, facenets::kAgeGenderFile),
                                                          options);
      },
            placement.instances, /*patient=*/true) {}

Result<FSDKError> AttributeEstimator::estimate(const Image& warp, uint32_t request,
                                               EstimationResult& out) const noexcept {
    if (!warp.isValid())
        return FSDKError::InvalidImage;
    try {
        const cv::Mat rgb = toRgb(warp);
        // toRgb yields an empty mat for null or 16-bit images, so those formats end here instead
        // of reaching the net.
        if (rgb.empty())
            return FSDKError::InvalidImageFormat;
        EstimationResult result;
        // With neither age nor gender requested, no net runs and out still receives a default
        // result with Ok.
        if (request & (estimateAge | estimateGender)) {
            facenets::AgeGender ag;
            {
                // The lease is scoped so the net returns to the pool before the outputs are
                // mapped, letting another caller use it meanwhile.
                auto net = m_net.lease();
                ag = net->estimateAligned(rgb);
            }
            if (request & estimateAge)
                result.age = std::max(0.f, ag.age);
            if (request & estimateGender) {
                // The male output is clamped to [0, 1] before use, so genderScore below always
                // lies in [0.5, 1].
                const float male = std::clamp(ag.male, 0.f, 1.f);
                result.gender = male;
                // Confidence of whichever side wins: male 0.3 gives gender 0.3 and genderScore
                // 0.7.
                result.genderScore = std::max(male, 1.f - male);
            }
        }
        // No packaged model gives ethnicity: it stays absent when asked for.
        out = result;
        return FSDKError::Ok;
    } catch (const std::exception& e) {
        m_logger->write(log::SV_ERROR, "Attribute estimation failed: {}", e.what());
        return FSDKError::Internal;
    }
}

EmotionsEstimator::EmotionsEstimator(const EngineConfig& config, const Placement& placement)
    : m_logger(config.logger),
      m_net([folder = config.modelsFolder, options = placement.runner] {
          return std::make_unique<facenets::ExpressionNet>(facenets::modelPath(folder, facenets::kExpressionFile),
                                                           options);
      },
            placement.instances, /*patient=*/true) {}

Result<FSDKError> EmotionsEstimator::estimate(const Image& warp, EmotionsEstimation& out) const noexcept {
    if (!warp.isValid())
        return FSDKError::InvalidImage;
    try {
        const cv::Mat rgb = toRgb(warp);
        if (rgb.empty())
            return FSDKError::InvalidImageFormat;
        facenets::Expressions e;
        {
            // Same scoped lease as in the attribute estimator: the expression net is held only for
            // the inference call.
            auto net = m_net.lease();
            e = net->estimateAligned(rgb);
        }
        EmotionsEstimation r;
        r.anger = e[facenets::Angry];
        r.disgust = e[facenets::Disgusted];
        r.fear = e[facenets::Fearful];
        r.happiness = e[facenets::Happy];
        r.sadness = e[facenets::Sad];
        r.surprise = e[facenets::Surprised];
        r.neutral = e[facenets::Neutral];
        out = r;
        return FSDKError::Ok;
    } catch (const std::exception& e) {
        m_logger->write(log::SV_ERROR, "Emotion estimation failed: {}", e.what());
        return FSDKError::Internal;
    }
}

}  // namespace fsdk::detail

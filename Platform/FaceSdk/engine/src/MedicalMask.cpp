#include <algorithm>
#include <array>
#include <cmath>

#include "CvImage.h"
#include "Estimators.h"
#include "MaskCues.h"

namespace fsdk::detail {
namespace {

// Weights of the two logistic decisions (bias first, then the inputs in the
// order of coverInputs() and noseInputs()), printed by
// `MaskFit <warps kept by MaskEval --keep>` (default options) from the
// people of the tuning half; MaskEval checks them on the held-out half.
constexpr float kCoverWeights[] = {10.9f, -19.4f, -4.57f, -2.93f, 1.51f, 0.918f, -3.13f};
constexpr float kNoseWeights[] = {-3.66f, -0.705f, 1.53f, 1.1f, -0.835f, 11.8f, 0.694f, -0.326f, 2.23f};

float logistic(float x) {
    return 1.f / (1.f + std::exp(-x));
}

template <size_t N>
float decide(const float (&weights)[N + 1], const std::array<float, N>& inputs) {
    float z = weights[0];
    for (size_t i = 0; i < N; ++i)
        z += weights[i + 1] * inputs[i];
    return logistic(z);
}

struct Evidence {
    float lowerCovered = 0;  // probability that mouth and chin are covered
    float noseVisible = 0;   // probability that the nose shows (given a covered mouth)
    float noseHidden = 0;    // share of the nose hidden by something uniform, mouth free
};

// A mask hides the lips' parting line and replaces the skin around the mouth
// by fabric. Each cue alone fails somewhere (a skin-coloured mask keeps the
// colour, a closed mouth under dim light shows a faint line, a patterned mask
// draws lines of its own), so all go into one logistic score; a second one
// tells a mask pulled below the nose from a worn one by the nose's skin,
// nostrils and where the cover's upper edge lies.
Evidence examine(const cv::Mat& rgb) {
    const MaskCues c = maskCues(rgb);
    Evidence e;
    e.lowerCovered = decide<kCoverInputs>(kCoverWeights, coverInputs(c));
    e.noseVisible = decide<kNoseInputs>(kNoseWeights, noseInputs(c));
    // Not fitted (no such faces in the set): a uniform nose that is not skin.
    e.noseHidden = (1.f - c.noseSkin) * std::clamp((0.25f - c.noseTexture) / 0.1f, 0.f, 1.f);
    return e;
}

}  // namespace

Result<FSDKError> MedicalMaskEstimator::estimate(const Image& warp, MedicalMaskEstimationExtended& out) const noexcept {
    if (!warp.isValid())
        return FSDKError::InvalidImage;
    if (warp.getWidth() < 32 || warp.getHeight() < 32)
        return FSDKError::InvalidImageSize;
    try {
        const cv::Mat rgb = toRgb(warp);
        if (rgb.empty())
            return FSDKError::InvalidImageFormat;
        const Evidence e = examine(rgb);
        MedicalMaskEstimationExtended m;
        m.maskScore = e.lowerCovered * (1.f - e.noseVisible);
        m.maskNotInPlace = e.lowerCovered * e.noseVisible;
        m.noMaskScore = (1.f - e.lowerCovered) * (1.f - e.noseHidden);
        // Nose hidden while the mouth is free.
        m.occludedFaceScore = (1.f - e.lowerCovered) * e.noseHidden;
        const float scores[] = {m.maskScore, m.noMaskScore, m.maskNotInPlace, m.occludedFaceScore};
        m.result = static_cast<MedicalMaskExtended>(std::max_element(scores, scores + 4) - scores);
        out = m;
        return FSDKError::Ok;
    } catch (...) {
        return FSDKError::Internal;
    }
}

Result<FSDKError> MedicalMaskEstimator::estimate(const Image& warp, MedicalMaskEstimation& out) const noexcept {
    MedicalMaskEstimationExtended ext;
    const auto r = estimate(warp, ext);
    if (r.isError())
        return r;
    MedicalMaskEstimation m;
    m.maskScore = ext.maskScore + ext.maskNotInPlace;
    m.noMaskScore = ext.noMaskScore;
    m.occludedFaceScore = ext.occludedFaceScore;
    const float scores[] = {m.maskScore, m.noMaskScore, m.occludedFaceScore};
    m.result = static_cast<MedicalMask>(std::max_element(scores, scores + 3) - scores);
    out = m;
    return FSDKError::Ok;
}

}  // namespace fsdk::detail

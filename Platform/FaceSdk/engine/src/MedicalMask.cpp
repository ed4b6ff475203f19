#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "CvImage.h"
#include "Estimators.h"

namespace fsdk::detail {
namespace {

// Regions of a warp, as fractions of its side (the template puts the eyes at
// y 0.31, the nose tip at 0.51, the mouth corners at 0.69 and the chin at 0.83).
struct Region {
    float x0, y0, x1, y1;
};
constexpr Region kBetweenEyes{0.44f, 0.26f, 0.56f, 0.34f};
constexpr Region kForehead{0.38f, 0.10f, 0.62f, 0.17f};
constexpr Region kNose{0.42f, 0.47f, 0.58f, 0.57f};
constexpr Region kMouth{0.34f, 0.63f, 0.66f, 0.75f};
constexpr Region kChin{0.40f, 0.76f, 0.60f, 0.83f};

cv::Rect toRect(const Region& r, int side) {
    const int x0 = static_cast<int>(r.x0 * side), y0 = static_cast<int>(r.y0 * side);
    const int x1 = std::max(x0 + 1, static_cast<int>(r.x1 * side));
    const int y1 = std::max(y0 + 1, static_cast<int>(r.y1 * side));
    return cv::Rect(x0, y0, x1 - x0, y1 - y0) & cv::Rect(0, 0, side, side);
}

void collect(const cv::Mat& image, const cv::Rect& r, std::vector<cv::Vec3b>& out) {
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            out.push_back(image.at<cv::Vec3b>(y, x));
}

// Loose chroma rule for skin in YCrCb; any complexion in fair light.
bool skinChroma(const cv::Vec3b& ycrcb) {
    return ycrcb[1] >= 130 && ycrcb[1] <= 185 && ycrcb[2] >= 75 && ycrcb[2] <= 140;
}

float median(std::vector<float> v) {
    if (v.empty())
        return 0.f;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

constexpr float kSkinChroma = 18.f;

float logistic(float x) {
    return 1.f / (1.f + std::exp(-x));
}

struct Evidence {
    float skinReference = 0;  // how much the reference looks like skin, 0..1
    float noseCovered = 0;    // 0..1
    float mouthCovered = 0;   // 0..1
};

Evidence examine(const cv::Mat& rgb) {
    const int side = std::min(rgb.cols, rgb.rows);
    cv::Mat square = rgb(cv::Rect(0, 0, side, side));
    cv::Mat lab, ycrcb;
    cv::cvtColor(square, lab, cv::COLOR_RGB2Lab);
    cv::cvtColor(square, ycrcb, cv::COLOR_RGB2YCrCb);

    // Reference skin: the pixels between the eyes and on the forehead that
    // pass the chroma rule; masks never reach there.
    std::vector<cv::Vec3b> refLab, refYcc;
    collect(lab, toRect(kBetweenEyes, side), refLab);
    collect(lab, toRect(kForehead, side), refLab);
    collect(ycrcb, toRect(kBetweenEyes, side), refYcc);
    collect(ycrcb, toRect(kForehead, side), refYcc);
    std::vector<float> L, A, B;
    for (size_t i = 0; i < refLab.size(); ++i) {
        if (skinChroma(refYcc[i])) {
            L.push_back(refLab[i][0]);
            A.push_back(refLab[i][1]);
            B.push_back(refLab[i][2]);
        }
    }
    Evidence e;
    const float skinShare = refLab.empty() ? 0.f : static_cast<float>(L.size()) / refLab.size();
    e.skinReference = std::clamp(skinShare / 0.25f, 0.f, 1.f);
    if (L.size() < 8) {
        for (const auto& p : refLab) {
            L.push_back(p[0]);
            A.push_back(p[1]);
            B.push_back(p[2]);
        }
    }
    const cv::Vec3f ref(median(L), median(A), median(B));

    // Share of a region's pixels that look like this face's skin or lips.
    // Chroma decides: shading changes lightness far more than colour, and a
    // mask (white, black, blue...) differs from skin in colour; lips are
    // skin turned red.
    auto skinShareOf = [&](std::initializer_list<Region> regions) {
        int near = 0, total = 0;
        for (const Region& region : regions) {
            const cv::Rect r = toRect(region, side);
            for (int y = r.y; y < r.y + r.height; ++y) {
                for (int x = r.x; x < r.x + r.width; ++x) {
                    const cv::Vec3b& p = lab.at<cv::Vec3b>(y, x);
                    const float da = p[1] - ref[1], db = p[2] - ref[2];
                    const bool skin = da * da + db * db < kSkinChroma * kSkinChroma;
                    const bool lips = da > 0.f && da < 45.f && db > -25.f && db < 8.f;
                    // Far brighter or darker than any shading of the skin:
                    // white or black fabric of a colour close to the skin's.
                    // Grey pixels much lighter or darker than the skin are
                    // white or black fabric, not shading.
                    const float dl = p[0] - ref[0];
                    const bool grey = std::hypot(p[1] - 128.f, p[2] - 128.f) < 10.f;
                    near += (skin || lips) && std::abs(dl) < (grey ? 35.f : 70.f);
                    ++total;
                }
            }
        }
        return total ? static_cast<float>(near) / total : 0.f;
    };
    e.noseCovered = logistic((0.45f - skinShareOf({kNose})) * 12.f);
    e.mouthCovered = logistic((0.40f - skinShareOf({kMouth, kChin})) * 12.f);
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
        const float r = e.skinReference;
        MedicalMaskEstimationExtended m;
        m.maskScore = r * e.mouthCovered * e.noseCovered;
        m.maskNotInPlace = r * e.mouthCovered * (1.f - e.noseCovered);
        m.noMaskScore = r * (1.f - e.mouthCovered) * (1.f - e.noseCovered);
        // Nose hidden while the mouth is free, or no skin where it must show.
        m.occludedFaceScore = r * (1.f - e.mouthCovered) * e.noseCovered + (1.f - r);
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

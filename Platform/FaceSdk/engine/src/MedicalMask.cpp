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
constexpr Region kEyeBand{0.22f, 0.22f, 0.78f, 0.42f};
constexpr Region kBetweenEyes{0.42f, 0.24f, 0.58f, 0.38f};
constexpr Region kMouthBand{0.38f, 0.58f, 0.62f, 0.82f};
constexpr Region kLeftCheek{0.20f, 0.56f, 0.32f, 0.72f};
constexpr Region kRightCheek{0.68f, 0.56f, 0.80f, 0.72f};
constexpr Region kChin{0.40f, 0.77f, 0.60f, 0.84f};
constexpr Region kUpperLip{0.42f, 0.56f, 0.58f, 0.62f};
constexpr Region kNose{0.42f, 0.44f, 0.58f, 0.54f};
constexpr Region kNoseTexture{0.40f, 0.44f, 0.60f, 0.56f};
constexpr Region kNoseTip{0.46f, 0.44f, 0.54f, 0.52f};
constexpr Region kLeftNostril{0.40f, 0.52f, 0.48f, 0.58f};
constexpr Region kRightNostril{0.52f, 0.52f, 0.60f, 0.58f};

// The warp is examined at this size: enough for the mouth line and the
// nostrils, and blur, JPEG blocks and small faces look alike there.
constexpr int kSide = 64;
// How much a second dark line in the mouth band takes from the first.
constexpr float kRepeatWeight = 0.5f;

cv::Rect toRect(const Region& r, int side) {
    const int x0 = static_cast<int>(r.x0 * side), y0 = static_cast<int>(r.y0 * side);
    const int x1 = std::max(x0 + 1, static_cast<int>(r.x1 * side));
    const int y1 = std::max(y0 + 1, static_cast<int>(r.y1 * side));
    return cv::Rect(x0, y0, x1 - x0, y1 - y0) & cv::Rect(0, 0, side, side);
}

float median(std::vector<float> v) {
    if (v.empty())
        return 0.f;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    if (v.size() % 2)
        return v[mid];
    return 0.5f * (v[mid] + *std::max_element(v.begin(), v.begin() + mid));
}

float logistic(float x) {
    return 1.f / (1.f + std::exp(-x));
}

// The face's own skin, taken between the eyes (no mask reaches there, and
// it shares the light of the lower face): median colour and how far its
// chroma spreads.
struct Skin {
    float L = 0, a = 0, b = 0;
    float chromaTolerance = 0;

    // A pixel of the same skin: close in chroma, and in lightness within what
    // shading does (a black or white mask of any chroma falls outside).
    bool matches(const cv::Vec3f& p) const {
        const float ratio = (p[0] + 8.f) / (L + 8.f);
        return std::hypot(p[1] - a, p[2] - b) < chromaTolerance && ratio > 0.4f && ratio < 1.5f;
    }
};

Skin skinOf(const cv::Mat& lab) {
    const cv::Mat ref = lab(toRect(kBetweenEyes, kSide));
    std::vector<float> ch[3];
    for (int y = 0; y < ref.rows; ++y)
        for (int x = 0; x < ref.cols; ++x)
            for (int c = 0; c < 3; ++c)
                ch[c].push_back(ref.at<cv::Vec3f>(y, x)[c]);
    Skin s;
    s.L = median(ch[0]);
    s.a = median(ch[1]);
    s.b = median(ch[2]);
    auto spread = [](std::vector<float> v, float centre) {
        for (float& x : v)
            x = std::abs(x - centre);
        return median(std::move(v));
    };
    s.chromaTolerance = std::max(8.f, 3.f * std::hypot(spread(ch[1], s.a), spread(ch[2], s.b)));
    return s;
}

float skinShare(const cv::Mat& lab, const Skin& skin, const Region& region) {
    const cv::Mat r = lab(toRect(region, kSide));
    int near = 0;
    for (int y = 0; y < r.rows; ++y)
        for (int x = 0; x < r.cols; ++x)
            near += skin.matches(r.at<cv::Vec3f>(y, x));
    return static_cast<float>(near) / static_cast<float>(r.total());
}

// Depth of the darkest horizontal line in a band (a dark row between
// brighter rows above and below: the parting of the lips), less the depth of
// the next line apart from it: a pattern repeats its lines, a mouth has one.
float singleLine(const cv::Mat& lightness, const Region& region) {
    cv::Mat rows;
    cv::reduce(lightness(toRect(region, kSide)), rows, 1, cv::REDUCE_AVG);
    constexpr int kReach = 4;
    std::vector<float> depth(rows.rows, 0.f);
    for (int i = 1; i + 1 < rows.rows; ++i) {
        float above = 0.f, below = 0.f;
        for (int k = std::max(0, i - kReach); k < i; ++k)
            above = std::max(above, rows.at<float>(k));
        for (int k = i + 1; k < std::min(rows.rows, i + 1 + kReach); ++k)
            below = std::max(below, rows.at<float>(k));
        depth[i] = std::max(0.f, std::min(above, below) - rows.at<float>(i));
    }
    const int deepest = static_cast<int>(std::max_element(depth.begin(), depth.end()) - depth.begin());
    float next = 0.f;
    for (int i = 0; i < rows.rows; ++i)
        if (std::abs(i - deepest) > kReach)
            next = std::max(next, depth[i]);
    return depth[deepest] - kRepeatWeight * next;
}

struct Evidence {
    float lowerCovered = 0;  // probability that mouth and chin are covered
    float noseVisible = 0;   // probability that the nose shows (given a covered mouth)
    float noseHidden = 0;    // share of the nose hidden by something uniform, mouth free
};

// A mask hides the lips' parting line and replaces the skin around the mouth
// by fabric. Each cue alone fails somewhere (a skin-coloured mask keeps the
// colour, a closed mouth under dim light shows a faint line, a patterned mask
// draws lines of its own), so both go into one logistic score. Lightness
// contrasts are measured against the eye band's, which blur, small faces and
// dim light lower alike; colours against the face's own skin, which a tint
// moves alike. Weights and thresholds were fitted with MaskEval on the people
// of its tuning half and checked on the held-out half.
Evidence examine(const cv::Mat& rgb) {
    const int side = std::min(rgb.cols, rgb.rows);
    cv::Mat small, lab8, lab;
    cv::resize(rgb(cv::Rect(0, 0, side, side)), small, cv::Size(kSide, kSide), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, lab8, cv::COLOR_RGB2Lab);
    lab8.convertTo(lab, CV_32FC3);
    cv::Mat lightness;
    cv::extractChannel(lab, lightness, 0);

    cv::Scalar mean, sd;
    cv::meanStdDev(lightness(toRect(kEyeBand, kSide)), mean, sd);
    const float contrast = std::max(3.f, static_cast<float>(sd[0]));

    const Skin skin = skinOf(lab);
    const float mouthLine = std::min(0.5f, singleLine(lightness, kMouthBand) / contrast);
    // The better cheek: a turned face shows background beside the other.
    const float cheeks = std::max(skinShare(lab, skin, kLeftCheek), skinShare(lab, skin, kRightCheek));
    const float chin = skinShare(lab, skin, kChin), upperLip = skinShare(lab, skin, kUpperLip);

    const float noseSkin = skinShare(lab, skin, kNose);
    cv::meanStdDev(lightness(toRect(kNoseTexture, kSide)), mean, sd);
    const float noseTexture = static_cast<float>(sd[0]) / contrast;
    double darkestLeft = 0, darkestRight = 0;
    cv::minMaxLoc(lightness(toRect(kLeftNostril, kSide)), &darkestLeft);
    cv::minMaxLoc(lightness(toRect(kRightNostril, kSide)), &darkestRight);
    const float tip = static_cast<float>(cv::mean(lightness(toRect(kNoseTip, kSide)))[0]);
    const float nostrils =
        std::clamp((tip - static_cast<float>(std::max(darkestLeft, darkestRight))) / contrast, -1.f, 1.5f);

    Evidence e;
    e.lowerCovered = logistic(14.f - 25.f * mouthLine - 3.5f * cheeks - 5.5f * chin - 2.2f * upperLip);
    e.noseVisible = logistic(2.5f * noseSkin + 1.3f * nostrils - 3.3f);
    e.noseHidden = (1.f - noseSkin) * std::clamp((0.25f - noseTexture) / 0.1f, 0.f, 1.f);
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

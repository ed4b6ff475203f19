#include "MaskCues.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include <opencv2/imgproc.hpp>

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
constexpr Region kBridge{0.42f, 0.39f, 0.58f, 0.46f};
constexpr Region kNose{0.42f, 0.44f, 0.58f, 0.54f};
constexpr Region kNoseTexture{0.40f, 0.44f, 0.60f, 0.56f};
constexpr Region kNoseTip{0.46f, 0.44f, 0.54f, 0.52f};
constexpr Region kLeftNostril{0.40f, 0.52f, 0.48f, 0.58f};
constexpr Region kRightNostril{0.52f, 0.52f, 0.60f, 0.58f};
constexpr Region kNostrils{0.40f, 0.52f, 0.60f, 0.58f};
// Where a cover's upper edge is looked for: the centre of the face from
// below the eyes to below the chin.
constexpr Region kCentre{0.30f, 0.36f, 0.70f, 0.86f};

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

// The face's own skin, taken between the eyes (no mask reaches there, and
// it shares the light of the lower face): median colour and how far its
// chroma spreads.
struct Skin {
    float L = 0, a = 0, b = 0;
    float chromaTolerance = 0;
    float chromaSpread = 0;

    // A pixel of the same skin: close in chroma, and in lightness within what
    // shading does (a black or white mask of any chroma falls outside).
    bool matches(const cv::Vec3f& p) const {
        const float ratio = (p[0] + 8.f) / (L + 8.f);
        return std::hypot(p[1] - a, p[2] - b) < chromaTolerance && ratio > 0.4f && ratio < 1.5f;
    }
};

// Standard deviation of a region's chroma (a and b together).
float chromaSpread(const cv::Mat& lab, const Region& region) {
    cv::Scalar mean, sd;
    cv::meanStdDev(lab(toRect(region, kSide)), mean, sd);
    return static_cast<float>(std::hypot(sd[1], sd[2]));
}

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
    s.chromaSpread = std::max(1.f, chromaSpread(lab, kBetweenEyes));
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

// The first row of the face's centre, from below the eyes down, where it
// and the next row are mostly not skin: the upper edge of a mask (about the
// nose bridge when worn, the upper lip when pulled down, the lips of a bare
// face or nothing at all).
constexpr float kNoCover = kCentre.y1;
float coverTop(const cv::Mat& lab, const Skin& skin) {
    const cv::Rect c = toRect(kCentre, kSide);
    bool previous = false;
    for (int y = c.y; y < c.br().y; ++y) {
        int near = 0;
        for (int x = c.x; x < c.br().x; ++x)
            near += skin.matches(lab.at<cv::Vec3f>(y, x));
        const bool covered = 2 * near < c.width;
        if (covered && previous)
            return static_cast<float>(y - 1) / kSide;
        previous = covered;
    }
    return static_cast<float>(c.br().y) / kSide;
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

// OpenCV builds its Lab tables (several MB) on the first conversion to Lab
// without a lock: threads converting for the first time together each built
// and kept a set of their own. One conversion ahead of all others builds them
// once.
void buildLabTables() {
    static std::once_flag once;
    std::call_once(once, [] {
        const cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar::all(0));
        cv::Mat lab;
        cv::cvtColor(pixel, lab, cv::COLOR_RGB2Lab);
    });
}

}  // namespace

// Lightness contrasts are measured against the eye band's, which blur, small
// faces and dim light lower alike; colours against the face's own skin,
// which a tint moves alike.
MaskCues maskCues(const cv::Mat& rgb) {
    buildLabTables();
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
    MaskCues c;
    c.mouthLine = std::min(0.5f, singleLine(lightness, kMouthBand) / contrast);
    // The better cheek: a turned face shows background beside the other.
    c.cheeks = std::max(skinShare(lab, skin, kLeftCheek), skinShare(lab, skin, kRightCheek));
    c.chin = skinShare(lab, skin, kChin);
    c.upperLip = skinShare(lab, skin, kUpperLip);
    // The calmer of cheeks and chin, for the same reason; a pattern is
    // colourful on all of them.
    const float spread = std::min({chromaSpread(lab, kLeftCheek), chromaSpread(lab, kRightCheek),
                                   chromaSpread(lab, kChin)});
    c.lowerChroma = std::min(4.f, spread / skin.chromaSpread);
    c.coverTop = coverTop(lab, skin);

    c.noseSkin = skinShare(lab, skin, kNose);
    c.bridgeSkin = skinShare(lab, skin, kBridge);
    // A dark mask can pass for dark skin by colour, but not by lightness.
    const float noseL = static_cast<float>(cv::mean(lightness(toRect(kNose, kSide)))[0]);
    c.noseLight = std::min(2.f, (noseL + 8.f) / (skin.L + 8.f));
    c.noseChroma = std::min(4.f, chromaSpread(lab, kNose) / skin.chromaSpread);
    // Nostrils show as dark spots in skin; a mask's edge just under the tip
    // makes the whole band dark.
    c.nostrilSkin = skinShare(lab, skin, kNostrils);
    // A worn mask's edge lies about the nose bridge (0.42); an edge lower
    // down leaves the nose free. No edge at all tells nothing here (a mask
    // of the skin's colour shows none).
    c.coverEdge = c.coverTop < kNoCover - 0.01f ? c.coverTop - 0.45f : 0.f;
    cv::meanStdDev(lightness(toRect(kNoseTexture, kSide)), mean, sd);
    c.noseTexture = static_cast<float>(sd[0]) / contrast;
    double darkestLeft = 0, darkestRight = 0;
    cv::minMaxLoc(lightness(toRect(kLeftNostril, kSide)), &darkestLeft);
    cv::minMaxLoc(lightness(toRect(kRightNostril, kSide)), &darkestRight);
    const float tip = static_cast<float>(cv::mean(lightness(toRect(kNoseTip, kSide)))[0]);
    c.nostrils =
        std::clamp((tip - static_cast<float>(std::max(darkestLeft, darkestRight))) / contrast, -1.f, 1.5f);
    return c;
}

}  // namespace fsdk::detail

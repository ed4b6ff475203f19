#pragma once

#include <array>

#include <opencv2/core.hpp>

namespace fsdk::detail {

// What the medical-mask estimate measures on a warp. Kept apart from the
// estimator so that the tool fitting its weights (MaskFit) measures exactly
// the same things.
struct MaskCues {
    // Lower face
    float mouthLine = 0;    // depth of a single dark line across the mouth, per eye-band contrast
    float cheeks = 0;       // share of the better cheek in the face's own skin colour
    float chin = 0;         // the same on the chin
    float upperLip = 0;     // the same on the upper lip
    float lowerChroma = 0;  // colour spread of cheeks and chin, per that between the eyes
    float coverTop = 0;     // height (fraction of the side) where the centre stops being skin
    // Nose
    float noseSkin = 0;     // share of the nose in skin colour
    float nostrils = 0;     // how much darker the nostrils are than the tip, per contrast
    float noseTexture = 0;  // lightness spread on the nose, per contrast
    float bridgeSkin = 0;   // share of the nose bridge in skin colour
    float noseLight = 0;    // the nose's lightness per that between the eyes
    float noseChroma = 0;   // colour spread of the nose, per that between the eyes
    float nostrilSkin = 0;  // share of the band of the nostrils in skin colour
    float coverEdge = 0;    // how far below a worn mask's edge the cover's edge lies (0: none found)
};

// `rgb`: a warp, 8-bit RGB, square from its top-left corner, at least 32 px.
MaskCues maskCues(const cv::Mat& rgb);

// Inputs of the two logistic decisions, in the order of their weights
// (the weights' first entry is the bias).
constexpr int kCoverInputs = 6;
inline std::array<float, kCoverInputs> coverInputs(const MaskCues& c) {
    return {c.mouthLine, c.cheeks, c.chin, c.upperLip, c.lowerChroma, c.coverTop};
}
constexpr int kNoseInputs = 8;
inline std::array<float, kNoseInputs> noseInputs(const MaskCues& c) {
    return {c.noseSkin, c.nostrils, c.noseTexture, c.bridgeSkin, c.coverEdge, c.noseLight, c.noseChroma, c.nostrilSkin};
}

}  // namespace fsdk::detail

#pragma once

#include <opencv2/core.hpp>

#include "facenets/Landmarks68.h"

namespace facenets {

// Side of the aligned face the descriptor net takes.
inline constexpr int kAlignedFaceSize = 150;

// Where the five points (Points5 order) sit in a kAlignedFaceSize square
// aligned face: the mean face of the 68-point layout with a quarter of the
// face size as margin on each side, the framing the descriptor net was
// trained on.
const Points5& alignedTemplate();

// Similarity (rotation, uniform scale, translation; 2x3, CV_64F) taking the
// five points onto the template of a size x size face. Empty Mat when the
// points are degenerate (eyes on one spot, non-finite values).
cv::Mat alignmentTransform(const Points5& points, int size = kAlignedFaceSize);

// The aligned face: rgb warped by alignmentTransform (linear, black border).
// Empty Mat when the transformation is degenerate.
cv::Mat alignFace(const cv::Mat& rgb, const Points5& points, int size = kAlignedFaceSize);

// The part of an aligned face that matches a detector's face box (brows to
// chin, cheek to cheek), the framing the age, gender and expression nets were
// trained on; a view into aligned, not a copy.
cv::Mat alignedFaceBox(const cv::Mat& aligned);

}  // namespace facenets

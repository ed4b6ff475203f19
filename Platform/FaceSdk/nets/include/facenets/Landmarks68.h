#pragma once

#include <array>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "facenets/RunnerOptions.h"

namespace facenets {

// The 68 points of the iBUG 300-W layout (jaw 0-16, brows 17-26, nose 27-35,
// eyes 36-47, mouth 48-67), in image pixels.
using Points68 = std::array<cv::Point2f, 68>;

// Five points: eye centres, nose tip and mouth corners, in the order
// picture-left eye, picture-right eye, nose tip, picture-left mouth corner,
// picture-right mouth corner (so index 0 is the subject's right eye).
using Points5 = std::array<cv::Point2f, 5>;

// face-api's 68-point landmark net: a square crop of the face (112x112
// input, mean-subtracted RGB / 255) to 68 points.
//
// Thread safety: as BlazeFace (calls serialised; one instance per thread for
// parallel work).
class Landmarks68 {
 public:
  static constexpr int kInputSize = 112;

  explicit Landmarks68(const std::string& modelFile, const RunnerOptions& options = {});
  ~Landmarks68();
  Landmarks68(const Landmarks68&) = delete;
  Landmarks68& operator=(const Landmarks68&) = delete;

  // Points of the face in faceBox (image pixels; a detector box). The square
  // around the box is what the net sees; parts outside the image are black.
  Points68 detect(const cv::Mat& rgb, const cv::Rect2f& faceBox) const;

  // Points of a face that fills the whole crop (any size; it is padded to a
  // square at its centre, as the package does), in crop pixels.
  Points68 detectInCrop(const cv::Mat& rgbCrop) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Eye centres (mean of the six eye-contour points), nose tip (30), mouth
// corners (48, 54).
Points5 fivePoints(const Points68& points);

}  // namespace facenets

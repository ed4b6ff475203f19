/*
 * Finds 68 face points either from a detector box, through squareCrop, or in a crop that already
 * holds the face, mapping the net's fractional outputs back to image or crop pixels.
 */
#include "facenets/Landmarks68.h"

#include <algorithm>

#include "NetRunner.h"
#include "facenets/Image.h"

namespace facenets {

struct Landmarks68::Impl {
  Impl(const std::string& file, const RunnerOptions& options) : runner(file, options) {}
  detail::NetRunner runner;
};

Landmarks68::Landmarks68(const std::string& modelFile, const RunnerOptions& options)
    : impl_(std::make_unique<Impl>(modelFile, options)) {}

Landmarks68::~Landmarks68() = default;

Points68 Landmarks68::detectInCrop(const cv::Mat& rgbCrop) const {
  detail::requireRgb(rgbCrop);
  std::vector<cv::Mat> outs;
  impl_->runner.run(detail::faceApiBlob(detail::centredSquare(rgbCrop, kInputSize)), outs);
  const float* v = outs.at(0).ptr<float>();
  // Outputs are fractions of the padded square; undo the centring pad.
  const float side = static_cast<float>(std::max(rgbCrop.cols, rgbCrop.rows));
  const int diff = std::abs(rgbCrop.cols - rgbCrop.rows);
  // The pad before the face is the smaller half of the difference: a crop of 100 columns by 121
  // rows has a diff of 21, so 10 columns lie before it and padX is 10.
  const float before = static_cast<float>(diff - (diff + 1) / 2);
  const float padX = rgbCrop.cols < rgbCrop.rows ? before : 0.f;
  const float padY = rgbCrop.rows < rgbCrop.cols ? before : 0.f;
  Points68 points;
  for (int i = 0; i < 68; ++i) {
    points[i] = cv::Point2f(v[2 * i] * side - padX, v[2 * i + 1] * side - padY);
  }
  return points;
}

Points68 Landmarks68::detect(const cv::Mat& rgb, const cv::Rect2f& faceBox) const {
  cv::Rect2f square;
  const cv::Mat crop = squareCrop(rgb, faceBox, kInputSize, &square);
  std::vector<cv::Mat> outs;
  impl_->runner.run(detail::faceApiBlob(crop), outs);
  const float* v = outs.at(0).ptr<float>();
  Points68 points;
  for (int i = 0; i < 68; ++i) {
    // The square can reach past the image, so points can fall outside it or below zero; with
    // square.x of 50, a width of 200 and an output of 0.5, x is 150.
    points[i] = cv::Point2f(square.x + v[2 * i] * square.width, square.y + v[2 * i + 1] * square.height);
  }
  return points;
}

Points5 fivePoints(const Points68& p) {
  auto mean = [&p](int first, int count) {
    cv::Point2f sum(0.f, 0.f);
    for (int i = first; i < first + count; ++i) {
      sum += p[i];
    }
    return sum / static_cast<float>(count);
  };
  // The eye centres average the six contour points 36..41 and 42..47.
  return {mean(36, 6), mean(42, 6), p[30], p[48], p[54]};
}

}  // namespace facenets

#pragma once

#include <mutex>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "facenets/RunnerOptions.h"

namespace facenets::detail {

// Throws std::invalid_argument unless rgb is a non-empty CV_8UC3 image.
void requireRgb(const cv::Mat& rgb);

// Pads rgb to a square at its centre (black) and resizes it to side x side:
// the framing the face-api nets use for any input.
cv::Mat centredSquare(const cv::Mat& rgb, int side);

// NCHW float blob of a side x side RGB image: (pixel - mean) / 255 with the
// face-api mean.
cv::Mat faceApiBlob(const cv::Mat& rgbSquare);

// One cv::dnn::Net and the mutex that serialises its use: a Net keeps its
// intermediate blobs inside, so two forward passes must not overlap.
class NetRunner {
 public:
  NetRunner(const std::string& modelFile, const RunnerOptions& options);

  // Sets input and runs to the named outputs (all outputs when empty).
  void run(const cv::Mat& blob, std::vector<cv::Mat>& outputs, const std::vector<std::string>& names = {});

 private:
  std::mutex mutex_;
  cv::dnn::Net net_;
};

}  // namespace facenets::detail

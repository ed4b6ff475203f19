#pragma once

#include <opencv2/dnn.hpp>

namespace facenets {

// Where a runner's net computes (OpenCV's own CPU code by default). A target
// the machine lacks falls back to the CPU inside OpenCV.
struct RunnerOptions {
  int backend = cv::dnn::DNN_BACKEND_OPENCV;
  int target = cv::dnn::DNN_TARGET_CPU;
};

}  // namespace facenets

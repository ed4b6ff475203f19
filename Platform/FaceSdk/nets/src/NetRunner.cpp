/*
 * Wraps OpenCV's DNN module for the face nets, with input checks, square framing, blob conversion
 * and a runner that loads one ONNX model and serialises forward passes. An RGB image is checked by
 * requireRgb, padded and resized by centredSquare, and turned into a mean-subtracted float blob by
 * faceApiBlob; NetRunner::run then feeds that blob to the net. Load and inference errors both
 * leave as std::runtime_error carrying OpenCV's message, while bad images leave as
 * std::invalid_argument.
 */
#include "NetRunner.h"

#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace facenets::detail {

void requireRgb(const cv::Mat& rgb) {
  if (rgb.empty() || rgb.type() != CV_8UC3) {
    throw std::invalid_argument("facenets: expected a non-empty 8-bit RGB image");
  }
}

cv::Mat centredSquare(const cv::Mat& rgb, int side) {
  requireRgb(rgb);
  cv::Mat square = rgb;
  if (rgb.cols != rgb.rows) {
    const int diff = std::abs(rgb.cols - rgb.rows);
    // The package appends round(diff / 2) and prepends the rest.
    const int after = (diff + 1) / 2;
    const int before = diff - after;
    if (rgb.cols < rgb.rows) {
      cv::copyMakeBorder(rgb, square, 0, 0, before, after, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    } else {
      cv::copyMakeBorder(rgb, square, before, after, 0, 0, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    }
  }
  // An image that was already square at this side comes back as a header sharing the caller's
  // pixels, not as a copy.
  if (square.cols == side) {
    return square;
  }
  cv::Mat out;
  // Area interpolation when shrinking avoids aliasing; linear when enlarging.
  cv::resize(square, out, cv::Size(side, side), 0, 0, square.cols > side ? cv::INTER_AREA : cv::INTER_LINEAR);
  return out;
}

cv::Mat faceApiBlob(const cv::Mat& rgbSquare) {
  // blobFromImage subtracts the mean and then multiplies by the scale. No channel swap is done
  // because the input is already RGB, and the size is the image's own, so nothing is resized here.
  return cv::dnn::blobFromImage(rgbSquare, 1.0 / 255.0, rgbSquare.size(), cv::Scalar(122.782, 117.001, 104.298),
                                /*swapRB=*/false, /*crop=*/false, CV_32F);
}

NetRunner::NetRunner(const std::string& modelFile, const RunnerOptions& options) {
  try {
    net_ = cv::dnn::readNetFromONNX(modelFile);
  } catch (const cv::Exception& e) {
    throw std::runtime_error("facenets: cannot load model " + modelFile + ": " + e.what());
  }
  // Covers a load that returns without throwing but yields no layers.
  if (net_.empty()) {
    throw std::runtime_error("facenets: cannot load model " + modelFile);
  }
  net_.setPreferableBackend(options.backend);
  net_.setPreferableTarget(options.target);
}

void NetRunner::run(const cv::Mat& blob, std::vector<cv::Mat>& outputs, const std::vector<std::string>& names) {
  // The lock spans setInput and forward, so another thread cannot replace the input between the
  // two calls.
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    net_.setInput(blob);
    if (names.empty()) {
      net_.forward(outputs, net_.getUnconnectedOutLayersNames());
    } else {
      net_.forward(outputs, names);
    }
    // The outputs may share memory with the net's own buffers.
    for (auto& out : outputs) {
      out = out.clone();
    }
  } catch (const cv::Exception& e) {
    throw std::runtime_error(std::string("facenets: inference failed: ") + e.what());
  }
}

}  // namespace facenets::detail

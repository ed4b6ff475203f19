/*
 * Turns a face into a 128-float descriptor through the Impl's NetRunner, and measures how far
 * apart two descriptors lie.
 */
#include "facenets/FaceDescriptorNet.h"

#include <cmath>

#include "NetRunner.h"

namespace facenets {

struct FaceDescriptorNet::Impl {
  Impl(const std::string& file, const RunnerOptions& options) : runner(file, options) {}
  detail::NetRunner runner;
};

FaceDescriptorNet::FaceDescriptorNet(const std::string& modelFile, const RunnerOptions& options)
    : impl_(std::make_unique<Impl>(modelFile, options)) {}

FaceDescriptorNet::~FaceDescriptorNet() = default;

Descriptor FaceDescriptorNet::extract(const cv::Mat& rgbFace) const {
  std::vector<cv::Mat> outs;
  impl_->runner.run(detail::faceApiBlob(detail::centredSquare(rgbFace, kInputSize)), outs);
  const cv::Mat& out = outs.at(0);
  // A model that yields any other count throws instead of filling the array only partly.
  if (out.total() != kDescriptorSize) {
    throw std::runtime_error("facenets: descriptor net gave an unexpected output size");
  }
  Descriptor d;
  std::copy_n(out.ptr<float>(), kDescriptorSize, d.begin());
  return d;
}

float descriptorDistance(const Descriptor& a, const Descriptor& b) {
  // Sums in double so that 128 squared float differences lose no precision; a difference of 0.1 in
  // every component gives sqrt(1.28), about 1.13.
  double sum = 0;
  for (int i = 0; i < kDescriptorSize; ++i) {
    const double diff = static_cast<double>(a[i]) - b[i];
    sum += diff * diff;
  }
  return static_cast<float>(std::sqrt(sum));
}

}  // namespace facenets

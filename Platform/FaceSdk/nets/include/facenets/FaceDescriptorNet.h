#pragma once

#include <array>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "facenets/RunnerOptions.h"

namespace facenets {

inline constexpr int kDescriptorSize = 128;
using Descriptor = std::array<float, kDescriptorSize>;

// face-api's face recognition net (a ResNet-34 style net; dlib's metric):
// an aligned 150x150 RGB face to 128 floats. Euclidean distance below about
// 0.6 means the same person.
//
// Thread safety: as BlazeFace.
class FaceDescriptorNet {
 public:
  static constexpr int kInputSize = 150;

  explicit FaceDescriptorNet(const std::string& modelFile, const RunnerOptions& options = {});
  ~FaceDescriptorNet();
  FaceDescriptorNet(const FaceDescriptorNet&) = delete;
  FaceDescriptorNet& operator=(const FaceDescriptorNet&) = delete;

  // The face is normally alignFace() output; other sizes are padded to a
  // square at the centre and resized to 150x150 first.
  Descriptor extract(const cv::Mat& rgbFace) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

float descriptorDistance(const Descriptor& a, const Descriptor& b);

}  // namespace facenets

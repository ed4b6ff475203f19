#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "facenets/RunnerOptions.h"

namespace facenets {

struct AgeGender {
  float age = 0.f;  // years
  float male = 0.f;  // probability that the face is a man's, 0..1
};

// face-api's age and gender net (tiny Xception, 112x112 input). The face is a
// square-ish crop around the face (a detector box crop or an aligned face);
// other shapes are padded to a square at the centre.
//
// Thread safety: as BlazeFace.
class AgeGenderNet {
 public:
  static constexpr int kInputSize = 112;

  explicit AgeGenderNet(const std::string& modelFile, const RunnerOptions& options = {});
  ~AgeGenderNet();
  AgeGenderNet(const AgeGenderNet&) = delete;
  AgeGenderNet& operator=(const AgeGenderNet&) = delete;

  AgeGender estimate(const cv::Mat& rgbFace) const;

  // On an aligned face (alignFace): the mean over alignedFaceBox and its
  // mirror image, steadier than one pass on the whole aligned face.
  AgeGender estimateAligned(const cv::Mat& alignedFace) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace facenets

/*
 * Runs the age/gender net on a face crop, or on an aligned face by averaging the answers for its
 * face box and that box mirrored left to right. Each instance owns one NetRunner behind Impl.
 */
#include "facenets/AgeGenderNet.h"

#include <stdexcept>

#include <opencv2/core.hpp>

#include "NetRunner.h"
#include "facenets/FaceAlignment.h"

namespace facenets {

struct AgeGenderNet::Impl {
  Impl(const std::string& file, const RunnerOptions& options) : runner(file, options) {}
  detail::NetRunner runner;
};

AgeGenderNet::AgeGenderNet(const std::string& modelFile, const RunnerOptions& options)
    : impl_(std::make_unique<Impl>(modelFile, options)) {}

AgeGenderNet::~AgeGenderNet() = default;

AgeGender AgeGenderNet::estimate(const cv::Mat& rgbFace) const {
  std::vector<cv::Mat> outs;
  impl_->runner.run(detail::faceApiBlob(detail::centredSquare(rgbFace, kInputSize)), outs, {"age", "gender"});
  // The age head must yield one value and the gender head two; any other size throws rather than
  // reading past a short output.
  if (outs.at(0).total() != 1 || outs.at(1).total() != 2) {
    throw std::runtime_error("facenets: age/gender net gave unexpected output sizes");
  }
  AgeGender result;
  result.age = outs[0].ptr<float>()[0];
  result.male = outs[1].ptr<float>()[0];  // softmax over (male, female)
  return result;
}

AgeGender AgeGenderNet::estimateAligned(const cv::Mat& alignedFace) const {
  detail::requireRgb(alignedFace);
  const cv::Mat box = alignedFaceBox(alignedFace);
  cv::Mat mirrored;
  cv::flip(box, mirrored, 1);
  const AgeGender a = estimate(box);
  const AgeGender b = estimate(mirrored);
  // Both passes weigh the same: ages of 30 and 34 give 32.
  return {(a.age + b.age) / 2.f, (a.male + b.male) / 2.f};
}

}  // namespace facenets

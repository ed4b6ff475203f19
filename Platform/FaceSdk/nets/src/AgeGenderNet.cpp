#include "facenets/AgeGenderNet.h"

#include <stdexcept>

#include "NetRunner.h"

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
  if (outs.at(0).total() != 1 || outs.at(1).total() != 2) {
    throw std::runtime_error("facenets: age/gender net gave unexpected output sizes");
  }
  AgeGender result;
  result.age = outs[0].ptr<float>()[0];
  result.male = outs[1].ptr<float>()[0];  // softmax over (male, female)
  return result;
}

}  // namespace facenets

/*
 * Names the seven expression scores and runs the expression net on a face crop, or on an aligned
 * face as the mean of its face box and that box's mirror image. The net is reached only through
 * the Impl's NetRunner.
 */
#include "facenets/ExpressionNet.h"

#include <stdexcept>

#include "NetRunner.h"
#include "facenets/FaceAlignment.h"

namespace facenets {

const char* expressionName(Expression e) {
  static const char* const names[ExpressionCount] = {"neutral", "happy",     "sad",      "angry",
                                                     "fearful", "disgusted", "surprised"};
  // A value outside 0..ExpressionCount-1 gets an empty name instead of an out-of-bounds read of
  // the table.
  return e >= 0 && e < ExpressionCount ? names[e] : "";
}

struct ExpressionNet::Impl {
  Impl(const std::string& file, const RunnerOptions& options) : runner(file, options) {}
  detail::NetRunner runner;
};

ExpressionNet::ExpressionNet(const std::string& modelFile, const RunnerOptions& options)
    : impl_(std::make_unique<Impl>(modelFile, options)) {}

ExpressionNet::~ExpressionNet() = default;

Expressions ExpressionNet::estimate(const cv::Mat& rgbFace) const {
  std::vector<cv::Mat> outs;
  impl_->runner.run(detail::faceApiBlob(detail::centredSquare(rgbFace, kInputSize)), outs);
  // The single output must hold exactly one score per label, or the copy below would read the
  // wrong amount of memory.
  if (outs.at(0).total() != ExpressionCount) {
    throw std::runtime_error("facenets: expression net gave an unexpected output size");
  }
  Expressions scores;
  std::copy_n(outs[0].ptr<float>(), ExpressionCount, scores.begin());
  return scores;
}

Expressions ExpressionNet::estimateAligned(const cv::Mat& alignedFace) const {
  detail::requireRgb(alignedFace);
  const cv::Mat box = alignedFaceBox(alignedFace);
  cv::Mat mirrored;
  cv::flip(box, mirrored, 1);
  const Expressions a = estimate(box);
  const Expressions b = estimate(mirrored);
  Expressions mean;
  for (int i = 0; i < ExpressionCount; ++i) {
    // Averaging two score sets that each sum to 1 keeps the sum at 1.
    mean[i] = (a[i] + b[i]) / 2.f;
  }
  return mean;
}

}  // namespace facenets

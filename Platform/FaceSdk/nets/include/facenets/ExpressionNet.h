#pragma once

#include <array>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "facenets/RunnerOptions.h"

namespace facenets {

// Scores in the package's label order; they sum to 1 (softmax).
enum Expression { Neutral = 0, Happy, Sad, Angry, Fearful, Disgusted, Surprised, ExpressionCount };
using Expressions = std::array<float, ExpressionCount>;

// "neutral", "happy", "sad", "angry", "fearful", "disgusted", "surprised".
const char* expressionName(Expression e);

// face-api's facial expression net (112x112 input). Input as AgeGenderNet.
//
// Thread safety: as BlazeFace.
class ExpressionNet {
 public:
  static constexpr int kInputSize = 112;

  explicit ExpressionNet(const std::string& modelFile, const RunnerOptions& options = {});
  ~ExpressionNet();
  ExpressionNet(const ExpressionNet&) = delete;
  ExpressionNet& operator=(const ExpressionNet&) = delete;

  Expressions estimate(const cv::Mat& rgbFace) const;

  // On an aligned face: as AgeGenderNet::estimateAligned.
  Expressions estimateAligned(const cv::Mat& alignedFace) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace facenets

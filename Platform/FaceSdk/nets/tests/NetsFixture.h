#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "facenets/FaceNets.h"

namespace facenets::test {

inline std::string mediaPath(const std::string& name) {
  return std::string(PIVOT_ASSETS) + "/media/" + name;
}

// An RGB photo of the installed sample media; fails the test when missing.
inline cv::Mat loadRgb(const std::string& name) {
  const cv::Mat bgr = cv::imread(mediaPath(name), cv::IMREAD_COLOR);
  if (bgr.empty()) {
    ADD_FAILURE() << "missing sample " << mediaPath(name) << " (run scripts/setup.sh)";
    return {};
  }
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

// The five runners, loaded once per test binary from the installed models.
struct Nets {
  static Nets& get() {
    static Nets nets;
    return nets;
  }

  std::string folder = std::string(PIVOT_ASSETS) + "/models";
  std::unique_ptr<BlazeFace> detector;
  std::unique_ptr<Landmarks68> landmarks;
  std::unique_ptr<FaceDescriptorNet> descriptor;
  std::unique_ptr<AgeGenderNet> ageGender;
  std::unique_ptr<ExpressionNet> expression;

 private:
  Nets() {
    cv::setNumThreads(2);  // outside the face engine a pass may use OpenCV's pool
    detector = std::make_unique<BlazeFace>(modelPath(folder, kBlazeFaceFile));
    landmarks = std::make_unique<Landmarks68>(modelPath(folder, kLandmarks68File));
    descriptor = std::make_unique<FaceDescriptorNet>(modelPath(folder, kRecognitionFile));
    ageGender = std::make_unique<AgeGenderNet>(modelPath(folder, kAgeGenderFile));
    expression = std::make_unique<ExpressionNet>(modelPath(folder, kExpressionFile));
  }
};

// Detection, landmarks and the aligned face of the best face in a photo.
struct Face {
  FaceDetection detection;
  Points68 points{};
  cv::Mat aligned;
};

inline Face bestFace(const cv::Mat& rgb) {
  Face face;
  auto& nets = Nets::get();
  const auto found = nets.detector->detect(rgb);
  if (found.empty()) {
    ADD_FAILURE() << "no face found";
    return face;
  }
  face.detection = found.front();
  face.points = nets.landmarks->detect(rgb, face.detection.box);
  face.aligned = alignFace(rgb, fivePoints(face.points));
  return face;
}

}  // namespace facenets::test

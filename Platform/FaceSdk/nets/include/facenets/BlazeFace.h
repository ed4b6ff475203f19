#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "facenets/RunnerOptions.h"

namespace facenets {

// One face found by BlazeFace, in pixels of the image passed to detect().
struct FaceDetection {
  // Order of keypoints: the subject's right eye (left in the picture), left
  // eye, nose tip, mouth centre, right ear tragion, left ear tragion.
  enum Keypoint { RightEye = 0, LeftEye, NoseTip, Mouth, RightEar, LeftEar, KeypointCount };

  cv::Rect2f box;  // x, y, width, height
  float score = 0.f;  // 0..1
  std::array<cv::Point2f, KeypointCount> keypoints{};
};

// MediaPipe's short-range face detector (the "back camera" 256x256 model):
// the frame is letterboxed to a square (padding right/bottom), resized to
// 256x256, run through the net; the 896 anchor outputs are decoded,
// thresholded and merged by non-maximum suppression.
//
// Thread safety: every method may be called from any thread; one instance
// runs one forward pass at a time (calls are serialised by a mutex). For
// parallel detection make one instance per thread.
class BlazeFace {
 public:
  static constexpr int kInputSize = 256;
  static constexpr int kAnchorCount = 896;
  // Side in net-input pixels of the smallest face found reliably (measured:
  // 14 px scores above 0.7 on the sample photos, 10 px hardly ever).
  static constexpr int kSmallestFace = 16;

  struct Options {
    float scoreThreshold = 0.5f;  // logistic score a box needs
    float iouThreshold = 0.3f;  // boxes overlapping more are merged
    float minFaceSize = 0.f;  // boxes whose larger side is smaller are dropped (image pixels)
    int maxFaces = 0;  // best N after NMS; 0 keeps all
    // One pass sees faces down to kSmallestFace / 256 of the image's larger
    // side (about 120 px in a 1920 frame). Tiled, faces down to minFaceSize
    // are found too: overlapping tiles of side minFaceSize * 256 /
    // kSmallestFace are run besides the whole image (cost grows with the
    // number of tiles: 1920x1080 with minFaceSize 40 takes 16 passes).
    bool tiled = false;
  };

  explicit BlazeFace(const std::string& modelFile, const RunnerOptions& options = {});
  ~BlazeFace();
  BlazeFace(const BlazeFace&) = delete;
  BlazeFace& operator=(const BlazeFace&) = delete;

  // Faces in an RGB image, best first.
  std::vector<FaceDetection> detect(const cv::Mat& rgb, const Options& options) const;
  std::vector<FaceDetection> detect(const cv::Mat& rgb) const { return detect(rgb, Options{}); }

  // Faces inside roi only (clipped to the image); coordinates stay in the
  // pixels of the whole image.
  std::vector<FaceDetection> detect(const cv::Mat& rgb, const cv::Rect& roi, const Options& options) const;

 private:
  void collect(const cv::Mat& region, const cv::Point2f& offset, const Options& options,
               std::vector<FaceDetection>& candidates) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace facenets

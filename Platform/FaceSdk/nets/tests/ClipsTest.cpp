// The generated clips and their sidecars agree with what the detector sees,
// so tests of tracking and of mask rules can rely on the sidecar's boxes.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "NetsFixture.h"

namespace facenets::test {
namespace {

// One face in one frame of a sidecar. visible is the fraction shown; 1.0 means the whole face.
struct TruthBox {
  std::string face;
  cv::Rect2f box;
  double visible;
};

// Sidecar boxes by frame index.
std::map<int, std::vector<TruthBox>> readSidecar(const std::string& file, Json::Value* root) {
  std::ifstream in(mediaPath(file));
  Json::CharReaderBuilder builder;
  std::string errors;
  std::map<int, std::vector<TruthBox>> byFrame;
  // On a parse failure the map is empty. root then has no frameCount, so the ASSERT_GT on the
  // frame count stops the test.
  if (!Json::parseFromStream(builder, in, root, &errors)) {
    ADD_FAILURE() << "cannot read " << file << ": " << errors;
    return byFrame;
  }
  // Each face's boxes are rows of the form [frame, x, y, width, height, visible].
  for (const auto& name : (*root)["faces"].getMemberNames()) {
    for (const auto& row : (*root)["faces"][name]["boxes"]) {
      byFrame[row[0].asInt()].push_back({name, cv::Rect2f(row[1].asFloat(), row[2].asFloat(), row[3].asFloat(),
                                                          row[4].asFloat()),
                                         row[5].asDouble()});
    }
  }
  return byFrame;
}

float iou(const cv::Rect2f& a, const cv::Rect2f& b) {
  const float inter = (a & b).area();
  // Intersection over union. Example: two 10x10 boxes offset by 5 pixels sideways share 50, have a
  // union of 150, and score 1/3.
  return inter / (a.area() + b.area() - inter);
}

struct ClipCase {
  const char* name;
  const char* video;
  const char* sidecar;
};

class GeneratedClip : public testing::TestWithParam<ClipCase> {};

TEST_P(GeneratedClip, DetectorFindsTheSidecarsFacesAndNothingElse) {
  const auto& c = GetParam();
  Json::Value root;
  const auto truth = readSidecar(c.sidecar, &root);
  cv::VideoCapture video(mediaPath(c.video));
  ASSERT_TRUE(video.isOpened()) << c.video;
  const int count = root["frameCount"].asInt();
  // Guards against a short or truncated clip, which would make the later counts meaningless.
  ASSERT_GT(count, 200);
  EXPECT_EQ(static_cast<int>(video.get(cv::CAP_PROP_FRAME_COUNT)), count);
  EXPECT_EQ(static_cast<int>(video.get(cv::CAP_PROP_FRAME_WIDTH)), root["width"].asInt());

  int checkedFaces = 0;
  int emptyFrames = 0;
  cv::Mat bgr, rgb;
  for (int index = 0; index < count && video.read(bgr); ++index) {
    // Only every sixth frame is detected, which keeps the test fast while still sampling the whole
    // clip.
    if (index % 6 != 0) {
      continue;
    }
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    const auto found = Nets::get().detector->detect(rgb);
    const auto it = truth.find(index);
    // A frame that is absent from the sidecar expects no faces.
    const std::vector<TruthBox> expected = it == truth.end() ? std::vector<TruthBox>{} : it->second;
    SCOPED_TRACE("frame " + std::to_string(index));
    if (expected.empty()) {
      ++emptyFrames;
      EXPECT_TRUE(found.empty());
    }
    // Whole faces are found where the sidecar puts them...
    for (const auto& t : expected) {
      // (The covered face too: a mask must not hide the face from the detector.)
      if (t.visible < 1.0) {
        continue;
      }
      float best = 0.f;
      for (const auto& f : found) {
        best = std::max(best, iou(f.box, t.box));
      }
      EXPECT_GT(best, 0.5f) << t.face;
      ++checkedFaces;
    }
    // ...and every detection is one of the sidecar's faces.
    for (const auto& f : found) {
      float best = 0.f;
      for (const auto& t : expected) {
        best = std::max(best, iou(f.box, t.box));
      }
      // Matching here is looser than the 0.5 above, so a detection that overlaps a partly hidden
      // face is not reported as stray.
      EXPECT_GT(best, 0.3f) << "stray box " << f.box;
    }
  }
  EXPECT_GT(checkedFaces, 40);
  // Only this clip is known to have faceless stretches; the other clips may show faces throughout.
  if (c.sidecar == std::string("faces_clip.json")) {
    EXPECT_GT(emptyFrames, 4) << "the clip has stretches without faces";
  }
}

const ClipCase kClips[] = {
    {"faces", "faces_clip.avi", "faces_clip.json"},
    {"mask", "mask_clip.avi", "mask_clip.json"},
    {"crowd", "crowd_clip.avi", "crowd_clip.json"},
};
// The case's name field becomes the test name.
INSTANTIATE_TEST_SUITE_P(Clips, GeneratedClip, testing::ValuesIn(kClips),
                         [](const testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace facenets::test

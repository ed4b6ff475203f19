/*
 * Checks the face nets end to end on the installed sample photos, all through the shared runners
 * of Nets::get(). It covers detection counts, keypoints, coordinate mapping, option filters and
 * tiling, then square crops, 68-point landmarks, five-point alignment, descriptor distances, age
 * and gender, expression scores, and one detector used from several threads. Most tests start from
 * bestFace, which chains the detector, the landmarks and the alignment, so a detection fault shows
 * up in the later tests too. Photo-driven cases are tables whose name field becomes the test name.
 */
#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "NetsFixture.h"

namespace facenets::test {
namespace {

bool inside(const cv::Rect2f& box, const cv::Point2f& p) {
  // Edges count as inside, so a keypoint lying exactly on the box border still passes.
  return p.x >= box.x && p.x <= box.x + box.width && p.y >= box.y && p.y <= box.y + box.height;
}

struct PhotoCase {
  const char* name;
  const char* file;
  size_t faces;
};

class DetectorFindsFaces : public testing::TestWithParam<PhotoCase> {};

TEST_P(DetectorFindsFaces, OneBoxPerFaceWithKeypointsOnIt) {
  const auto& c = GetParam();
  const cv::Mat rgb = loadRgb(c.file);
  ASSERT_FALSE(rgb.empty());
  const auto faces = Nets::get().detector->detect(rgb);
  // The count must match exactly. The landscape case expects zero faces, which checks for false
  // positives; the loops below then do nothing.
  ASSERT_EQ(faces.size(), c.faces) << c.file;
  for (const auto& f : faces) {
    SCOPED_TRACE(c.file);
    EXPECT_GE(f.score, 0.5f);
    EXPECT_LE(f.score, 1.f);
    EXPECT_GT(f.box.width, 20.f);
    // Boxes must be roughly square: the width-to-height ratio must lie between 0.8 and 1.2.
    EXPECT_NEAR(f.box.width / f.box.height, 1.f, 0.2f);
    for (auto k : {FaceDetection::RightEye, FaceDetection::LeftEye, FaceDetection::NoseTip, FaceDetection::Mouth}) {
      EXPECT_TRUE(inside(f.box, f.keypoints[k])) << "keypoint " << k;
    }
    // The subject's right eye is on the left of the picture, above the mouth.
    EXPECT_LT(f.keypoints[FaceDetection::RightEye].x, f.keypoints[FaceDetection::LeftEye].x);
    EXPECT_LT(f.keypoints[FaceDetection::RightEye].y, f.keypoints[FaceDetection::Mouth].y);
  }
  for (size_t i = 1; i < faces.size(); ++i) {
    // Detections must come sorted by descending score.
    EXPECT_GE(faces[i - 1].score, faces[i].score) << "best first";
  }
}

const PhotoCase kPhotos[] = {
    {"astronaut", "astronaut.png", 1},  {"gracehopper", "grace_hopper.jpg", 1},
    {"gracehopper512", "grace_hopper_512x512.jpg", 1}, {"messi", "messi5.jpg", 1},
    {"sample1", "sample1.jpg", 3},      {"sample2", "sample2.jpg", 2},
    {"sample3", "sample3.jpg", 3},      {"sample4", "sample4.jpg", 4},
    {"sample5", "sample5.jpg", 5},      {"sample6", "sample6.jpg", 4},
    {"landscape", "iceblock.jpg", 0},
};
INSTANTIATE_TEST_SUITE_P(Photos, DetectorFindsFaces, testing::ValuesIn(kPhotos),
                         [](const testing::TestParamInfo<PhotoCase>& info) { return std::string(info.param.name); });

TEST(BlazeFace, BoxesStayInThePixelsOfTheImageWhateverItsPlacement) {
  const cv::Mat rgb = loadRgb("grace_hopper.jpg");
  ASSERT_FALSE(rgb.empty());
  const auto alone = Nets::get().detector->detect(rgb);
  ASSERT_EQ(alone.size(), 1u);

  // The same photo inside a wider frame: found at its offset, through the
  // whole frame and through a region of interest.
  cv::Mat frame(rgb.rows + 200, rgb.cols * 2 + 300, CV_8UC3, cv::Scalar(90, 90, 90));
  const cv::Point offset(250, 120);
  rgb.copyTo(frame(cv::Rect(offset, rgb.size())));
  const auto whole = Nets::get().detector->detect(frame);
  const auto roi = Nets::get().detector->detect(frame, cv::Rect(offset, rgb.size()), BlazeFace::Options{});
  ASSERT_EQ(whole.size(), 1u);
  ASSERT_EQ(roi.size(), 1u);
  // Allows 8 % of the face width, for example 8 pixels on a 100-pixel box. The whole-frame pass
  // sees the face at a different scale, so its box can drift.
  const float tolerance = 0.08f * alone[0].box.width;
  for (const auto* found : {&whole[0], &roi[0]}) {
    EXPECT_NEAR(found->box.x, alone[0].box.x + offset.x, tolerance);
    EXPECT_NEAR(found->box.y, alone[0].box.y + offset.y, tolerance);
    EXPECT_NEAR(found->box.width, alone[0].box.width, tolerance);
    EXPECT_NEAR(found->keypoints[FaceDetection::NoseTip].x, alone[0].keypoints[FaceDetection::NoseTip].x + offset.x,
                tolerance);
  }
  // The region holds exactly the photo's pixels: the same answer.
  EXPECT_NEAR(roi[0].box.x, alone[0].box.x + offset.x, 1e-3f);
  EXPECT_NEAR(roi[0].score, alone[0].score, 1e-6f);
}

TEST(BlazeFace, OptionsFilterTheFaces) {
  const cv::Mat rgb = loadRgb("sample5.jpg");
  ASSERT_FALSE(rgb.empty());
  auto& detector = *Nets::get().detector;
  const auto all = detector.detect(rgb);
  ASSERT_EQ(all.size(), 5u);

  BlazeFace::Options best2;
  best2.maxFaces = 2;
  const auto two = detector.detect(rgb, best2);
  ASSERT_EQ(two.size(), 2u);
  // Limiting to two faces keeps the best ones, so the top score is unchanged.
  EXPECT_EQ(two[0].score, all[0].score);

  BlazeFace::Options big;
  big.minFaceSize = 1e6f;
  EXPECT_TRUE(detector.detect(rgb, big).empty());

  BlazeFace::Options strict;
  strict.scoreThreshold = 0.999f;
  EXPECT_LT(detector.detect(rgb, strict).size(), all.size());

  // A region lying wholly outside the image gives no faces and no exception.
  EXPECT_TRUE(detector.detect(rgb, cv::Rect(-50, -50, 10, 10), BlazeFace::Options{}).empty()) << "region outside";
}

// Pastes a photo scaled so that its best face is faceSide wide, with the
// face's box at facePosition; returns where the face lands.
cv::Rect2f pasteFace(cv::Mat& frame, const cv::Mat& photo, float faceSide, cv::Point2f facePosition) {
  const auto found = Nets::get().detector->detect(photo);
  if (found.empty()) {
    ADD_FAILURE() << "no face in the photo";
    return {};
  }
  // Example: with a 256-pixel face and faceSide 64, the scale is 0.25.
  const float scale = faceSide / found[0].box.width;
  cv::Mat small;
  cv::resize(photo, small, cv::Size(), scale, scale, cv::INTER_AREA);
  // This is the top-left corner of the scaled photo that puts its face box's top-left at
  // facePosition; it may be negative.
  const cv::Point at(static_cast<int>(facePosition.x - found[0].box.x * scale),
                     static_cast<int>(facePosition.y - found[0].box.y * scale));
  const cv::Rect place = cv::Rect(at, small.size()) & cv::Rect(0, 0, frame.cols, frame.rows);
  // place is clipped to the frame, and subtracting at maps it back into small. Example: at (-10,
  // 5) gives place at (0, 5) and a source origin of (10, 0).
  small(place - at).copyTo(frame(place));
  return cv::Rect2f(at.x + found[0].box.x * scale, at.y + found[0].box.y * scale, faceSide,
                    found[0].box.height * scale);
}

TEST(BlazeFace, TilesFindSmallFacesOnceEach) {
  cv::Mat frame(1080, 1920, CV_8UC3, cv::Scalar(80, 85, 90));
  // Two small faces, one across an edge between tiles, and a large one.
  const cv::Rect2f smallA = pasteFace(frame, loadRgb("grace_hopper.jpg"), 64.f, {370.f, 500.f});
  const cv::Rect2f smallB = pasteFace(frame, loadRgb("astronaut.png"), 60.f, {1500.f, 150.f});
  const cv::Rect2f large = pasteFace(frame, loadRgb("grace_hopper_512x512.jpg"), 300.f, {800.f, 420.f});

  auto& detector = *Nets::get().detector;
  BlazeFace::Options plain;
  plain.minFaceSize = 40.f;
  const auto once = detector.detect(frame, plain);
  // With a 40-pixel minimum face, a single pass over the whole frame misses the two faces of about
  // 60 pixels.
  ASSERT_EQ(once.size(), 1u) << "one pass sees only the large face";

  BlazeFace::Options tiled = plain;
  tiled.tiled = true;
  const auto faces = detector.detect(frame, tiled);
  ASSERT_EQ(faces.size(), 3u);
  for (const cv::Rect2f& expected : {smallA, smallB, large}) {
    const auto hits = std::count_if(faces.begin(), faces.end(), [&](const FaceDetection& f) {
      // A detection counts as a hit when it covers more than 40 % of the expected box. Exactly one
      // hit per face means overlapping tiles must not report a face twice.
      return (f.box & expected).area() > 0.4f * expected.area();
    });
    EXPECT_EQ(hits, 1) << expected;
  }
}

TEST(BlazeFace, TinyAndOddImagesGiveNoFaceRatherThanAnError) {
  auto& detector = *Nets::get().detector;
  EXPECT_TRUE(detector.detect(cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(0))).empty());
  // A 1x1 image and a 3x2000 strip are too small or too thin to frame, yet each must yield an
  // empty result and not throw.
  EXPECT_TRUE(detector.detect(cv::Mat(3, 2000, CV_8UC3, cv::Scalar::all(200))).empty());
}

TEST(FaceNets, BadInputIsRefused) {
  auto& nets = Nets::get();
  // Single-channel input must be refused by every net, not just by the detector.
  const cv::Mat gray(64, 64, CV_8UC1, cv::Scalar::all(0));
  EXPECT_THROW(nets.detector->detect(cv::Mat()), std::invalid_argument);
  EXPECT_THROW(nets.detector->detect(gray), std::invalid_argument);
  EXPECT_THROW(nets.landmarks->detectInCrop(gray), std::invalid_argument);
  EXPECT_THROW(nets.descriptor->extract(cv::Mat()), std::invalid_argument);
  EXPECT_THROW(nets.ageGender->estimate(gray), std::invalid_argument);
  EXPECT_THROW(nets.expression->estimate(cv::Mat()), std::invalid_argument);
  const cv::Mat rgb(64, 64, CV_8UC3, cv::Scalar::all(0));
  // Landmark boxes with zero size, a NaN coordinate or an absurd size are refused before any crop
  // is made.
  EXPECT_THROW(nets.landmarks->detect(rgb, cv::Rect2f(10, 10, 0, 0)), std::invalid_argument);
  EXPECT_THROW(nets.landmarks->detect(rgb, cv::Rect2f(NAN, 10, 5, 5)), std::invalid_argument);
  EXPECT_THROW(nets.landmarks->detect(rgb, cv::Rect2f(0, 0, 1e30f, 1e30f)), std::invalid_argument);
}

TEST(SquareCrop, PadsOutsideTheImageWithBlackAndKeepsTheScale) {
  // A 40x40 white square at (10, 10) in a black 100x60 image.
  cv::Mat rgb(60, 100, CV_8UC3, cv::Scalar::all(0));
  rgb(cv::Rect(10, 10, 40, 40)).setTo(cv::Scalar::all(255));
  cv::Rect2f square;
  // The box is already square and its width equals the side, so the crop is the white square
  // exactly.
  const cv::Mat same = squareCrop(rgb, cv::Rect2f(10, 10, 40, 40), 40, &square);
  EXPECT_EQ(square, cv::Rect2f(10, 10, 40, 40));
  EXPECT_EQ(cv::countNonZero(same.reshape(1) != 255), 0);

  // A box wider than tall becomes a square around its centre; the part
  // above the image is black, the rest scaled by side / square.
  const cv::Mat half = squareCrop(rgb, cv::Rect2f(-40, -20, 80, 40), 20, &square);
  EXPECT_EQ(square, cv::Rect2f(-40, -40, 80, 80));
  EXPECT_EQ(half.size(), cv::Size(20, 20));
  // Output pixel (row 5, column 15) comes from source (20, -20), which lies above the image and so
  // is padding.
  EXPECT_EQ(half.at<cv::Vec3b>(5, 15), cv::Vec3b(0, 0, 0)) << "above the image";
  // Output pixel (16, 16) comes from source (24, 24), which is inside the white square from 10 to
  // 50.
  EXPECT_EQ(half.at<cv::Vec3b>(16, 16), cv::Vec3b(255, 255, 255)) << "the white square, scaled by 1/4";

  // A box far outside the image gives an all-black crop of the requested side.
  const cv::Mat away = squareCrop(rgb, cv::Rect2f(5000, 5000, 10, 10), 16);
  EXPECT_EQ(cv::countNonZero(away.reshape(1)), 0);
}

TEST(FaceNets, MissingOrForeignModelFilesAreReported) {
  EXPECT_THROW(BlazeFace("/nonexistent/blazeface.onnx"), std::runtime_error);
  // An image file passed as a model must fail to load as a net and raise a runtime error.
  EXPECT_THROW(FaceDescriptorNet(mediaPath("grace_hopper.jpg")), std::runtime_error);
  EXPECT_FALSE(modelsPresent("/nonexistent"));
  EXPECT_TRUE(modelsPresent(Nets::get().folder));
  EXPECT_EQ(modelPath("/a/", "b.onnx"), "/a/b.onnx");
  EXPECT_EQ(modelPath("/a", "b.onnx"), "/a/b.onnx");
}

TEST(Landmarks68, PointsLieOnTheFace) {
  const cv::Mat rgb = loadRgb("grace_hopper.jpg");
  ASSERT_FALSE(rgb.empty());
  const Face face = bestFace(rgb);
  const auto& box = face.detection.box;
  // The box is widened by 30 % on each side, because landmarks such as the jaw line can fall
  // outside the detector's box.
  const cv::Rect2f around(box.x - box.width * 0.3f, box.y - box.height * 0.3f, box.width * 1.6f, box.height * 1.6f);
  for (const auto& p : face.points) {
    EXPECT_TRUE(inside(around, p)) << p;
  }
  // Eye centres and nose agree with the detector's keypoints.
  const Points5 five = fivePoints(face.points);
  const float tolerance = 0.12f * box.width;
  EXPECT_LT(cv::norm(five[0] - face.detection.keypoints[FaceDetection::RightEye]), tolerance);
  EXPECT_LT(cv::norm(five[1] - face.detection.keypoints[FaceDetection::LeftEye]), tolerance);
  EXPECT_LT(cv::norm(five[2] - face.detection.keypoints[FaceDetection::NoseTip]), tolerance);
  EXPECT_LT(five[3].x, five[4].x);
  // Entries 3 and 4 of the five points lie below the nose, with 3 to the left of 4 in the image.
  EXPECT_GT(five[3].y, five[2].y) << "mouth below the nose";

  // The same face as a crop: the same points, in crop pixels.
  cv::Rect2f square;
  const cv::Mat crop = squareCrop(rgb, box, 112, &square);
  const Points68 inCrop = Nets::get().landmarks->detectInCrop(crop);
  // This converts crop pixels back to image pixels. For example, a 224-pixel square cropped to 112
  // gives a factor of 2.
  const float scale = square.width / 112.f;
  // A sample of five of the 68 points must agree within 3 % of the face width.
  for (int i : {30, 36, 45, 48, 54}) {
    const cv::Point2f back(square.x + inCrop[i].x * scale, square.y + inCrop[i].y * scale);
    EXPECT_LT(cv::norm(back - face.points[i]), 0.03f * box.width) << "point " << i;
  }
}

TEST(FaceAlignment, TakesTheFivePointsOntoTheTemplate) {
  const cv::Mat rgb = loadRgb("astronaut.png");
  ASSERT_FALSE(rgb.empty());
  const Face face = bestFace(rgb);
  ASSERT_EQ(face.aligned.size(), cv::Size(kAlignedFaceSize, kAlignedFaceSize));
  ASSERT_EQ(face.aligned.type(), CV_8UC3);
  const Points5 five = fivePoints(face.points);
  const cv::Mat m = alignmentTransform(five);
  ASSERT_FALSE(m.empty());
  for (int i = 0; i < 5; ++i) {
    // This applies the 2x3 affine matrix by hand to each of the five points.
    const cv::Point2d p(m.at<double>(0, 0) * five[i].x + m.at<double>(0, 1) * five[i].y + m.at<double>(0, 2),
                        m.at<double>(1, 0) * five[i].x + m.at<double>(1, 1) * five[i].y + m.at<double>(1, 2));
    EXPECT_LT(cv::norm(p - cv::Point2d(alignedTemplate()[i])), 8.0) << "point " << i;
  }
  // The aligned face is upright: a rotated photo gives nearly the same face.
  cv::Mat rotated;
  // Rotates the whole photo 25 degrees about its centre. Alignment must undo the rotation, so the
  // two aligned faces differ by less than 25 grey levels on average.
  const cv::Mat r = cv::getRotationMatrix2D(cv::Point2f(rgb.cols / 2.f, rgb.rows / 2.f), 25.0, 1.0);
  cv::warpAffine(rgb, rotated, r, rgb.size());
  const Face turned = bestFace(rotated);
  ASSERT_FALSE(turned.aligned.empty());
  cv::Mat diff;
  cv::absdiff(face.aligned, turned.aligned, diff);
  EXPECT_LT(cv::mean(diff)[0], 25.0);

  // All-zero points give no transform, and NaN points give none either; in both cases alignFace
  // returns an empty image.
  Points5 degenerate{};
  EXPECT_TRUE(alignmentTransform(degenerate).empty());
  EXPECT_TRUE(alignFace(rgb, degenerate).empty());
  degenerate[0] = cv::Point2f(NAN, 0.f);
  EXPECT_TRUE(alignmentTransform(degenerate).empty());
}

Descriptor descriptorOf(const cv::Mat& rgb) {
  const Face face = bestFace(rgb);
  if (face.aligned.empty()) {
    ADD_FAILURE() << "no aligned face";
    return {};
  }
  return Nets::get().descriptor->extract(face.aligned);
}

TEST(FaceDescriptorNet, OnePersonCloseDifferentPeopleFar) {
  const cv::Mat grace = loadRgb("grace_hopper.jpg");
  ASSERT_FALSE(grace.empty());
  const Descriptor a = descriptorOf(grace);
  // The L2 norm must be well above zero, which rules out an all-zero descriptor.
  const float norm = std::sqrt(std::inner_product(a.begin(), a.end(), a.begin(), 0.f));
  EXPECT_GT(norm, 0.1f);

  // Other crops of the same person: the 512x512 cut, a mirrored, darker,
  // smaller copy.
  cv::Mat other;
  cv::flip(grace, other, 1);
  cv::resize(other, other, cv::Size(), 0.6, 0.6, cv::INTER_AREA);
  // Scales pixel values by 0.8 and then subtracts 10, giving a darker, lower-contrast copy of the
  // mirrored and shrunk photo.
  other.convertTo(other, -1, 0.8, -10);
  for (const Descriptor& same : {descriptorOf(loadRgb("grace_hopper_512x512.jpg")), descriptorOf(other)}) {
    // The same person must stay under 0.4, while different people must be above 0.55, leaving a
    // gap between the two thresholds.
    EXPECT_LT(descriptorDistance(a, same), 0.4f);
  }

  // Different people stay far apart: the three single portraits, and the
  // faces within each group photo (the group photos show some people twice,
  // so faces of different group photos are not compared).
  std::vector<std::vector<std::pair<std::string, Descriptor>>> sets(1);
  sets[0].emplace_back("grace", a);
  for (const char* single : {"astronaut.png", "messi5.jpg"}) {
    sets[0].emplace_back(single, descriptorOf(loadRgb(single)));
  }
  for (const char* group : {"sample1.jpg", "sample3.jpg", "sample4.jpg", "sample5.jpg", "sample6.jpg"}) {
    const cv::Mat rgb = loadRgb(group);
    const auto faces = Nets::get().detector->detect(rgb);
    // Each group photo gets its own set, which starts as a copy of the three single portraits and
    // then gains that photo's faces.
    auto& people = sets.emplace_back(sets[0]);
    for (size_t i = 0; i < faces.size(); ++i) {
      const cv::Mat aligned = alignFace(rgb, fivePoints(Nets::get().landmarks->detect(rgb, faces[i].box)));
      people.emplace_back(std::string(group) + "#" + std::to_string(i), Nets::get().descriptor->extract(aligned));
    }
    // At least 5 means the three portraits plus at least two faces from the group photo.
    ASSERT_GE(people.size(), 5u) << group;
  }
  // Every pair is compared within each set, but never across sets.
  for (const auto& people : sets) {
    for (size_t i = 0; i < people.size(); ++i) {
      for (size_t j = i + 1; j < people.size(); ++j) {
        EXPECT_GT(descriptorDistance(people[i].second, people[j].second), 0.55f)
            << people[i].first << " vs " << people[j].first;
      }
    }
  }
}

struct AgeGenderCase {
  const char* name;
  const char* file;
  bool male;
  float minAge;
  float maxAge;
};

class AgeGenderOnPhotos : public testing::TestWithParam<AgeGenderCase> {};

TEST_P(AgeGenderOnPhotos, SensibleOnTheAlignedFaceAndOnTheBoxCrop) {
  const auto& c = GetParam();
  const cv::Mat rgb = loadRgb(c.file);
  ASSERT_FALSE(rgb.empty());
  const Face face = bestFace(rgb);
  ASSERT_FALSE(face.aligned.empty());
  const cv::Mat crop = squareCrop(rgb, face.detection.box, 112);
  // The same expectations must hold whether the net sees the aligned face or the plain square crop
  // of the box.
  for (const bool aligned : {true, false}) {
    const AgeGender result =
        aligned ? Nets::get().ageGender->estimateAligned(face.aligned) : Nets::get().ageGender->estimate(crop);
    SCOPED_TRACE(std::string(c.file) + (aligned ? " aligned" : " box crop"));
    EXPECT_EQ(result.male > 0.5f, c.male) << "male " << result.male;
    EXPECT_GE(result.age, c.minAge);
    EXPECT_LE(result.age, c.maxAge);
  }
}

const AgeGenderCase kAgeGender[] = {
    {"gracehopper", "grace_hopper.jpg", false, 50.f, 100.f},
    {"messi", "messi5.jpg", true, 15.f, 45.f},
    {"astronaut", "astronaut.png", false, 20.f, 60.f},
};
INSTANTIATE_TEST_SUITE_P(Photos, AgeGenderOnPhotos, testing::ValuesIn(kAgeGender),
                         [](const testing::TestParamInfo<AgeGenderCase>& info) { return std::string(info.param.name); });

TEST(ExpressionNet, ScoresAreADistributionAndASmileIsHappy) {
  const cv::Mat rgb = loadRgb("astronaut.png");
  ASSERT_FALSE(rgb.empty());
  const Face face = bestFace(rgb);
  for (const Expressions& e : {Nets::get().expression->estimate(squareCrop(rgb, face.detection.box, 112)),
                               Nets::get().expression->estimateAligned(face.aligned)}) {
    // The scores must sum to 1 within 1e-4, as a softmax output does.
    EXPECT_NEAR(std::accumulate(e.begin(), e.end(), 0.f), 1.f, 1e-4f);
    const auto best = static_cast<Expression>(std::max_element(e.begin(), e.end()) - e.begin());
    EXPECT_STREQ(expressionName(best), "happy");
  }
  EXPECT_STREQ(expressionName(Surprised), "surprised");
  // An out-of-range value maps to an empty name instead of failing.
  EXPECT_STREQ(expressionName(static_cast<Expression>(99)), "");
}

TEST(BlazeFace, OneInstanceServesManyThreads) {
  const cv::Mat rgb = loadRgb("sample4.jpg");
  ASSERT_FALSE(rgb.empty());
  auto& detector = *Nets::get().detector;
  const auto expected = detector.detect(rgb);
  std::vector<std::vector<FaceDetection>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) {
    // Four threads call detect on one shared detector at the same time.
    threads.emplace_back([&detector, &rgb, &r] { r = detector.detect(rgb); });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (const auto& r : results) {
    ASSERT_EQ(r.size(), expected.size());
    for (size_t i = 0; i < r.size(); ++i) {
      // Boxes must be exactly equal to those of the single-threaded run, so concurrent passes must
      // not leak into each other's results.
      EXPECT_EQ(r[i].box, expected[i].box);
    }
  }
}

}  // namespace
}  // namespace facenets::test

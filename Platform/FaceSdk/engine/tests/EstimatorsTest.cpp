/*
 * Runs the engine's estimators on real photos and checks results that a face pipeline must keep.
 * These cover warp geometry, separation of descriptors between people, how quality reacts to
 * spoiled images, head pose under mirroring, mask state, attributes and emotions, and the input
 * checks of the landmarks detector. One engine, detector and warper are built once per suite when
 * the test assets are present. Each test is guarded by `FSDK_REQUIRE_ASSETS` in `SetUp`. Helpers
 * detect faces, pick the largest, warp it and extract descriptors. `MaskOnPhotosTest` reuses the
 * fixture, edits photos in place through the 68 landmarks, and checks the mask state before and
 * after each edit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "TestSupport.h"

namespace {

using namespace fsdk;
using fsdk::test::loadPhoto;

// Wraps the image's own 8-bit three-channel pixels without copying, so drawing on the returned Mat
// changes the `Image` itself. The `Image` must outlive the Mat.
cv::Mat asMat(Image& image) {
    return cv::Mat(image.getHeight(), image.getWidth(), CV_8UC3, image.getData());
}

// One engine and every estimator, shared by the tests of this file.
class EstimatorsTest : public ::testing::Test {
protected:
    // Without assets the statics stay null and nothing is created. Each test is then stopped in
    // `SetUp` before it touches them.
    static void SetUpTestSuite() {
        if (!test::assetsPresent())
            return;
        s_data = new test::DataFolder();
        s_engine = createFaceEngine(s_data->path().c_str()).getValue();
        s_detector = s_engine->createDetector().getValue();
        s_warper = s_engine->createWarper().getValue();
    }
    static void TearDownTestSuite() {
        // Releases the warper and detector before the engine that made them, and deletes the data
        // folder last.
        s_warper.reset();
        s_detector.reset();
        s_engine.reset();
        delete s_data;
        s_data = nullptr;
    }
    void SetUp() override { FSDK_REQUIRE_ASSETS(); }

    // The warps of the faces in a photo, largest face first.
    static std::vector<Image> warps(const Image& photo) {
        std::vector<Face> faces;
        EXPECT_TRUE(s_detector->detect(photo, photo.getRect(), 20, DT_LANDMARKS5, faces).isOk());
        // Sorts by box area, largest first, so `front()` in `warp` is the main face.
        std::sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) {
            return a.detection.m_rect.getArea() > b.detection.m_rect.getArea();
        });
        std::vector<Image> out;
        for (const Face& f : faces)
            out.push_back(test::warpOf(s_warper, photo, f));
        return out;
    }
    static Image warp(const std::string& file) {
        auto all = warps(loadPhoto(file));
        // An empty `Image` means no face was found. Callers check `isValid()` before using it.
        return all.empty() ? Image() : all.front();
    }
    // A detection covering the whole image with score 1. It is used for warps, which already are
    // the face crop.
    static Detection whole(const Image& img) {
        return Detection(FloatRect(0.f, 0.f, float(img.getWidth()), float(img.getHeight())), img.getWidth(),
                         img.getHeight(), 1.f);
    }
    static IDescriptorPtr describe(const Image& warp) {
        // The extractor is created on the first call and reused by every later call in the
        // process.
        static IDescriptorExtractorPtr extractor = s_engine->createExtractor().getValue();
        auto d = s_engine->createDescriptor().getValue();
        EXPECT_TRUE(extractor->extractFromWarpedImage(warp, d.get()).isOk());
        return d;
    }

    static test::DataFolder* s_data;
    static IFaceEnginePtr s_engine;
    static IDetectorPtr s_detector;
    static IWarperPtr s_warper;
};

test::DataFolder* EstimatorsTest::s_data = nullptr;
IFaceEnginePtr EstimatorsTest::s_engine;
IDetectorPtr EstimatorsTest::s_detector;
IWarperPtr EstimatorsTest::s_warper;

TEST_F(EstimatorsTest, WarpLevelsTheEyesAtTheConfiguredSize) {
    const Image photo = loadPhoto("astronaut.png");
    // Turn the photo by 25 degrees: the warp must turn it back.
    cv::Mat src(photo.getHeight(), photo.getWidth(), CV_8UC3, const_cast<void*>(photo.getData()));
    cv::Mat turned;
    // Rotates about (256, 256) without scaling and keeps the original canvas size.
    cv::warpAffine(src, turned, cv::getRotationMatrix2D({256.f, 256.f}, 25.0, 1.0), src.size());
    const Image rotated(turned.cols, turned.rows, Format::R8G8B8, turned.data, true);
    auto face = s_detector->detectOne(rotated, rotated.getRect(), DT_LANDMARKS5).getValue();
    ASSERT_TRUE(face.isValid());
    const Transformation t = s_warper->createTransformation(face.detection, face.landmarks5.value());
    ASSERT_TRUE(t.isValid);
    // The warp's angle must undo the 25-degree turn in magnitude, within 6 degrees.
    EXPECT_NEAR(std::abs(t.angleDeg), 25.f, 6.f);
    Landmarks5 aligned;
    ASSERT_TRUE(s_warper->warp(face.landmarks5.value(), t, aligned).isOk());
    // After warping, the first two landmarks must lie level to within 2% of the warp size, which
    // is 5 px for a 250-px warp.
    EXPECT_NEAR(aligned.landmarks[0].y, aligned.landmarks[1].y, 0.02f * s_warper->getWarpSize());
    Image w;
    ASSERT_TRUE(s_warper->warp(rotated, t, w).isOk());
    EXPECT_EQ(w.getWidth(), 250);
    EXPECT_EQ(w.getHeight(), 250);
    EXPECT_EQ(w.getFormat(), Format::R8G8B8);

    Landmarks5 zeros;
    // All-zero landmarks cannot give a transformation, and a default `Transformation` is refused
    // by `warp`.
    EXPECT_FALSE(s_warper->createTransformation(face.detection, zeros).isValid);
    Image out;
    EXPECT_EQ(s_warper->warp(rotated, Transformation(), out).getError(), FSDKError::InvalidTransformation);
}

TEST_F(EstimatorsTest, DescriptorsOfOnePersonAreCloserThanOfDifferentPeople) {
    // Each person twice: the photo, and the photo mirrored, shrunk and darkened.
    const char* files[] = {"astronaut.png", "grace_hopper.jpg", "sample4.jpg", "sample6.jpg"};
    struct Person {
        std::string name;
        IDescriptorPtr a, b;
    };
    std::vector<Person> people;
    auto matcher = s_engine->createMatcher().getValue();
    for (const char* file : files) {
        const Image photo = loadPhoto(file);
        cv::Mat src(photo.getHeight(), photo.getWidth(), CV_8UC3, const_cast<void*>(photo.getData()));
        cv::Mat other;
        // Mirrors horizontally, then shrinks to 60% and scales brightness by 0.8, so the second
        // sample of each person differs in geometry and exposure.
        cv::flip(src, other, 1);
        cv::resize(other, other, cv::Size(), 0.6, 0.6, cv::INTER_AREA);
        other.convertTo(other, -1, 0.8, 0);
        const Image second(other.cols, other.rows, Format::R8G8B8, other.data, true);
        // The largest face of the photo and the same face in the mirrored copy.
        std::vector<Face> a, b;
        ASSERT_TRUE(s_detector->detect(photo, photo.getRect(), 20, DT_LANDMARKS5, a).isOk());
        ASSERT_TRUE(s_detector->detect(second, second.getRect(), 20, DT_LANDMARKS5, b).isOk());
        ASSERT_FALSE(a.empty()) << file;
        ASSERT_FALSE(b.empty()) << file;
        const Face& largest = *std::max_element(a.begin(), a.end(), [](const Face& x, const Face& y) {
            return x.detection.m_rect.getArea() < y.detection.m_rect.getArea();
        });
        // Where the largest face's centre lands after the mirror and the shrink. For a 512-wide
        // photo with the centre at x = 200, that is x = (512 − 200)·0.6 = 187.2, and y is scaled
        // by 0.6.
        const Point2f expected((photo.getWidth() - largest.detection.m_rect.center().x) * 0.6f,
                               largest.detection.m_rect.center().y * 0.6f);
        // The twin is the face in the changed copy whose centre lies nearest that point, so
        // another person in a group photo is not paired by mistake.
        const Face& twin = *std::min_element(b.begin(), b.end(), [&expected](const Face& x, const Face& y) {
            const Point2f dx = x.detection.m_rect.center() - expected, dy = y.detection.m_rect.center() - expected;
            return dx.x * dx.x + dx.y * dx.y < dy.x * dy.x + dy.y * dy.y;
        });
        people.push_back({std::string(file), describe(test::warpOf(s_warper, photo, largest)),
                          describe(test::warpOf(s_warper, second, twin))});
    }
    // `sameWorst` tracks the largest distance between two samples of one person, and
    // `differentBest` the smallest distance between different people. The starting values lie
    // outside any real distance.
    float sameWorst = 0.f, differentBest = 10.f;
    for (size_t i = 0; i < people.size(); ++i) {
        const auto same = matcher->match(people[i].a.get(), people[i].b.get()).getValue();
        EXPECT_GT(same.similarity, 0.5f) << people[i].name;
        sameWorst = std::max(sameWorst, same.distance);
        for (size_t j = 0; j < people.size(); ++j) {
            if (i == j)
                continue;
            const auto diff = matcher->match(people[i].a.get(), people[j].b.get()).getValue();
            EXPECT_LT(diff.similarity, 0.5f) << people[i].name << " vs " << people[j].name;
            differentBest = std::min(differentBest, diff.distance);
        }
    }
    // Every same-person distance must be below every cross-person distance, and below 0.45.
    EXPECT_LT(sameWorst, differentBest);
    EXPECT_LT(sameWorst, 0.45f);
}

TEST_F(EstimatorsTest, QualityDropsForBlurredDarkAndWashedOutFaces) {
    Image good = warp("grace_hopper.jpg");
    ASSERT_TRUE(good.isValid());
    auto quality = s_engine->createAGSEstimator().getValue();
    // The unspoiled warp is scored over the whole image, and it must be a good face (above 0.7) so
    // that the drops below mean something.
    const float base = quality->estimate(good, whole(good)).getValue();
    EXPECT_GT(base, 0.7f);
    struct Case {
        const char* name;
        std::function<void(cv::Mat&)> spoil;
    } cases[] = {{"blurred", [](cv::Mat& m) { cv::GaussianBlur(m, m, cv::Size(0, 0), 4.0); }},
                 {"dark", [](cv::Mat& m) { m.convertTo(m, -1, 0.15, 0); }},
                 {"washed out", [](cv::Mat& m) { m.convertTo(m, -1, 0.3, 190); }}};
    for (const auto& c : cases) {
        // Each spoil works on a clone through `asMat`, so `good` stays untouched for the next
        // case.
        Image spoiled = good.clone();
        cv::Mat m = asMat(spoiled);
        c.spoil(m);
        const auto r = quality->estimate(spoiled, whole(spoiled));
        ASSERT_TRUE(r.isOk());
        // Each spoil must cut the score to under 60% of the base, for example below 0.54 when the
        // base is 0.9.
        EXPECT_LT(r.getValue(), base * 0.6f) << c.name;
        EXPECT_GE(r.getValue(), 0.f);
    }
    EXPECT_EQ(quality->estimate(Image(), whole(good)).getError(), FSDKError::InvalidImage);
    EXPECT_STREQ(quality->estimate(Image(), whole(good)).what(), "Invalid image");
}

TEST_F(EstimatorsTest, HeadPoseIsSmallForFrontalFacesAndYawFlipsWithTheMirror) {
    auto pose = s_engine->createHeadPoseEstimator().getValue();
    for (const char* file : {"astronaut.png", "grace_hopper.jpg"}) {
        const Image photo = loadPhoto(file);
        auto face = s_detector->detectOne(photo, photo.getRect(), DT_BBOX).getValue();
        HeadPoseEstimation p;
        ASSERT_TRUE(pose->estimate(photo, face.detection, p).isOk());
        // Frontal portraits must have small angles. Pitch is allowed a wider bound than yaw and
        // roll.
        EXPECT_LT(std::abs(p.yaw), 12.f) << file;
        EXPECT_LT(std::abs(p.roll), 12.f) << file;
        EXPECT_LT(std::abs(p.pitch), 20.f) << file;
    }
    // A face turned aside (sample5's face with the largest yaw) and its mirror.
    const Image photo = loadPhoto("sample5.jpg");
    cv::Mat src(photo.getHeight(), photo.getWidth(), CV_8UC3, const_cast<void*>(photo.getData()));
    cv::Mat flipped;
    cv::flip(src, flipped, 1);
    const Image mirror(flipped.cols, flipped.rows, Format::R8G8B8, flipped.data, true);
    std::vector<Face> faces;
    ASSERT_TRUE(s_detector->detect(photo, photo.getRect(), 10, DT_BBOX, faces).isOk());
    float turned = 0.f;
    Detection turnedFace;
    for (const Face& f : faces) {
        HeadPoseEstimation p;
        ASSERT_TRUE(pose->estimate(photo, f.detection, p).isOk());
        // Keeps the face with the largest absolute yaw, with its sign.
        if (std::abs(p.yaw) > std::abs(turned)) {
            turned = p.yaw;
            turnedFace = f.detection;
        }
    }
    ASSERT_GT(std::abs(turned), 20.f);
    Detection mirrored = turnedFace;
    // Mirrors the box horizontally: the new left edge is the width minus the old right edge. For a
    // width of 800 and a box from 100 to 150, the new x is 650.
    mirrored.m_rect.x = photo.getWidth() - turnedFace.m_rect.right();
    HeadPoseEstimation m;
    ASSERT_TRUE(pose->estimate(mirror, mirrored, m).isOk());
    // A negative product means the yaw changed sign under the mirror, and the next check requires
    // its magnitude to stay within 10 degrees.
    EXPECT_LT(turned * m.yaw, 0.f);
    EXPECT_NEAR(std::abs(m.yaw), std::abs(turned), 10.f);
}

TEST_F(EstimatorsTest, LowerHalfCoveredIsNotNoMask) {
    auto mask = s_engine->createMedicalMaskEstimator().getValue();
    for (const char* file : {"astronaut.png", "grace_hopper.jpg", "sample6.jpg"}) {
        SCOPED_TRACE(file);
        Image w = warp(file);
        ASSERT_TRUE(w.isValid());
        MedicalMaskEstimationExtended bare;
        ASSERT_TRUE(mask->estimate(w, bare).isOk());
        EXPECT_EQ(bare.result, MedicalMaskExtended::NoMask);
        const float sum = bare.maskScore + bare.noMaskScore + bare.maskNotInPlace + bare.occludedFaceScore;
        // The four scores form one distribution over the states.
        EXPECT_NEAR(sum, 1.f, 1e-4f);

        const int s = w.getWidth();
        for (const cv::Scalar& colour : {cv::Scalar(150, 190, 215), cv::Scalar(240, 240, 240), cv::Scalar(25, 25, 30)}) {
            Image covered = w.clone();
            cv::Mat m = asMat(covered);
            // For a 250-px warp this covers x 50..200 and y 105..230, which is the nose and mouth
            // area. It must read as `Mask`.
            cv::rectangle(m, cv::Rect(s / 5, s * 42 / 100, s * 3 / 5, s / 2), colour, cv::FILLED);
            MedicalMaskEstimationExtended r;
            ASSERT_TRUE(mask->estimate(covered, r).isOk());
            EXPECT_EQ(r.result, MedicalMaskExtended::Mask) << colour;

            Image low = w.clone();
            cv::Mat n = asMat(low);
            // Starting at y 155, this box runs past the bottom edge, where OpenCV clips it, and
            // leaves the nose bare. It only has to be anything but `NoMask`.
            cv::rectangle(n, cv::Rect(s / 5, s * 62 / 100, s * 3 / 5, s / 2), colour, cv::FILLED);
            ASSERT_TRUE(mask->estimate(low, r).isOk());
            EXPECT_NE(r.result, MedicalMaskExtended::NoMask) << colour;
        }
    }
}

TEST_F(EstimatorsTest, AttributesAndEmotions) {
    auto attributes = s_engine->createAttributeEstimator().getValue();
    auto emotions = s_engine->createEmotionsEstimator().getValue();
    const Image young = warp("astronaut.png"), old = warp("grace_hopper.jpg");
    IAttributeEstimator::EstimationResult a, b;
    ASSERT_TRUE(attributes->estimate(young, IAttributeEstimator::estimateAll, a).isOk());
    ASSERT_TRUE(attributes->estimate(old, IAttributeEstimator::estimateAll, b).isOk());
    ASSERT_TRUE(a.age.valid());
    ASSERT_TRUE(a.gender.valid());
    // Ethnicity stays invalid even when every estimate is requested.
    EXPECT_FALSE(a.ethnicity.valid());  // no model for it
    // The second portrait must be judged over 20 years older than the first.
    EXPECT_GT(b.age.value(), a.age.value() + 20.f);
    EXPECT_LT(a.gender.value(), 0.5f);  // the astronaut is a woman
    EXPECT_GE(a.genderScore.value(), 0.5f);

    IAttributeEstimator::EstimationResult onlyAge;
    // With only the age bit requested, gender must be left unset rather than filled.
    ASSERT_TRUE(attributes->estimate(young, IAttributeEstimator::estimateAge, onlyAge).isOk());
    EXPECT_TRUE(onlyAge.age.valid());
    EXPECT_FALSE(onlyAge.gender.valid());

    EmotionsEstimation e;
    ASSERT_TRUE(emotions->estimate(young, e).isOk());
    const float sum = e.anger + e.disgust + e.fear + e.happiness + e.sadness + e.surprise + e.neutral;
    // The seven emotion scores must sum to 1.
    EXPECT_NEAR(sum, 1.f, 1e-3f);
    EXPECT_EQ(e.getPredominantEmotion(), EmotionsEstimation::Happiness);  // she smiles
    EXPECT_EQ(emotions->estimate(Image(), e).getError(), FSDKError::InvalidImage);
}

TEST_F(EstimatorsTest, LandmarksDetectorChecksItsSpans) {
    auto landmarks = s_engine->createFaceLandmarksDetector().getValue();
    const Image photo = loadPhoto("astronaut.png");
    auto face = s_detector->detectOne(photo, photo.getRect(), DT_LANDMARKS5).getValue();
    Landmarks5 five[1];
    Detection dets[1] = {face.detection};
    ASSERT_TRUE(landmarks->detectLandmarks5(photo, Span<const Detection>(dets), Span<Landmarks5>(five)).isOk());
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(five[0].landmarks[i].x, face.landmarks5.value().landmarks[i].x, 1.f);
        EXPECT_NEAR(five[0].landmarks[i].y, face.landmarks5.value().landmarks[i].y, 1.f);
    }
    Landmarks5 two[2];
    // The output span must match the input in length: two outputs for one detection is refused
    // rather than partly filled.
    EXPECT_EQ(landmarks->detectLandmarks5(photo, Span<const Detection>(dets), Span<Landmarks5>(two)).getError(),
              FSDKError::InvalidSpanSize);
    // A box lying wholly outside the photo is refused as a detection.
    Detection outside[1] = {Detection(FloatRect(900.f, 900.f, 50.f, 50.f), 512, 512, 1.f)};
    EXPECT_EQ(landmarks->detectLandmarks5(photo, Span<const Detection>(outside), Span<Landmarks5>(five)).getError(),
              FSDKError::InvalidDetection);
    // Boxes that would make huge crops or have no size are refused, not cropped.
    const Detection bad[] = {Detection(FloatRect(0.f, 0.f, 1e7f, 1e7f), 512, 512, 1.f),
                             Detection(FloatRect(NAN, 0.f, 50.f, 50.f), 512, 512, 1.f)};
    auto pose = s_engine->createHeadPoseEstimator().getValue();
    // Each bad box must be refused in the same way by the landmarks detector, the pose estimator
    // and redetection.
    for (const Detection& d : bad) {
        Detection one[1] = {d};
        EXPECT_EQ(landmarks->detectLandmarks5(photo, Span<const Detection>(one), Span<Landmarks5>(five)).getError(),
                  FSDKError::InvalidDetection);
        HeadPoseEstimation p;
        EXPECT_EQ(pose->estimate(photo, d, p).getError(), FSDKError::InvalidDetection);
        EXPECT_EQ(s_detector->redetectOne(photo, d, DT_BBOX).getError(), FSDKError::InvalidDetection);
    }
}

}  // namespace

// The mask estimate on real faces that fool a colour rule: dark lipstick and
// tinted light on bare faces, a mask of the face's own skin colour, a mask
// printed with coloured dots, and a mask pulled below the nose. Make-up and
// masks are drawn from the 68 landmarks.
enum class Change { Lipstick, BlueLight, SkinColouredMask, PatternedMask, MaskBelowNose };

// One row of the parameterized test: case name, photo file, the edit to apply, and the mask state
// expected afterwards.
struct MaskCase {
    const char* name;
    const char* file;
    Change change;
    MedicalMaskExtended expected;
};

class MaskOnPhotosTest : public EstimatorsTest, public ::testing::WithParamInterface<MaskCase> {
protected:
    // Landmarks first..last as a polygon.
    static std::vector<std::vector<cv::Point>> outline(const Landmarks68& l, int first, int last) {
        // Landmarks from `first` to `last` inclusive, rounded to pixels and wrapped as the one
        // polygon that `fillPoly` takes.
        std::vector<cv::Point> p;
        for (int i = first; i <= last; ++i)
            p.emplace_back(cvRound(l.landmarks[i].x), cvRound(l.landmarks[i].y));
        return {p};
    }

    static void change(cv::Mat& rgb, const Landmarks68& l, Change how) {
        const auto at = [&l](int i) { return cv::Point2f(l.landmarks[i].x, l.landmarks[i].y); };
        switch (how) {
        case Change::Lipstick: {
            cv::Mat lips(rgb.size(), CV_8U, cv::Scalar(0));
            // The outer lip contour is filled and the inner contour cleared, so only the lips are
            // painted and the mouth opening stays.
            cv::fillPoly(lips, outline(l, 48, 59), cv::Scalar(255), cv::LINE_AA);
            cv::fillPoly(lips, outline(l, 60, 67), cv::Scalar(0), cv::LINE_AA);
            cv::Mat plum(rgb.size(), CV_8UC3, cv::Scalar(90, 15, 45));
            cv::Mat blended;
            // Blends 20% photo with 80% colour over the whole frame, and the lip mask then copies
            // only the lips back.
            cv::addWeighted(rgb, 0.2, plum, 0.8, 0, blended);
            blended.copyTo(rgb, lips);
            break;
        }
        case Change::BlueLight: {
            std::vector<cv::Mat> ch;
            cv::split(rgb, ch);
            // In this RGB Mat channel 0 is red and channel 2 is blue. Red is cut to 70% and blue
            // raised by 25%, saturating at 255.
            ch[0].convertTo(ch[0], CV_8U, 0.7);
            ch[1].convertTo(ch[1], CV_8U, 0.85);
            ch[2].convertTo(ch[2], CV_8U, 1.25);
            cv::merge(ch, rgb);
            break;
        }
        case Change::SkinColouredMask:
        case Change::PatternedMask:
        case Change::MaskBelowNose: {
            const bool below = how == Change::MaskBelowNose;
            // Starts from jaw landmarks 2 to 14 and closes over the face through three points at
            // the top.
            auto polygon = outline(l, 2, 14);
            std::vector<cv::Point>& poly = polygon.front();
            // For the normal mask the top is 30% of the way from landmark 28 to 29, high on the
            // nose. For the mask below the nose it is 45% of the way from 33 to 51, between nose
            // and upper lip.
            const cv::Point2f top = below ? at(33) + (at(51) - at(33)) * 0.45f : at(28) + (at(29) - at(28)) * 0.3f;
            // The side corners sit halfway between the jaw point and the top for a worn mask, and
            // level with the top when the mask is pulled down.
            poly.emplace_back(cvRound(at(14).x), cvRound(below ? top.y : (at(14).y + top.y) / 2));
            poly.emplace_back(cvRound(top.x), cvRound(top.y));
            poly.emplace_back(cvRound(at(2).x), cvRound(below ? top.y : (at(2).y + top.y) / 2));
            // Skin colour: the cheeks between the eyes and the mouth corners.
            cv::Mat cheeks(rgb.size(), CV_8U, cv::Scalar(0));
            // The cheek sample circles have a radius of 8% of the distance between landmarks 36
            // and 45, centred between the eye corners and the mouth corners.
            const float r = static_cast<float>(cv::norm(at(36) - at(45))) * 0.08f;
            cv::circle(cheeks, (at(39) + at(48)) * 0.5f, cvRound(r), cv::Scalar(255), cv::FILLED);
            cv::circle(cheeks, (at(42) + at(54)) * 0.5f, cvRound(r), cv::Scalar(255), cv::FILLED);
            const cv::Scalar colour = below                            ? cv::Scalar(150, 195, 220)
                                      : how == Change::PatternedMask ? cv::Scalar(70, 90, 160)
                                                                     : cv::mean(rgb, cheeks);
            cv::fillPoly(rgb, polygon, colour, cv::LINE_AA);
            if (how == Change::PatternedMask) {
                // Dots of many colours in rows, inside the mask only.
                cv::Mat dots = rgb.clone(), inside(rgb.size(), CV_8U, cv::Scalar(0));
                cv::fillPoly(inside, polygon, cv::Scalar(255));
                // The fixed seed makes the dot colours the same in every run.
                std::mt19937 rng(7);
                std::uniform_int_distribution<int> channel(0, 255);
                const cv::Rect box = cv::boundingRect(poly);
                // Dot spacing is a ninth of the width between landmarks 0 and 16, and never less
                // than 6 px. Odd rows shift by half a step.
                const int step = std::max(6, cvRound(cv::norm(at(0) - at(16)) / 9));
                for (int y = box.y; y < box.br().y + step; y += step)
                    for (int x = box.x + ((y / step) % 2) * step / 2; x < box.br().x + step; x += step)
                        cv::circle(dots, {x, y}, step / 3, cv::Scalar(channel(rng), channel(rng), channel(rng)),
                                   cv::FILLED, cv::LINE_AA);
                dots.copyTo(rgb, inside);
            }
            break;
        }
        }
    }
};

TEST_P(MaskOnPhotosTest, StateOfTheChangedFace) {
    const MaskCase& c = GetParam();
    Image photo = loadPhoto(c.file);
    ASSERT_TRUE(photo.isValid());
    auto landmarks = s_engine->createFaceLandmarksDetector().getValue();
    auto mask = s_engine->createMedicalMaskEstimator().getValue();
    std::vector<Face> faces;
    ASSERT_TRUE(s_detector->detect(photo, photo.getRect(), 20, DT_BBOX, faces).isOk());
    ASSERT_FALSE(faces.empty());
    const Face& largest = *std::max_element(faces.begin(), faces.end(), [](const Face& a, const Face& b) {
        return a.detection.m_rect.getArea() < b.detection.m_rect.getArea();
    });
    // The 68 landmarks are taken from the unedited photo, and the edits are placed with them.
    Landmarks68 l;
    ASSERT_TRUE(landmarks
                    ->detectLandmarks68(photo, Span<const Detection>(&largest.detection, 1),
                                        Span<Landmarks68>(&l, 1))
                    .isOk());

    // The warp of the face found where the largest one was.
    const auto warpThere = [&](const Image& image) {
        std::vector<Face> found;
        EXPECT_TRUE(s_detector->detect(image, image.getRect(), 20, DT_LANDMARKS5, found).isOk());
        const FloatRect& r = largest.detection.m_rect;
        for (const Face& f : found) {
            const FloatRect& q = f.detection.m_rect;
            // Accepts a detection whose centre lies within a third of the original box width of
            // the original centre. When none does, the empty `Image` makes the estimate below
            // fail.
            if (std::hypot(q.x + q.width / 2 - r.x - r.width / 2, q.y + q.height / 2 - r.y - r.height / 2) <
                r.width / 3)
                return test::warpOf(s_warper, image, f);
        }
        return Image();
    };
    MedicalMaskEstimationExtended before;
    ASSERT_TRUE(mask->estimate(warpThere(photo), before).isOk());
    // The face must read as bare before the edit, so any change in the result comes from the edit.
    EXPECT_EQ(before.result, MedicalMaskExtended::NoMask) << "unchanged " << c.file;

    // `asMat` edits `photo` in place, so the second `warpThere` detects and warps the changed
    // pixels.
    cv::Mat rgb = asMat(photo);
    change(rgb, l, c.change);
    MedicalMaskEstimationExtended after;
    ASSERT_TRUE(mask->estimate(warpThere(photo), after).isOk());
    EXPECT_EQ(after.result, c.expected) << c.name << " mask " << after.maskScore << " none " << after.noMaskScore
                                        << " below " << after.maskNotInPlace << " occluded " << after.occludedFaceScore;
}

const MaskCase kMaskCases[] = {
    {"LipstickAstronaut", "astronaut.png", Change::Lipstick, MedicalMaskExtended::NoMask},
    {"LipstickGroup", "sample6.jpg", Change::Lipstick, MedicalMaskExtended::NoMask},
    {"BlueLightHopper", "grace_hopper.jpg", Change::BlueLight, MedicalMaskExtended::NoMask},
    {"BlueLightGroup", "sample3.jpg", Change::BlueLight, MedicalMaskExtended::NoMask},
    {"SkinColouredMaskAstronaut", "astronaut.png", Change::SkinColouredMask, MedicalMaskExtended::Mask},
    {"SkinColouredMaskHopper", "grace_hopper.jpg", Change::SkinColouredMask, MedicalMaskExtended::Mask},
    {"SkinColouredMaskGroup", "sample6.jpg", Change::SkinColouredMask, MedicalMaskExtended::Mask},
    {"PatternedMaskGroup", "sample3.jpg", Change::PatternedMask, MedicalMaskExtended::Mask},
    {"MaskBelowNoseAstronaut", "astronaut.png", Change::MaskBelowNose, MedicalMaskExtended::MaskNotInPlace},
    {"MaskBelowNoseHopper", "grace_hopper.jpg", Change::MaskBelowNose, MedicalMaskExtended::MaskNotInPlace},
};

// Names each instance after its case's `name`, so a failure shows which photo and edit broke.
INSTANTIATE_TEST_SUITE_P(RealFaces, MaskOnPhotosTest, ::testing::ValuesIn(kMaskCases),
                         [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

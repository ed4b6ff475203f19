#include "FaceTracker.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace tsdk::detail {
namespace {

// A textured square moving over a textured background: enough structure for
// optical flow, and a box the test knows in every frame.
class MovingPatch {
public:
    explicit MovingPatch(cv::Point2f start = {100.f, 120.f}, cv::Point2f step = {4.f, 1.f}, uint64_t seed = 7)
        : m_start(start), m_step(step), m_background(360, 640, CV_8UC1), m_patch(80, 80, CV_8UC1) {
        cv::RNG rng(seed);
        rng.fill(m_background, cv::RNG::UNIFORM, 0, 255);
        cv::GaussianBlur(m_background, m_background, cv::Size(9, 9), 3);
        rng.fill(m_patch, cv::RNG::UNIFORM, 0, 255);
        cv::GaussianBlur(m_patch, m_patch, cv::Size(5, 5), 1.5);
    }

    cv::Rect2f box(int frame) const {
        return {m_start.x + m_step.x * frame, m_start.y + m_step.y * frame, 80.f, 80.f};
    }

    cv::Mat frame(int frame, bool withPatch = true) const {
        cv::Mat out = m_background.clone();
        if (withPatch)
            paint(out, frame);
        return out;
    }

    // Draws this patch, where it is at frame, over another scene's frame.
    void paint(cv::Mat& out, int frame) const {
        const cv::Rect r(box(frame));
        const cv::Rect inside = r & cv::Rect(0, 0, out.cols, out.rows);
        m_patch(cv::Rect(inside.x - r.x, inside.y - r.y, inside.width, inside.height)).copyTo(out(inside));
    }

private:
    cv::Point2f m_start;
    cv::Point2f m_step;
    cv::Mat m_background;
    cv::Mat m_patch;
};

std::vector<FaceDetection> detect(const cv::Rect2f& box) { return {{box, 0.9f}}; }

TEST(FaceTracker, FlowCarriesTheBoxBetweenDetections) {
    MovingPatch scene;
    FaceTracker tracker({18, 1, 0.3f});
    const auto first = detect(scene.box(0));
    FrameTracks out = tracker.update(scene.frame(0), &first);
    ASSERT_EQ(out.tracks.size(), 1u);
    const uint32_t id = out.tracks[0].id;
    EXPECT_TRUE(out.tracks[0].detected);

    for (int f = 1; f < 10; ++f) {
        out = tracker.update(scene.frame(f), nullptr);
        ASSERT_EQ(out.tracks.size(), 1u) << "frame " << f;
        EXPECT_EQ(out.tracks[0].id, id);
        EXPECT_FALSE(out.tracks[0].detected);
        EXPECT_NEAR(out.tracks[0].box.x, scene.box(f).x, 1.5) << "frame " << f;
        EXPECT_NEAR(out.tracks[0].box.y, scene.box(f).y, 1.5) << "frame " << f;
        EXPECT_NEAR(out.tracks[0].box.width, 80.f, 4.f) << "frame " << f;
        EXPECT_FLOAT_EQ(out.tracks[0].lastDetectionScore, 0.9f);
    }
    // A detection at the carried box joins the same track.
    const auto again = detect(scene.box(10));
    out = tracker.update(scene.frame(10), &again);
    ASSERT_EQ(out.tracks.size(), 1u);
    EXPECT_EQ(out.tracks[0].id, id);
    EXPECT_TRUE(out.tracks[0].detected);
}

// Faces moving apart are each carried by their own flow, and one the flow
// loses stops showing while the other goes on.
TEST(FaceTracker, FlowCarriesEachFaceOnItsOwn) {
    const MovingPatch right({100.f, 120.f}, {4.f, 1.f}, 7);
    const MovingPatch left({420.f, 200.f}, {-3.f, -2.f}, 11);
    const int vanishes = 6;  // from this frame on the left patch is gone, its place flat
    const cv::Rect flat = cv::Rect(left.box(vanishes - 1)) + cv::Size(60, 60) - cv::Point(30, 30);
    auto frame = [&](int f) {
        cv::Mat out = right.frame(f);
        if (f < vanishes)
            left.paint(out, f);
        else
            out(flat).setTo(128);
        return out;
    };
    FaceTracker tracker({18, 1, 0.3f});
    const std::vector<FaceDetection> both{{right.box(0), 0.9f}, {left.box(0), 0.8f}};
    FrameTracks out = tracker.update(frame(0), &both);
    ASSERT_EQ(out.tracks.size(), 2u);
    const uint32_t rightId = out.tracks[0].id;
    const uint32_t leftId = out.tracks[1].id;

    for (int f = 1; f < 10; ++f) {
        out = tracker.update(frame(f), nullptr);
        bool sawRight = false;
        for (const TrackReport& t : out.tracks) {
            const MovingPatch& patch = t.id == rightId ? right : left;
            if (t.id == rightId)
                sawRight = true;
            else
                EXPECT_EQ(t.id, leftId);
            EXPECT_NEAR(t.box.x, patch.box(f).x, 1.5) << "track " << t.id << ", frame " << f;
            EXPECT_NEAR(t.box.y, patch.box(f).y, 1.5) << "track " << t.id << ", frame " << f;
        }
        EXPECT_TRUE(sawRight) << "frame " << f;
        EXPECT_EQ(out.tracks.size(), f < vanishes ? 2u : 1u) << "frame " << f;
    }
}

// A track the flow cannot carry is not shown on a frame the detector skips:
// the frames changed size, or its box is too small to follow. It is hidden,
// not ended: only the detector ends tracks.
TEST(FaceTracker, TrackTheFlowCannotCarryIsHidden) {
    const MovingPatch scene;
    const struct {
        const char* name;
        cv::Rect2f box;
        cv::Size next;
    } cases[] = {
        {"frame size changed", scene.box(0), {320, 180}},
        {"box under 4 px", {200.f, 150.f, 3.f, 3.f}, {640, 360}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaceTracker tracker({18, 1, 0.3f});
        const auto first = detect(c.box);
        ASSERT_EQ(tracker.update(scene.frame(0), &first).tracks.size(), 1u);
        cv::Mat next;
        cv::resize(scene.frame(1), next, c.next);
        const FrameTracks out = tracker.update(next, nullptr);
        EXPECT_TRUE(out.tracks.empty());
        EXPECT_TRUE(out.ended.empty());
        EXPECT_EQ(tracker.liveTracks(), 1u);
    }
}

TEST(FaceTracker, TrackEndsAfterSkipFramesWithoutDetection) {
    MovingPatch scene;
    const int skipFrames = 6;
    FaceTracker tracker({skipFrames, 1, 0.3f});
    const auto first = detect(scene.box(0));
    const uint32_t id = tracker.update(scene.frame(0), &first).tracks.at(0).id;

    // The patch is gone; the detector runs every other frame and finds nothing.
    const std::vector<FaceDetection> none;
    int endedAt = -1;
    for (int f = 1; f <= 12 && endedAt < 0; ++f) {
        const FrameTracks out = tracker.update(scene.frame(f, false), f % 2 == 0 ? &none : nullptr);
        if (!out.ended.empty()) {
            EXPECT_EQ(out.ended, std::vector<uint32_t>{id});
            EXPECT_TRUE(out.tracks.empty());
            endedAt = f;
        }
    }
    EXPECT_EQ(endedAt, skipFrames);
    EXPECT_EQ(tracker.liveTracks(), 0u);
}

TEST(FaceTracker, NewFaceGetsNewIdAndShortTracksStayUnreported) {
    MovingPatch scene;
    FaceTracker tracker({2, 3, 0.3f});
    const cv::Rect2f other(450.f, 50.f, 60.f, 60.f);
    std::vector<FaceDetection> both = detect(scene.box(0));
    both.push_back({other, 0.8f});

    // Seen in fewer than three frames: neither reported nor reported as ended.
    FrameTracks out = tracker.update(scene.frame(0), &both);
    EXPECT_TRUE(out.tracks.empty());
    const auto onlyFirst = detect(scene.box(1));
    out = tracker.update(scene.frame(1), &onlyFirst);
    EXPECT_TRUE(out.tracks.empty());
    const auto firstAgain = detect(scene.box(2));
    out = tracker.update(scene.frame(2), &firstAgain);
    EXPECT_TRUE(out.ended.empty()) << "the second box was never reported";
    ASSERT_EQ(out.tracks.size(), 1u);
    EXPECT_EQ(out.tracks[0].id, 1u);
    EXPECT_EQ(tracker.liveTracks(), 1u);

    // A detection far from every track starts a new one with a new id.
    std::vector<FaceDetection> fresh = detect(scene.box(3));
    fresh.push_back({other, 0.8f});
    tracker.update(scene.frame(3), &fresh);
    EXPECT_EQ(tracker.liveTracks(), 2u);
}

TEST(FaceTracker, IntersectionOverUnion) {
    EXPECT_FLOAT_EQ(iou({0, 0, 10, 10}, {0, 0, 10, 10}), 1.f);
    EXPECT_FLOAT_EQ(iou({0, 0, 10, 10}, {5, 0, 10, 10}), 50.f / 150.f);
    EXPECT_FLOAT_EQ(iou({0, 0, 10, 10}, {20, 20, 5, 5}), 0.f);
    EXPECT_FLOAT_EQ(iou({0, 0, 0, 0}, {0, 0, 0, 0}), 0.f);
}

// The detector and the flow see the frame exactly as bilinear resizing gives
// it, whichever way it is scaled.
TEST(FaceTracker, ScaledFrameIsBilinearResizeBitForBit) {
    const struct {
        cv::Size from, to;
        int type;
        bool window;  // a part of a larger image: rows not contiguous
    } cases[] = {
        {{1920, 1080}, {640, 360}, CV_8UC3, false},  // odd factor: centre pixels
        {{1920, 1080}, {640, 360}, CV_8UC3, true},
        {{1920, 1080}, {640, 360}, CV_8UC1, false},
        {{2500, 1500}, {500, 300}, CV_8UC3, false},  // factor 5
        {{1280, 720}, {640, 360}, CV_8UC3, false},   // even factor: interpolated
        {{1920, 1080}, {640, 361}, CV_8UC3, false},  // not a whole factor both ways
        {{1921, 1080}, {640, 360}, CV_8UC3, false},
    };
    cv::RNG rng(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " channels " << CV_MAT_CN(c.type)
                                        << (c.window ? " window" : ""));
        cv::Mat whole(c.from.height + 6, c.from.width + 10, c.type);
        rng.fill(whole, cv::RNG::UNIFORM, 0, 256);
        const cv::Mat src = c.window ? whole(cv::Rect(5, 3, c.from.width, c.from.height))
                                     : whole(cv::Rect(0, 0, c.from.width, c.from.height)).clone();
        cv::Mat expected, got;
        cv::resize(src, expected, c.to, 0, 0, cv::INTER_LINEAR);
        scaleFrame(src, c.to, got);
        ASSERT_EQ(got.size(), expected.size());
        ASSERT_EQ(got.type(), expected.type());
        EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0);
    }
}

} // namespace
} // namespace tsdk::detail

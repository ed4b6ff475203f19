// The observer over the real face and track engines on the generated clip: a
// face pans in, stays and leaves, then nobody is in view. The sidecar JSON
// holds every face's box per frame.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/videoio.hpp>

#include "Observer.h"
#include "ObserverFixture.h"
#include "TestHost/Frames.h"

namespace observertest {
namespace {

using namespace std::chrono_literals;

// Frames of the clip pushed: the first face's whole segment and the empty
// frames after it.
constexpr int kFrames = 215;
// A null push before this frame, which must not use a number.
constexpr int kNullBefore = 50;
// The frame whose full image is kept for the estimation checks.
constexpr int kWarpFrame = 90;
// The first frame of the clip's next faces.
constexpr int kNextFacesFrame = 210;

// Timestamps start at 1000 and step by 40 per frame: frame 0 is 1000, frame 90 is 4600.
ZEL8::timestamp_t Ts(int frame) { return 1000 + 40 * static_cast<ZEL8::timestamp_t>(frame); }

// The face's ground truth from the sidecar: an inclusive range of fully visible frames and its box
// for each frame listed.
struct Face {
    int lastFrame = 0;
    int fullFirst = 0;
    int fullLast = 0;
    std::map<int, ZEL8::Rectangle> boxes;
};

// Intersection over union. Two 10x10 boxes offset by 5 horizontally share 50 of 150 pixels, giving
// 0.33, which just passes OnFace's 0.3 cut.
float Overlap(const ZEL8::Rectangle& a, const ZEL8::Rectangle& b) {
    const int l = std::max(a.left, b.left), t = std::max(a.top, b.top);
    const int r = std::min(a.left + a.width, b.left + b.width), d = std::min(a.top + a.height, b.top + b.height);
    // Boxes that do not overlap, or only touch at an edge, give zero.
    if (r <= l || d <= t) {
        return 0.f;
    }
    const float inter = static_cast<float>(r - l) * static_cast<float>(d - t);
    return inter / (static_cast<float>(a.width) * a.height + static_cast<float>(b.width) * b.height - inter);
}

// Waits until the stream holds fewer than `queued` frames not yet processed.
bool WaitBelow(VAZiridor::Observer& observer, uint64_t queued, std::chrono::seconds limit) {
    // Polls every 2 ms. The queue is checked before the clock, so a condition met at the deadline
    // still counts as success.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const VAZiridor::Statistics s = observer.GetStatistics();
        // The comparison is strict, so queued 1 waits until every pushed frame has been processed.
        if (s.pushed - s.processed < queued) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
}

class ObserverClipTest : public ::testing::Test {
protected:
    // Runs the whole clip once, and every check reads the stored results. If the assets are
    // missing it returns before s_ran is set, so SetUp skips the test.
    static void SetUpTestSuite() {
        const std::string media = std::string(PIVOT_ASSETS) + "/media/";
        if (!std::filesystem::exists(media + "faces_clip.avi") ||
            !std::filesystem::exists(std::string(PIVOT_ASSETS) + "/models/blazeface.onnx")) {
            return;
        }
        {
            std::ifstream in(media + "faces_clip.json");
            Json::Value root;
            in >> root;
            // Only this entry of the sidecar's faces is used.
            const Json::Value& f = root["faces"]["grace_hopper.jpg@0#0"];
            s_face.lastFrame = f["lastFrame"].asInt();
            s_face.fullFirst = f["fullyVisibleFrames"][0].asInt();
            s_face.fullLast = f["fullyVisibleFrames"][1].asInt();
            // Each box entry holds its frame number followed by four values, truncated to int,
            // that build the rectangle.
            for (const Json::Value& b : f["boxes"]) {
                s_face.boxes[b[0].asInt()] = ZEL8::Rectangle(
                    static_cast<int>(b[1].asFloat()), static_cast<int>(b[2].asFloat()),
                    static_cast<int>(b[3].asFloat()), static_cast<int>(b[4].asFloat()));
            }
        }

        s_install = std::make_unique<InstallFolder>();
        s_observer = std::make_unique<VAZiridor::Observer>(
            MakeConfig(s_install->Path(), {1280, 720}, {0, 0, 1280, 720}));

        cv::VideoCapture clip(media + "faces_clip.avi");
        // A failed ASSERT only returns from this setup function, again leaving s_ran false.
        ASSERT_TRUE(clip.isOpened());
        cv::Mat bgr;
        auto drain = [] {
            VAZiridor::FrameResult r;
            while (s_observer->PopFrameTracklets(r)) {
                // Only the frames the estimations use keep their images.
                if (r.frameId != static_cast<uint32_t>(kWarpFrame)) {
                    r.image.reset();
                }
                s_results.push_back(std::move(r));
            }
        };
        for (int f = 0; f < kFrames && clip.read(bgr); ++f) {
            // The rejected null push comes between frames 49 and 50; the numbering check then
            // shows it consumed no frame number.
            if (f == kNullBefore) {
                EXPECT_FALSE(s_observer->PushFrame(static_cast<ZEL8::MFF::IPlanarBuffer*>(nullptr)));
            }
            // Keep the stream's queue short so that no frame is refused.
            ASSERT_TRUE(WaitBelow(*s_observer, 10, 120s));
            ASSERT_TRUE(s_observer->PushFrame(TestHost::PlanarFrame::FromBgr(bgr, Ts(f)).get())) << f;
            // Counts only real frames; the loop ends early if the clip runs out before kFrames.
            ++s_pushed;
            drain();
        }
        // Waits until the queue is fully processed, then drains. Stop may deliver more results, so
        // it drains again after.
        ASSERT_TRUE(WaitBelow(*s_observer, 1, 300s));
        drain();
        s_observer->Stop();
        drain();
        s_ran = true;
    }

    static void TearDownTestSuite() {
        // Teardown runs in reverse order of setup: results and their images first, then the
        // observer, and only then the folder its configuration points to.
        s_results.clear();
        s_observer.reset();
        s_install.reset();
    }

    void SetUp() override {
        if (!s_ran) {
            GTEST_SKIP() << "needs faces_clip.avi and the face models under " << PIVOT_ASSETS;
        }
    }

    // The tracklet on the face's box in frame f, or null.
    static const VAZiridor::Tracklet* OnFace(int f) {
        // Frames without a ground-truth box, or beyond the results received, give null.
        const auto box = s_face.boxes.find(f);
        if (box == s_face.boxes.end() || f >= static_cast<int>(s_results.size())) {
            return nullptr;
        }
        for (const VAZiridor::Tracklet& t : s_results[f].tracklets) {
            // The first tracklet that overlaps the box well enough is taken, even if others would
            // match better.
            if (Overlap(t.posOnRoi, box->second) >= 0.3f) {
                return &t;
            }
        }
        return nullptr;
    }

    // The checks of one run over the clip (one run per process: it is long).
    static void EveryFrameComesBackInPushOrderWithItsNumberAndTime();
    static void StatisticsAfterStopCountEveryFrame();
    static void OneTrackFollowsTheFaceWhileItIsInView();
    static void TheFaceTrackEndsAfterTheFaceLeaves();
    static void EstimationsOnTheFrontalFace();

    // Static so the single run in SetUpTestSuite is shared by the test.
    static inline Face s_face;
    static inline std::unique_ptr<InstallFolder> s_install;
    static inline std::unique_ptr<VAZiridor::Observer> s_observer;
    static inline std::vector<VAZiridor::FrameResult> s_results;
    static inline int s_pushed = 0;
    static inline bool s_ran = false;
};

void ObserverClipTest::EveryFrameComesBackInPushOrderWithItsNumberAndTime() {
    // A size mismatch stops this check early, before the per-frame comparisons could index past
    // the results.
    ASSERT_EQ(static_cast<int>(s_results.size()), s_pushed);
    for (int f = 0; f < s_pushed; ++f) {
        EXPECT_EQ(s_results[f].frameId, static_cast<uint32_t>(f));
        EXPECT_EQ(s_results[f].ts, Ts(f));
    }
}

void ObserverClipTest::StatisticsAfterStopCountEveryFrame() {
    const VAZiridor::Statistics s = s_observer->GetStatistics();
    // Total, pushed and processed must all equal the real frames; the rejected null push counts in
    // none of them.
    EXPECT_EQ(s.total, static_cast<uint64_t>(s_pushed));
    EXPECT_EQ(s.pushed, static_cast<uint64_t>(s_pushed));
    EXPECT_EQ(s.processed, static_cast<uint64_t>(s_pushed));
}

void ObserverClipTest::OneTrackFollowsTheFaceWhileItIsInView() {
    std::map<uint32_t, int> ids;
    int covered = 0;
    for (int f = s_face.fullFirst; f <= s_face.fullLast; ++f) {
        if (const VAZiridor::Tracklet* t = OnFace(f)) {
            ++covered;
            ++ids[t->trackId];
        }
    }
    const int frames = s_face.fullLast - s_face.fullFirst + 1;
    // Integer division: over 101 fully visible frames, at least 90 must have a tracklet on the
    // face.
    EXPECT_GE(covered, frames * 9 / 10);
    ASSERT_FALSE(ids.empty());
    // Finds the track id seen on the most covered frames; that one id must hold 90% of them, so
    // the tracker may switch ids only briefly.
    const auto main = std::max_element(ids.begin(), ids.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_GE(main->second, covered * 9 / 10);
}

void ObserverClipTest::TheFaceTrackEndsAfterTheFaceLeaves() {
    // The middle of the fully visible range is taken as the frame most likely to show the face's
    // track.
    const VAZiridor::Tracklet* t = OnFace((s_face.fullFirst + s_face.fullLast) / 2);
    ASSERT_NE(t, nullptr);
    const uint32_t id = t->trackId;
    int endedAt = -1;
    for (int f = 0; f < static_cast<int>(s_results.size()); ++f) {
        const auto& lost = s_results[f].lostTracks;
        // A track id must be reported lost in exactly one frame.
        if (std::find(lost.begin(), lost.end(), id) != lost.end()) {
            EXPECT_EQ(endedAt, -1) << "ended twice";
            endedAt = f;
        }
    }
    // If the track never ended, endedAt stays -1 and this fails.
    EXPECT_GT(endedAt, s_face.fullLast);
    EXPECT_LT(endedAt, static_cast<int>(s_results.size()));
    // After the end the id must never return, and frames before the next faces must have no
    // tracklets at all.
    for (int f = endedAt + 1; f < static_cast<int>(s_results.size()); ++f) {
        for (const VAZiridor::Tracklet& later : s_results[f].tracklets) {
            EXPECT_NE(later.trackId, id) << f;
        }
        // Nobody is in view until the next faces come in.
        if (f < kNextFacesFrame) {
            EXPECT_TRUE(s_results[f].tracklets.empty()) << f;
        }
    }
}

void ObserverClipTest::EstimationsOnTheFrontalFace() {
    const VAZiridor::FrameResult& frame = s_results.at(kWarpFrame);
    // The image survives only because drain kept it for this frame; its size must match the
    // 1280x720 frame configured.
    ASSERT_TRUE(frame.image && frame.image->IsValid());
    EXPECT_EQ(frame.image->Size().width, 1280);
    EXPECT_EQ(frame.image->Size().height, 720);
    const VAZiridor::Tracklet* t = OnFace(kWarpFrame);
    ASSERT_NE(t, nullptr);

    // Every estimator below works on this one warp, not on the full frame.
    std::unique_ptr<VAZiridor::IImage> warp = s_observer->GetWarp(frame.image.get(), *t);
    ASSERT_TRUE(warp);
    ASSERT_TRUE(warp->IsValid());
    const float quality = s_observer->GetImageQuality(warp.get());
    EXPECT_GT(quality, 0.0f);
    EXPECT_LE(quality, 1.0f);
    const VAZiridor::HeadPose pose = s_observer->GetHeadPose(warp.get());
    EXPECT_TRUE(pose.valid);
    // The face in this frame is expected to be near frontal: each angle must be under 25.
    EXPECT_LT(std::abs(pose.pitch), 25);
    EXPECT_LT(std::abs(pose.yaw), 25);
    EXPECT_LT(std::abs(pose.roll), 25);
    const VAZiridor::FaceAttributes attributes = s_observer->GetFaceAttributes(warp.get());
    EXPECT_GT(attributes.age, 10);
    EXPECT_LT(attributes.age, 100);
    EXPECT_NE(attributes.gender, ZEL8::Analytics::EUnknownGender);
    std::unique_ptr<VAZiridor::IDescriptor> descriptor = s_observer->GetDescriptor(warp.get());
    ASSERT_TRUE(descriptor);
    // The buffer is sized from the descriptor's reported size, which must be non-zero, before the
    // descriptor writes into it.
    std::vector<uint8_t> bytes(descriptor->Size());
    EXPECT_GT(bytes.size(), 0u);
    EXPECT_TRUE(descriptor->Write(bytes.data()));
    EXPECT_NE(s_observer->GetMedicalMask(warp.get()), ZEL8::Analytics::EUnclassified);
    // The warp was taken after all later frames were processed; it stays usable.
    std::vector<uint8_t> jpeg(warp->RawSize());
    EXPECT_TRUE(warp->WriteAsJpeg(jpeg.data()));
}

// All checks run inside one test so the expensive run serves them all. SCOPED_TRACE names the
// failing check, and an ASSERT inside one helper returns only from that helper, so the later
// checks still run.
TEST_F(ObserverClipTest, OneRunOverTheClip) {
    {
        SCOPED_TRACE("EveryFrameComesBackInPushOrderWithItsNumberAndTime");
        EveryFrameComesBackInPushOrderWithItsNumberAndTime();
    }
    {
        SCOPED_TRACE("StatisticsAfterStopCountEveryFrame");
        StatisticsAfterStopCountEveryFrame();
    }
    {
        SCOPED_TRACE("OneTrackFollowsTheFaceWhileItIsInView");
        OneTrackFollowsTheFaceWhileItIsInView();
    }
    {
        SCOPED_TRACE("TheFaceTrackEndsAfterTheFaceLeaves");
        TheFaceTrackEndsAfterTheFaceLeaves();
    }
    {
        SCOPED_TRACE("EstimationsOnTheFrontalFace");
        EstimationsOnTheFrontalFace();
    }
}

}  // namespace
}  // namespace observertest

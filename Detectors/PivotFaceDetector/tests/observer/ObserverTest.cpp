// The observer over a scripted SDK: frame numbers, the region check, results
// as the engine hands them over, stop and unregistering, positions on the
// full frame.
#include <atomic>
#include <chrono>
#include <climits>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "FakeSdk.h"
#include "FrameConverter/FrameConverter.h"
#include "Observer.h"
#include "ObserverFixture.h"
#include "TestHost/Frames.h"
#include "TypesImpl.h"

namespace observertest {
namespace {

using testing::ElementsAre;

// Fixture pairing an installed scripted SDK with a temporary install folder. Every observer made
// here registers a fresh stream on the one shared fake track engine, and the tests drive that
// engine's deliveries by hand.
class ObserverTest : public ::testing::Test {
protected:
    // The logger is shared, so each test starts without entries left by an earlier one.
    void SetUp() override { SharedLogger().Clear(); }

    // The defaults give a 64 x 48 frame with region 8,4,32,24, which fits: 8 + 32 = 40 <= 64 and 4
    // + 24 = 28 <= 48.
    std::unique_ptr<VAZiridor::Observer> Make(ZEL8::Size frame = {64, 48}, ZEL8::Rectangle roi = {8, 4, 32, 24}) {
        auto observer = std::make_unique<VAZiridor::Observer>(MakeConfig(m_install.Path(), frame, roi));
        // Construction lines are cleared, so tests count only the entries their own pushes, stops
        // and deliveries produce.
        SharedLogger().Clear();
        return observer;
    }
    // The most recently created stream, so with several observers it belongs to the last one made;
    // tests with more observers index the engine's stream list instead.
    fakesdk::FakeStream& Stream() { return *m_sdk.TrackEngine()->streams.back(); }

    // Hands every accepted frame to the engine's receiver, each with `content`.
    void DeliverAll(const fakesdk::FrameContent& content = {}) {
        auto batch = fsdk::acquire(new fakesdk::FakeBatch());
        // Take empties the stream's pending list, so a later call delivers only the frames pushed
        // since.
        for (fakesdk::Pending& p : Stream().Take()) {
            batch->Add(Stream().getId(), std::move(p), content);
        }
        // Tests pop straight after this returns, so results are already queued once Deliver is
        // done.
        m_sdk.TrackEngine()->Deliver(batch);
    }

    static std::unique_ptr<TestHost::PlanarFrame> Planar(ZEL8::timestamp_t ts, uint32_t w = 64, uint32_t h = 48) {
        // Only the size and the timestamp matter to the tests that use it; the default size
        // matches Make's default frame.
        return std::make_unique<TestHost::PlanarFrame>(w, h, ts);
    }

    fakesdk::Installed m_sdk;
    InstallFolder m_install;
};

TEST_F(ObserverTest, FreshObserverHasNothingToPop) {
    auto observer = Make();
    VAZiridor::FrameResult result;
    result.ts = 77;
    result.tracklets.resize(2);
    // A failed pop leaves the caller's result as it was: the timestamp 77 and the two preset
    // tracklets survive.
    EXPECT_FALSE(observer->PopFrameTracklets(result));
    EXPECT_EQ(result.ts, 77u);
    EXPECT_EQ(result.tracklets.size(), 2u);
}

TEST_F(ObserverTest, FrameNumbersCountRefusedPushesButNotNullOrOutsideFrames) {
    auto observer = Make();
    // Scripts the stream's reply to each push that reaches it, in order: accept, refuse, accept.
    Stream().answers = {true, false, true};
    // Null buffers of either kind are refused before a frame number is taken.
    EXPECT_FALSE(observer->PushFrame(static_cast<ZEL8::MFF::IPlanarBuffer*>(nullptr)));
    EXPECT_TRUE(observer->PushFrame(Planar(1000).get()));
    EXPECT_FALSE(observer->PushFrame(static_cast<ZEL8::MFF::ICompositeBuffer2*>(nullptr)));
    // The stream's refusal still uses up number 1, so the next accepted frame gets 2.
    EXPECT_FALSE(observer->PushFrame(Planar(1040).get()));  // refused by the stream
    // A 30 x 20 frame cannot hold region 8,4,32,24 (8 + 32 = 40 > 30), so the push is refused,
    // takes no number and logs the test's only error line.
    EXPECT_FALSE(observer->PushFrame(Planar(1080, 30, 20).get()));  // the region does not fit
    EXPECT_TRUE(observer->PushFrame(Planar(1120).get()));
    // Three frames reached the stream: 1000 as 0, 1040 as 1 (refused) and 1120 as 2.
    EXPECT_THAT(Stream().pushedIds, ElementsAre(0u, 1u, 2u));
    // Null pushes and the stream's refusal log nothing at error level; only the region mismatch
    // does.
    EXPECT_EQ(SharedLogger().Count(ZEL8::LOG_ERROR), 1u);

    DeliverAll();
    VAZiridor::FrameResult result;
    ASSERT_TRUE(observer->PopFrameTracklets(result));
    EXPECT_EQ(result.frameId, 0u);
    EXPECT_EQ(result.ts, 1000u);
    ASSERT_TRUE(observer->PopFrameTracklets(result));
    // The refused frame never comes back, so the second result jumps to number 2.
    EXPECT_EQ(result.frameId, 2u);
    EXPECT_EQ(result.ts, 1120u);
    EXPECT_FALSE(observer->PopFrameTracklets(result));
}

// Each pushed image holds its own frame's region: converting the next frame
// must not reach into an image the stream still holds.
TEST_F(ObserverTest, PlanarFramesArePushedAsTheirOwnRegionPixels) {
    const ZEL8::Rectangle roi{8, 4, 32, 24};
    auto observer = Make({64, 48}, roi);
    cv::Mat first(48, 64, CV_8UC3);
    // Random pixels make any mix-up between frames or rows show in the comparison.
    cv::randu(first, 0, 256);
    // A flat second frame: if converting it wrote into the first frame's image, the first
    // comparison would fail.
    const cv::Mat second(48, 64, CV_8UC3, cv::Scalar(200, 40, 90));
    auto firstFrame = TestHost::PlanarFrame::FromBgr(first, 1);
    auto secondFrame = TestHost::PlanarFrame::FromBgr(second, 2);
    ASSERT_TRUE(observer->PushFrame(firstFrame.get()));
    ASSERT_TRUE(observer->PushFrame(secondFrame.get()));

    // Both images are taken before any delivery, so the first is still held by the stream while
    // the second is converted.
    std::vector<fakesdk::Pending> pushed = Stream().Take();
    ASSERT_EQ(pushed.size(), 2u);
    TestHost::PlanarFrame* frames[] = {firstFrame.get(), secondFrame.get()};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // An independent converter gives the expected RGB pixels of frame i's region.
        ZEL8::Framework::FrameConverter reference(ZelCv::PixelFormat::RGB);
        reference.Convert(frames[i], roi);
        const fsdk::Image& image = pushed[i].image;
        ASSERT_EQ(image.getWidth(), roi.width);
        ASSERT_EQ(image.getHeight(), roi.height);
        ASSERT_EQ(image.getFormat(), fsdk::Format::R8G8B8);
        // Without a step argument this Mat reads the pushed bytes as rows packed at 3 * 32 bytes;
        // the reference uses its own stride.
        const cv::Mat got(roi.height, roi.width, CV_8UC3, const_cast<void*>(image.getData()));
        const cv::Mat want(roi.height, roi.width, CV_8UC3, reference.Frame(), reference.Stride());
        // A NORM_INF of zero means every channel of every pixel matches exactly.
        EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0.0);
    }
    // These entries are never delivered, so the test frees their data itself.
    for (fakesdk::Pending& p : pushed) delete p.data;
}

#if defined(PIVOT_CUDA_STAND_IN)
// Composite and planar pushes draw frame numbers from one counter, and a refused composite frame
// (30 x 20, too small for the region) takes none.
TEST_F(ObserverTest, BothBufferKindsShareOneCounter) {
    auto observer = Make();
    const cv::Mat grey(48, 64, CV_8UC3, cv::Scalar(90, 90, 90));
    EXPECT_TRUE(observer->PushFrame(TestHost::CompositeFrame::FromBgr(grey, 500).get()));
    EXPECT_TRUE(observer->PushFrame(TestHost::PlanarFrame::FromBgr(grey, 540).get()));
    EXPECT_FALSE(observer->PushFrame(TestHost::CompositeFrame::FromBgr(cv::Mat(20, 30, CV_8UC3), 580).get()));
    EXPECT_TRUE(observer->PushFrame(TestHost::CompositeFrame::FromBgr(grey, 620).get()));
    // Numbers 0, 1 and 2 go to timestamps 500, 540 and 620.
    EXPECT_THAT(Stream().pushedIds, ElementsAre(0u, 1u, 2u));

    DeliverAll();
    VAZiridor::FrameResult result;
    for (ZEL8::timestamp_t ts : {500u, 540u, 620u}) {
        ASSERT_TRUE(observer->PopFrameTracklets(result));
        EXPECT_EQ(result.ts, ts);
        ASSERT_TRUE(result.image && result.image->IsValid());
        // Each result image is the 32 x 24 region, whichever buffer kind it came from.
        EXPECT_EQ(result.image->Size().width, 32);
        EXPECT_EQ(result.image->Size().height, 24);
        // Grey stays grey through either conversion.
        const uint8_t* px = result.image->Data();
        // The tolerance of 3 leaves room for rounding in either conversion.
        EXPECT_NEAR(px[0], 90, 3) << ts;
        EXPECT_NEAR(px[1], 90, 3) << ts;
        EXPECT_NEAR(px[2], 90, 3) << ts;
    }
}
#endif

// One table row: a region against the 64 x 48 frame, and whether a push with it is accepted.
struct RegionCase {
    const char* name;
    ZEL8::Rectangle roi;
    bool accepted;
};

// Reuses ObserverTest's fixture with a RegionCase parameter.
class RegionCheck : public ObserverTest, public testing::WithParamInterface<RegionCase> {};

TEST_P(RegionCheck, OutsideRegionRefusedWithOneErrorAndNoNumber) {
    const RegionCase& c = GetParam();
    auto observer = Make({64, 48}, c.roi);
    EXPECT_EQ(observer->PushFrame(Planar(10).get()), c.accepted);
    EXPECT_EQ(Stream().pushedIds.size(), c.accepted ? 1u : 0u);
    // A refused region logs exactly one error containing "Region of interest", from PushFrame; an
    // accepted one logs none at all.
    const auto errors = SharedLogger().Find("Region of interest");
    ASSERT_EQ(errors.size(), c.accepted ? 0u : 1u);
    EXPECT_EQ(SharedLogger().Count(ZEL8::LOG_ERROR), c.accepted ? 0u : 1u);
    if (!c.accepted) {
        EXPECT_EQ(errors[0].function, "PushFrame");
        EXPECT_EQ(errors[0].level, ZEL8::LOG_ERROR);
    }
}

// Edges are inclusive up to the frame size: 63 + 1 = 64 fits, while 33 + 32 = 65 and 25 + 24 = 49
// do not. INT_MAX + INT_MAX would overflow an int, and that region must still be refused.
const RegionCase kRegionCases[] = {
    {"WholeFrame", {0, 0, 64, 48}, true},
    {"TouchesRightAndBottom", {63, 47, 1, 1}, true},
    {"NegativeLeft", {-1, 0, 32, 24}, false},
    {"NegativeTop", {0, -2, 32, 24}, false},
    {"ZeroWidth", {0, 0, 0, 24}, false},
    {"NegativeHeight", {0, 0, 32, -24}, false},
    {"PastRightEdge", {33, 0, 32, 24}, false},
    {"PastBottomEdge", {0, 25, 32, 24}, false},
    {"SumWouldWrap", {INT_MAX, 0, INT_MAX, 24}, false},
};

// The fourth argument names each instance after its row.
INSTANTIATE_TEST_SUITE_P(Table, RegionCheck, testing::ValuesIn(kRegionCases),
                         [](const testing::TestParamInfo<RegionCase>& info) { return info.param.name; });

TEST_F(ObserverTest, ResultsCarryFaceTrackletsAndEveryEndedTrack) {
    auto observer = Make();
    ASSERT_TRUE(observer->PushFrame(Planar(2000).get()));
    ASSERT_TRUE(observer->PushFrame(Planar(2040).get()));
    std::vector<fakesdk::Pending> frames = Stream().Take();
    ASSERT_EQ(frames.size(), 2u);
    // Kept to check that the result image shares the pushed buffer.
    const fsdk::Image pushed = frames[0].image;

    fakesdk::FrameContent faces;
    tsdk::VisualCallbackData face;
    face.detectionObject = tsdk::EDetection_Face;
    // The second face track sits partly left of the region (left -3) and is not detected in this
    // frame.
    face.trackInfo = {{fsdk::Rect(1, 2, 10, 12), 7, 0.9f, true}, {fsdk::Rect(-3, 4, 5, 6), 9, 0.5f, false}};
    face.nTrack = 2;
    tsdk::VisualCallbackData body;
    body.detectionObject = tsdk::EDetection_Body;
    body.trackInfo = {{fsdk::Rect(0, 0, 20, 20), 11, 0.8f, true}};
    body.nTrack = 1;
    // The body entry comes first, so the test shows it is skipped rather than merely last.
    faces.tracks = {body, face};
    fakesdk::FrameContent ends;
    // Ended tracks of both kinds: face 5 and body 11.
    ends.trackEnd = {{tsdk::EDetection_Face, 5, tsdk::TrackEndReason::NotDetected},
                     {tsdk::EDetection_Body, 11, tsdk::TrackEndReason::NotDetected}};

    auto batch = fsdk::acquire(new fakesdk::FakeBatch());
    batch->Add(Stream().getId(), std::move(frames[0]), faces);
    batch->Add(Stream().getId(), std::move(frames[1]), ends);
    m_sdk.TrackEngine()->Deliver(batch);

    VAZiridor::FrameResult first;
    ASSERT_TRUE(observer->PopFrameTracklets(first));
    EXPECT_EQ(first.ts, 2000u);
    EXPECT_EQ(first.frameId, 0u);
    ASSERT_TRUE(first.image);
    // The result image is the pushed buffer itself, shared and not copied.
    EXPECT_TRUE(static_cast<VAZiridor::Image&>(*first.image).buffer.isSharedWith(pushed));
    // Only the two face tracks become tracklets; body track 11 is left out.
    ASSERT_EQ(first.tracklets.size(), 2u);
    EXPECT_EQ(first.tracklets[0].trackId, 7u);
    EXPECT_EQ(first.tracklets[0].posOnRoi.left, 1);
    EXPECT_EQ(first.tracklets[0].posOnRoi.top, 2);
    EXPECT_EQ(first.tracklets[0].posOnRoi.width, 10);
    EXPECT_EQ(first.tracklets[0].posOnRoi.height, 12);
    EXPECT_FLOAT_EQ(first.tracklets[0].lastDetectionScore, 0.9f);
    EXPECT_TRUE(first.tracklets[0].isDetected);
    EXPECT_EQ(first.tracklets[1].trackId, 9u);
    // Positions on the region pass through unclamped, the negative left included.
    EXPECT_EQ(first.tracklets[1].posOnRoi.left, -3);
    EXPECT_FALSE(first.tracklets[1].isDetected);
    EXPECT_TRUE(first.lostTracks.empty());

    VAZiridor::FrameResult second;
    ASSERT_TRUE(observer->PopFrameTracklets(second));
    EXPECT_EQ(second.frameId, 1u);
    EXPECT_TRUE(second.tracklets.empty());
    // Every ended track is listed whatever its detection kind, in delivery order.
    EXPECT_THAT(second.lostTracks, ElementsAre(5u, 11u));
}

// Stopping unregisters the observer, so a later delivery for its stream finds no observer and logs
// one error naming the stream id.
TEST_F(ObserverTest, StoppedObserverGetsNothingAndOneLineForItsStream) {
    auto observer = Make();
    ASSERT_TRUE(observer->PushFrame(Planar(1).get()));
    ASSERT_TRUE(observer->PushFrame(Planar(2).get()));
    observer->Stop();
    DeliverAll();
    VAZiridor::FrameResult result;
    EXPECT_FALSE(observer->PopFrameTracklets(result));
    const std::string line = "Common observer for stream " + std::to_string(Stream().getId()) + " is not found.";
    EXPECT_EQ(SharedLogger().Find(line).size(), 1u);
    EXPECT_TRUE(SharedLogger().Contains(ZEL8::LOG_ERROR, line));

    // The counters still answer after the stop.
    const VAZiridor::Statistics stats = observer->GetStatistics();
    EXPECT_EQ(stats.total, 2u);
    EXPECT_EQ(stats.pushed, 2u);
    // processed counts the two frames delivered after the stop, even though no result was queued
    // for them.
    EXPECT_EQ(stats.processed, 2u);
}

TEST_F(ObserverTest, ResultsQueuedBeforeStopStayPoppable) {
    auto observer = Make();
    ASSERT_TRUE(observer->PushFrame(Planar(1).get()));
    DeliverAll();
    observer->Stop();
    VAZiridor::FrameResult result;
    // Stop does not clear results that were already queued.
    EXPECT_TRUE(observer->PopFrameTracklets(result));
    EXPECT_EQ(result.ts, 1u);
}

TEST_F(ObserverTest, StopTwiceThenDestroyStopsTheStreamThreeTimes) {
    auto observer = Make();
    // The Ref keeps the fake stream alive, so its count can be read after the observer is gone.
    fsdk::Ref<fakesdk::FakeStream> stream = m_sdk.TrackEngine()->streams.back();
    observer->Stop();
    observer->Stop();
    observer.reset();
    // Each Stop and the destructor call the stream's stop, three calls in all; repeating Stop is
    // tolerated.
    EXPECT_EQ(stream->stopCalls, 3);
}

TEST_F(ObserverTest, NoStreamGivesTheConstructionError) {
    // With the script set to give no stream, the constructor throws runtime_error with this exact
    // message.
    fakesdk::TheScript().streamNull = true;
    try {
        Make();
        FAIL() << "no exception";
    } catch (const std::runtime_error& ex) {
        EXPECT_STREQ(ex.what(), "Failed to create stream instance.");
    }
}

TEST_F(ObserverTest, TwoObserversOnOneEngineGetTheirOwnFrames) {
    auto a = Make();
    auto b = Make();
    ASSERT_EQ(m_sdk.TrackEngine()->streams.size(), 2u);
    auto& streamA = *m_sdk.TrackEngine()->streams[0];
    auto& streamB = *m_sdk.TrackEngine()->streams[1];
    ASSERT_TRUE(a->PushFrame(Planar(10).get()));
    ASSERT_TRUE(b->PushFrame(Planar(20).get()));
    auto batch = fsdk::acquire(new fakesdk::FakeBatch());
    // The batch lists B's frame before A's, so results have to be routed by stream id, not by
    // order.
    for (auto* s : {&streamB, &streamA}) {
        for (fakesdk::Pending& p : s->Take()) {
            batch->Add(s->getId(), std::move(p));
        }
    }
    m_sdk.TrackEngine()->Deliver(batch);
    VAZiridor::FrameResult result;
    ASSERT_TRUE(a->PopFrameTracklets(result));
    EXPECT_EQ(result.ts, 10u);
    ASSERT_TRUE(b->PopFrameTracklets(result));
    EXPECT_EQ(result.ts, 20u);
}

TEST_F(ObserverTest, StopWaitsForADeliveryInProgressToItsObserver) {
    auto observer = Make();
    ASSERT_TRUE(observer->PushFrame(Planar(5).get()));
    auto batch = fsdk::acquire(new fakesdk::FakeBatch());
    for (fakesdk::Pending& p : Stream().Take()) {
        batch->Add(Stream().getId(), std::move(p));
    }
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // onResult runs during the delivery; here it signals entry and then blocks until released,
    // which holds the delivery open.
    batch->onResult = [&] {
        entered.set_value();
        released.wait();
    };
    // Deliver runs on its own thread because it blocks inside onResult.
    std::thread engine([&] { m_sdk.TrackEngine()->Deliver(batch); });
    entered.get_future().wait();

    std::atomic<bool> stopped{false};
    std::thread host([&] {
        observer->Stop();
        stopped = true;
    });
    // 100 ms gives Stop time to return if it did not wait; a Stop that waits leaves the flag
    // false.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(stopped.load()) << "Stop returned while a delivery to its observer was running";
    // Releasing the delivery lets it finish, after which Stop may return.
    release.set_value();
    host.join();
    engine.join();
    EXPECT_TRUE(stopped.load());
    // The delivery that was under way finished before the stop took effect.
    VAZiridor::FrameResult result;
    EXPECT_TRUE(observer->PopFrameTracklets(result));
    EXPECT_EQ(result.ts, 5u);
}

TEST_F(ObserverTest, ObserversComeAndGoWhileTheEngineDelivers) {
    // The first holds the shared engine while the others go.
    constexpr int kObservers = 5;
    constexpr int kRounds = 200;
    std::vector<std::unique_ptr<VAZiridor::Observer>> observers;
    for (int i = 0; i < kObservers; ++i) {
        observers.push_back(Make());
    }
    fakesdk::FakeTrackEngine& engine = *m_sdk.TrackEngine();
    // A copy of the stream Refs, which keeps each stream readable after its observer is destroyed.
    const std::vector<fsdk::Ref<fakesdk::FakeStream>> streams = engine.streams;
    // Gathers every stream's pending frames into one batch, the streams of destroyed observers
    // included.
    auto deliverPending = [&] {
        auto batch = fsdk::acquire(new fakesdk::FakeBatch());
        for (const auto& stream : streams) {
            for (fakesdk::Pending& p : stream->Take()) {
                batch->Add(stream->getId(), std::move(p));
            }
        }
        engine.Deliver(batch);
    };
    std::atomic<bool> done{false};
    // The stream list stays as it is from here on.
    std::thread delivering([&] {
        // Delivers continuously on a second thread while the main thread pushes, pops and
        // destroys.
        while (!done) {
            deliverPending();
            std::this_thread::yield();
        }
    });
    // popped[i] collects the timestamps observer i received; accepted[i] counts its pushes that
    // the stream took.
    std::vector<std::vector<ZEL8::timestamp_t>> popped(kObservers);
    std::vector<int> accepted(kObservers, 0);
    VAZiridor::FrameResult result;
    auto popAll = [&](int i) {
        while (observers[i]->PopFrameTracklets(result)) {
            popped[i].push_back(result.ts);
        }
    };
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kObservers; ++i) {
            if (observers[i]) {
                // The timestamp is the round number, so a complete in-order run reads 0, 1, ...,
                // 199.
                accepted[i] += observers[i]->PushFrame(Planar(round).get()) ? 1 : 0;
                popAll(i);
            }
        }
        // After rounds 49, 99, 149 and 199, observers 1 + round / 50 = 1, 2, 3 and 4 are
        // destroyed, leaving only observer 0.
        if (round % 50 == 49) {
            observers[1 + round / 50].reset();  // destroyed while deliveries run
        }
    }
    done = true;
    delivering.join();
    // One final delivery picks up frames pushed after the thread's last pass.
    deliverPending();

    for (int i = 0; i < kObservers; ++i) {
        SCOPED_TRACE("observer " + std::to_string(i));
        // Each accepted push reached its stream exactly once.
        EXPECT_EQ(streams[i]->pushedIds.size(), static_cast<std::size_t>(accepted[i]));
        if (observers[i]) {
            // Every frame it pushed came back once, in order.
            popAll(i);
            // Observer 0 lives through all 200 rounds, so it must get back 200 results in push
            // order.
            ASSERT_EQ(popped[i].size(), static_cast<std::size_t>(kRounds));
            for (int round = 0; round < kRounds; ++round) EXPECT_EQ(popped[i][round], static_cast<ZEL8::timestamp_t>(round));
        } else {
            // Its stream was stopped; what it got before is in order and no
            // frame came twice.
            EXPECT_GE(streams[i]->stopCalls, 1);
            // popped[i][k] == k means a gap-free prefix 0, 1, 2, ... with no repeats.
            for (std::size_t k = 0; k < popped[i].size(); ++k) EXPECT_EQ(popped[i][k], k);
        }
    }
    // No delivery failed, even to streams whose observers were destroyed in the meantime.
    EXPECT_TRUE(SharedLogger().Find("Failed to deliver").empty());
    observers.clear();
    // Destroying the remaining observers stops every stream at least once.
    for (const auto& stream : streams) EXPECT_GE(stream->stopCalls, 1);
}

// One stream whose frames cannot be handed over loses only its own frames:
// the other streams of the batch still get theirs.
TEST_F(ObserverTest, FailingStreamDropsOnlyItsOwnFrames) {
    auto a = Make();
    auto b = Make();
    auto& streamA = *m_sdk.TrackEngine()->streams[0];
    auto& streamB = *m_sdk.TrackEngine()->streams[1];
    ASSERT_TRUE(a->PushFrame(Planar(10).get()));
    ASSERT_TRUE(a->PushFrame(Planar(11).get()));
    ASSERT_TRUE(b->PushFrame(Planar(20).get()));
    auto batch = fsdk::acquire(new fakesdk::FakeBatch());
    for (auto* s : {&streamA, &streamB}) {
        for (fakesdk::Pending& p : s->Take()) {
            batch->Add(s->getId(), std::move(p));
        }
    }
    int calls = 0;
    // onResult throws only on its first call, which is stream A's first frame, since A's frames
    // were added first.
    batch->onResult = [&calls] {
        if (++calls == 1) throw std::runtime_error("result lost");
    };
    m_sdk.TrackEngine()->Deliver(batch);

    VAZiridor::FrameResult result;
    // Both of A's frames are lost, not only the one whose handover threw.
    EXPECT_FALSE(a->PopFrameTracklets(result));
    ASSERT_TRUE(b->PopFrameTracklets(result));
    EXPECT_EQ(result.ts, 20u);
    // The error line names stream A's id and carries the exception's message after "What: ".
    const std::string line =
        "Failed to deliver tracking results of stream " + std::to_string(streamA.getId()) + ". What: result lost";
    EXPECT_TRUE(SharedLogger().Contains(ZEL8::LOG_ERROR, line));
    // The whole batch produces only one failure line.
    EXPECT_EQ(SharedLogger().Find("Failed to deliver").size(), 1u);
}

// A region inside a frame, a tracklet position on that region, and the expected position as
// fractions of the full frame.
struct PositionCase {
    const char* name;
    ZEL8::Size frame;
    ZEL8::Rectangle roi;
    ZEL8::Rectangle pos;
    double left, top, width, height;
};

class FullFramePosition : public ObserverTest, public testing::WithParamInterface<PositionCase> {};

TEST_P(FullFramePosition, FractionsOfTheFullFrame) {
    const PositionCase& c = GetParam();
    auto observer = Make(c.frame, c.roi);
    VAZiridor::Tracklet tracklet;
    tracklet.posOnRoi = c.pos;
    const ZEL8::RectangleF r = observer->GetPosOnFullFrame(tracklet);
    EXPECT_DOUBLE_EQ(r.left, c.left);
    EXPECT_DOUBLE_EQ(r.top, c.top);
    EXPECT_DOUBLE_EQ(r.width, c.width);
    EXPECT_DOUBLE_EQ(r.height, c.height);
}

// CentralRegion: left (480 + 100) / 1920 = 0.3021, top (270 + 50) / 1080 = 0.2963, width 200 /
// 1920 and height 300 / 1080, at single precision. ClampedToTheFrame: left and top become 0, width
// 2100 / 1920 is held at 1.0, and height stays 40 / 1080 without losing the clipped top.
// RightEdgeBeyondOne: left 1900 / 1920 plus width 100 / 1920 exceeds 1, and the width is not cut
// back.
const PositionCase kPositions[] = {
    {"CentralRegion", {1920, 1080}, {480, 270, 960, 540}, {100, 50, 200, 300},
     0.3020833432674408, 0.29629629850387573, 0.1041666641831398, 0.2777777910232544},
    {"ClampedToTheFrame", {1920, 1080}, {0, 0, 1920, 1080}, {-12, -5, 2100, 40},
     0.0, 0.0, 1.0, 0.03703703731298447},
    {"RightEdgeBeyondOne", {1920, 1080}, {1800, 0, 120, 1080}, {100, 0, 100, 100},
     0.9895833134651184, 0.0, 0.0520833320915699, 0.09259258955717087},
};

// The fourth argument names each instance after its row.
INSTANTIATE_TEST_SUITE_P(Examples, FullFramePosition, testing::ValuesIn(kPositions),
                         [](const testing::TestParamInfo<PositionCase>& info) { return info.param.name; });

}  // namespace
}  // namespace observertest

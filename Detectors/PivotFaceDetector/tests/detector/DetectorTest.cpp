// Frame processing and tracks of the face detector: the host sends frames, the
// scripted adapter reports faces, the host sees target lists and events.
#include <atomic>
#include <cmath>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DetectorFixture.h"

namespace DetectorTesting {
namespace {

using Scripted::Face;
using Scripted::Frame;

// Shorthand for the shared script that the scripted adapter records into.
Scripted::Script& Script() {
    return Scripted::TheScript();
}

// In these tests a new target has status 1, a tracked one 0 and a lost one 2.
std::vector<int32_t> Statuses(const TestHost::TargetList* list) {
    std::vector<int32_t> statuses;
    for (const auto* target : list->Targets()) statuses.push_back(target->Status());
    return statuses;
}

class DetectorFrames : public DetectorTest {};

// Without a mode no adapter is bound, so each frame answers EGeneralError and no observer is made,
// yet the detector still commits lists for the first frame and the size change.
TEST_F(DetectorFrames, WithoutModeEveryFrameAnswersOneYetReconfigurationsEndTracks) {
    EXPECT_EQ(SendFrame(1000), ZEL8::EGeneralError);
    EXPECT_EQ(SendFrame(1040), ZEL8::EGeneralError);
    EXPECT_EQ(SendFrame(1080, 320, 240), ZEL8::EGeneralError);
    EXPECT_TRUE(Script().Observers().empty());

    // The first frame and the size change each raise an empty list stamped
    // with the last frame time before them (0 before any frame).
    const auto lists = TargetLists();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0]->TimeStamp(), 0u);
    EXPECT_EQ(lists[1]->TimeStamp(), 1040u);
    EXPECT_EQ(lists[0]->Size() + lists[1]->Size(), 0u);
}

// Each Step queues one adapter result; a frame result has the faces first and the ended track ids
// second.
TEST_F(DetectorFrames, NewTrackIsReportedNewOnceThenTracked) {
    SetMode();
    EXPECT_EQ(Step(1000, {{FaceOf(7)}, {}}), ZEL8::ENotError);
    EXPECT_EQ(Step(1040, {{FaceOf(7)}, {}}), ZEL8::ENotError);
    // A result that does not report the track still lists it, as tracked.
    EXPECT_EQ(Step(1080, {}), ZEL8::ENotError);

    const auto lists = TargetLists();
    ASSERT_EQ(lists.size(), 4u);  // the first frame's reconfiguration, then one per result
    EXPECT_EQ(lists[0]->Size(), 0u);
    EXPECT_EQ(lists[1]->TimeStamp(), 1000u);
    EXPECT_EQ(Statuses(lists[1]), std::vector<int32_t>{1});
    EXPECT_EQ(Statuses(lists[2]), std::vector<int32_t>{0});
    EXPECT_EQ(Statuses(lists[3]), std::vector<int32_t>{0});

    const auto appeared = Committed("faceAppeared");
    ASSERT_EQ(appeared.size(), 1u);
    EXPECT_EQ(appeared[0].time, 1000u);
    // FaceId is kept for the life of the track, so the appearance event and every later list share
    // one id.
    EXPECT_EQ(appeared[0].String("FaceId"), lists[1]->At(0).String("FaceId"));
    EXPECT_EQ(lists[3]->At(0).String("FaceId"), lists[1]->At(0).String("FaceId"));
}

TEST_F(DetectorFrames, BoxIsTheFaceGrownByAFifthAndClipped) {
    SetMode();
    Face face = FaceOf(3);
    face.box = {0, 48, 64, 96};  // on a 640 x 480 frame: (0, 0.1, 0.1, 0.2)
    Step(1000, {{face}, {}});
    const auto geometry = TargetLists().back()->At(0).Geometry();
    // The constants are taken as float and widened, so exact equality matches the detector's float
    // arithmetic.
    const double k1 = static_cast<double>(0.2f);
    const double k2 = static_cast<double>(1.4f);
    const double w = static_cast<double>(0.1f);
    const double h = static_cast<double>(0.2f);
    const double top = static_cast<double>(0.1f) - k1 * h;
    EXPECT_EQ(geometry.left, 0.0);
    EXPECT_EQ(geometry.top, top);
    // The width is the right edge (-0.02 + 0.14) measured from the clipped left edge at 0.
    EXPECT_EQ(geometry.width, (0.0 - k1 * w) + k2 * w);
    EXPECT_EQ(geometry.height, top + k2 * h - top);
}

// A score against DetectionThreshold, and whether the face is tracked at all.
struct ThresholdCase {
    const char* name;
    float score;
    bool tracked;
};

class DetectorThreshold : public DetectorTest, public testing::WithParamInterface<ThresholdCase> {};

TEST_P(DetectorThreshold, ScoreAtTheThresholdPasses) {
    // 75 is compared as 0.75: equal passes, the next float below fails.
    ASSERT_EQ(m_settings->SetValue("DetectionThreshold", 75), ZEL8::ENotError);
    SetMode();
    Face face = FaceOf(9);
    face.score = GetParam().score;
    Step(1000, {{face}, {}});
    EXPECT_EQ(TargetLists().back()->Size(), GetParam().tracked ? 1u : 0u);
    EXPECT_EQ(Committed("faceAppeared").size(), GetParam().tracked ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Scores, DetectorThreshold,
                         testing::Values(ThresholdCase{"Equal", 0.75f, true},
                                         ThresholdCase{"JustBelow", std::nextafter(0.75f, 0.0f), false},
                                         ThresholdCase{"Above", 0.9f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DetectorFrames, BestShotIgnoresTrackedOnlyFacesAndTiesGoToTheLaterFrame) {
    SetMode();
    Face first = FaceOf(4, 0.5f);
    first.box = {0, 0, 64, 48};
    Face carried = FaceOf(4, 0.9f);
    carried.detected = false;
    Face later = FaceOf(4, 0.5f);
    later.box = {320, 240, 64, 48};
    Step(1000, {{first}, {}});
    Step(1040, {{carried}, {}});
    Step(1080, {{later}, {}});
    Step(1120, {{}, {4}});

    EXPECT_EQ(Script().Calls("warp"), (std::vector<std::string>{"warp 0 4@1000", "warp 0 4@1080"}));
    const auto faces = Committed("FaceEvent");
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].time, 1080u);
    EXPECT_NEAR(faces[0].Rectangles("EventRegion").at(0).left, 0.5 - 0.2 * 0.1, 1e-6);
    // The descriptor is computed once, only for the winning shot, not for every warp.
    EXPECT_EQ(Script().Calls("descriptor"), std::vector<std::string>{"descriptor 0 4@1080"});
}

// With the quality threshold at 0, a quality of exactly 0 still counts.
TEST_F(DetectorFrames, QualityZeroOnTheFirstDetectedFrameIsABestShot) {
    ASSERT_EQ(m_settings->SetValue("ImageQualityThreshold", 0), ZEL8::ENotError);
    SetMode();
    Step(1000, {{FaceOf(5, 0.0f)}, {}});
    Step(1040, {{}, {5}});
    EXPECT_EQ(Committed("FaceEvent").size(), 1u);
}

struct PoseCase {
    const char* name;
    VAZiridor::HeadPose pose;
    bool passes;
};

class DetectorHeadPose : public DetectorTest, public testing::WithParamInterface<PoseCase> {};

// Limits are inclusive: yaw from -10 to 20, pitch within plus or minus 5, roll within plus or
// minus 7; a pose flagged invalid always fails. A rejected pose is logged at debug level.
TEST_P(DetectorHeadPose, OnlyPosesInsideTheLimitsMakeBestShots) {
    m_settings->SetValue("FaceRotationDetection", true);
    m_settings->SetValue("FaceRotationYawFrom", -10);
    m_settings->SetValue("FaceRotationYawTo", 20);
    m_settings->SetValue("FaceRotationPitch", 5);
    m_settings->SetValue("FaceRotationRoll", 7);
    SetMode();
    Face face = FaceOf(2, 0.9f);
    face.pose = GetParam().pose;
    Step(1000, {{face}, {}});
    Step(1040, {{}, {2}});
    EXPECT_EQ(Committed("FaceEvent").size(), GetParam().passes ? 1u : 0u);
    // std::to_string prints six decimals, so the expected line uses the same formatting.
    const std::string line = "Bad head pose for trackId: 2; Roll: " + std::to_string(face.pose.roll) +
                             "; Yaw: " + std::to_string(face.pose.yaw) + "; Pitch: " + std::to_string(face.pose.pitch) + ".";
    EXPECT_EQ(m_host.logger.Contains(ZEL8::LOG_DEBUG, line), !GetParam().passes);
}

// HeadPose fields are {valid, pitch, yaw, roll}, as the Pitch and Roll cases show.
INSTANTIATE_TEST_SUITE_P(
    Poses, DetectorHeadPose,
    testing::Values(PoseCase{"Limits", {true, 5, -10, -7}, true}, PoseCase{"YawTo", {true, -5, 20, 7}, true},
                    PoseCase{"YawBelow", {true, 0, -11, 0}, false}, PoseCase{"YawAbove", {true, 0, 21, 0}, false},
                    PoseCase{"Pitch", {true, -6, 0, 0}, false}, PoseCase{"Roll", {true, 0, 0, 8}, false},
                    PoseCase{"Invalid", {false, 0, 0, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// With rotation checks on and no limits set, a yaw of 1 fails while the default pose passes, so
// the default limits only let through the zero pose.
TEST_F(DetectorFrames, DefaultPoseLimitsPassOnlyTheFrontalPose) {
    m_settings->SetValue("FaceRotationDetection", true);
    SetMode();
    Face turned = FaceOf(1, 0.9f);
    turned.pose = {true, 0, 1, 0};
    Face frontal = FaceOf(2, 0.9f);
    Step(1000, {{turned, frontal}, {}});
    Step(1040, {{}, {1, 2}});
    const auto faces = Committed("FaceEvent");
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].Int("TrackId"), 2);
}

// The timeout is in seconds and timestamps in ms: ages 0, 1000 and 1999 raise nothing, and at 3000
// the age reaches 2000 and the event fires once.
TEST_F(DetectorFrames, FaceEventOnceWhenTheTrackAgeReachesTheTimeout) {
    m_settings->SetValue("PreferredTimeout", 2);
    SetMode();
    for (ZEL8::timestamp_t ts : {1000, 2000, 2999}) Step(ts, {{FaceOf(8)}, {}});
    EXPECT_TRUE(Committed("FaceEvent").empty());
    Step(3000, {{FaceOf(8, 0.6f)}, {}});
    ASSERT_EQ(Committed("FaceEvent").size(), 1u);
    // The 0.6 face at 3000 beats the earlier 0.5 shots, so the event carries that frame's time.
    EXPECT_EQ(Committed("FaceEvent")[0].time, 3000u);  // the best shot's frame
    // A better image later raises nothing more, nor does the end of the track.
    Step(4000, {{FaceOf(8, 0.9f)}, {}});
    Step(4040, {{}, {8}});
    EXPECT_EQ(Committed("FaceEvent").size(), 1u);
}

// The default quality threshold lies between 0.29 and 0.3: only track 1 raises an event when both
// are lost.
TEST_F(DetectorFrames, LostTrackRaisesItsFaceEventOnlyWithAGoodEnoughBestShot) {
    SetMode();
    Step(1000, {{FaceOf(1, 0.3f), FaceOf(2, 0.29f)}, {}});
    Step(1040, {{}, {1, 2}});
    const auto faces = Committed("FaceEvent");
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].Int("TrackId"), 1);
    EXPECT_EQ(Statuses(TargetLists().back()), (std::vector<int32_t>{2, 2}));
    // Lost tracks are listed once as lost and dropped from the next list.
    Step(1080, {});
    EXPECT_EQ(TargetLists().back()->Size(), 0u);
}

// A face both new and ended in one result is listed only as lost, skips faceAppeared, but still
// raises its FaceEvent.
TEST_F(DetectorFrames, TrackNewAndEndedInOneResultIsListedLostWithoutAppearing) {
    SetMode();
    Step(1000, {{FaceOf(6, 0.8f)}, {6}});
    EXPECT_EQ(Statuses(TargetLists().back()), std::vector<int32_t>{2});
    EXPECT_TRUE(Committed("faceAppeared").empty());
    EXPECT_EQ(Committed("FaceEvent").size(), 1u);
    Step(1040, {});
    EXPECT_EQ(TargetLists().back()->Size(), 0u);
}

TEST_F(DetectorFrames, SettingChangeDrainsTheStoppedObserverEndsTracksAndReplacesIt) {
    // With a lag of 1 the adapter returns each result one push late, so a result is still pending
    // when the setting changes.
    Script().SetLag(1);
    SetMode();
    Step(1000, {{FaceOf(1)}, {}});
    Step(1040, {{FaceOf(1), FaceOf(2)}, {}});  // still in flight at the change
    ASSERT_EQ(m_settings->SetValue("NumThreads", 2), ZEL8::ENotError);
    SendFrame(1080);

    // On the change the old observer is stopped and drained, the new one is created before the old
    // one is destroyed, and only then is the frame pushed.
    EXPECT_EQ(Script().Calls(), (std::vector<std::string>{
                                    "create 0", "push 0 planar 1000", "push 0 planar 1040", "pop 0", "warp 0 1@1000",
                                    "stop 0", "pop 0", "warp 0 1@1040", "warp 0 2@1040", "create 1", "destroy 0",
                                    "push 1 planar 1080"}));
    const auto observers = Script().Observers();
    ASSERT_EQ(observers.size(), 2u);
    EXPECT_EQ(observers[1].config.numThreads, 2);

    // The drained result lists both tracks; then one list ends them, stamped
    // with the last frame before the change.
    const auto lists = TargetLists();
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(lists[1]->TimeStamp(), 1000u);
    EXPECT_EQ(lists[2]->TimeStamp(), 1040u);
    // Track 1 continues (0) and track 2 is new (1) in the drained result.
    EXPECT_EQ(Statuses(lists[2]), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(lists[3]->TimeStamp(), 1040u);
    EXPECT_EQ(Statuses(lists[3]), (std::vector<int32_t>{2, 2}));
    // Tracks dropped by a reconfiguration raise no face event.
    EXPECT_TRUE(Committed("FaceEvent").empty());
}

// The region is in frame fractions: on 640 x 480 it gives left 320 and top 120, with width 0.75 *
// 640 = 480 clipped to 320 and height 240. On 1280 x 720 it gives left 640, width 960 clipped to
// 640 and height 360.
TEST_F(DetectorFrames, NewFrameSizeRecreatesTheObserverWithTheClippedRegion) {
    TestHost::RectangleList roi{{0.5, 0.25, 0.75, 0.5}};
    ASSERT_EQ(m_settings->SetRectangleArray("RegionOfInterest", &roi), ZEL8::ENotError);
    SetMode();
    SendFrame(1000, 640, 480);
    SendFrame(1040, 640, 480);
    SendFrame(1080, 1280, 720);
    const auto observers = Script().Observers();
    ASSERT_EQ(observers.size(), 2u);
    EXPECT_EQ(observers[0].config.frameSize.width, 640);
    EXPECT_EQ(observers[0].config.roi.left, 320);
    EXPECT_EQ(observers[0].config.roi.top, 120);
    EXPECT_EQ(observers[0].config.roi.width, 320);  // 480 pixels wide, clipped to the frame
    EXPECT_EQ(observers[0].config.roi.height, 240);
    // roiF keeps the fraction as set, unclipped.
    EXPECT_EQ(observers[0].config.roiF.width, 0.75);
    EXPECT_EQ(observers[1].config.frameSize.height, 720);
    EXPECT_EQ(observers[1].config.roi.left, 640);
    EXPECT_EQ(observers[1].config.roi.width, 640);
    EXPECT_EQ(observers[1].config.roi.height, 360);
    EXPECT_EQ(observers[1].config.installPath, kInstallPath);
    // The new observer receives only the frame that caused it.
    EXPECT_EQ(observers[1].pushes, std::vector<ZEL8::timestamp_t>{1080});
}

// A quality failure in one face is logged at error level and skips only that face's best shot.
TEST_F(DetectorFrames, PerTrackletErrorIsCountedAndTheOthersGoOn) {
    SetMode();
    Face broken = FaceOf(1, 0.9f);
    broken.qualityThrows = true;
    Step(1000, {{broken, FaceOf(2)}, {}});
    EXPECT_TRUE(m_host.logger.Contains(ZEL8::LOG_ERROR, "scripted quality failure"));
    // Both are tracked; only the sound one has a best shot.
    EXPECT_EQ(TargetLists().back()->Size(), 2u);
    Step(1040, {{}, {1, 2}});
    const auto faces = Committed("FaceEvent");
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].Int("TrackId"), 2);
}

// PreferredTimeout 0 makes the event due at once; while attributes throw, the event is not
// committed but the track stays listed.
TEST_F(DetectorFrames, FailedFaceEventIsTriedAgainWithTheNextResult) {
    m_settings->SetValue("DetectFaceAttributes", true);
    m_settings->SetValue("PreferredTimeout", 0);
    SetMode();
    Script().AttributesThrow(true);
    Step(1000, {{FaceOf(1)}, {}});
    EXPECT_TRUE(m_host.logger.Contains(ZEL8::LOG_ERROR, "scripted attributes failure"));
    EXPECT_TRUE(Committed("FaceEvent").empty());
    EXPECT_EQ(TargetLists().back()->Size(), 1u);

    Script().AttributesThrow(false);
    Step(1040, {{FaceOf(1)}, {}});
    Step(1080, {{FaceOf(1)}, {}});
    // After the failure stops, exactly one event is committed.
    EXPECT_EQ(Committed("FaceEvent").size(), 1u);
}

// A non-standard exception leaves the drain, answers EInternalError and is logged at debug level;
// the detector keeps working for the next frame.
TEST_F(DetectorFrames, OtherExceptionsLeaveTheDrainAndAnswerFour) {
    SetMode();
    Face face = FaceOf(1);
    face.warpThrowsOther = true;
    EXPECT_EQ(Step(1000, {{face}, {}}), ZEL8::EInternalError);
    EXPECT_TRUE(m_host.logger.Contains(ZEL8::LOG_DEBUG, "Non standard exception."));
    // The list of that result went back to the host (TearDown checks no leak).
    EXPECT_EQ(TargetLists().size(), 1u);
    EXPECT_EQ(Step(1040, {{FaceOf(2)}, {}}), ZEL8::ENotError);
}

// A failed creation answers EInternalError once; later frames answer EGeneralError until a setting
// change triggers a new attempt.
TEST_F(DetectorFrames, FailedObserverCreationAnswersFourThenOne) {
    Script().ThrowOnCreate("Failed to create stream instance.");
    SetMode();
    EXPECT_EQ(SendFrame(1000), ZEL8::EInternalError);
    EXPECT_TRUE(m_host.logger.Contains(ZEL8::LOG_ERROR, "Failed to create stream instance."));
    EXPECT_EQ(SendFrame(1040), ZEL8::EGeneralError);
    // The library stays bound: the next reconfiguration tries again.
    Script().ThrowOnCreate("");
    m_settings->SetValue("MinFaceSize", 10);
    EXPECT_EQ(SendFrame(1080), ZEL8::ENotError);
}

// Receive(nullptr) is checked before any mode is set.
TEST_F(DetectorFrames, ReceiveResultCodes) {
    EXPECT_EQ(m_receiver->Receive(nullptr), ZEL8::EInvalidParams);

    // The host buffer is not a frame: EInvalidParams, yet it is still destroyed exactly once.
    TestHost::Blob notAFrame(1000, "Blob", {1, 2, 3}, TestHost::Ownership::Maker);
    auto sent = TestHost::Send(m_receiver, notAFrame);
    EXPECT_EQ(sent.result, ZEL8::EInvalidParams);
    EXPECT_TRUE(sent.destroyed.DestroyedOnce());

    // Zero width is refused and logged as an invalid frame.
    EXPECT_EQ(SendFrame(1000, 0, 480), ZEL8::EInvalidParams);
    EXPECT_TRUE(m_host.logger.Contains(ZEL8::LOG_ERROR, "Invalid frame."));

    SetMode();
    // A refused push is logged at error level but still answers ENotError.
    Script().RefusePushes(true);
    EXPECT_EQ(SendFrame(1040), ZEL8::ENotError);
    EXPECT_TRUE(m_host.logger.Contains(ZEL8::LOG_ERROR, "failed pushing the frame to stream"));
}

// A host buffer that offers both frame views.
class DualFrame : public ZEL8::MFF::ICompositeBuffer2, public ZEL8::MFF::IPlanarBuffer {
public:
    // A 64 x 48 buffer that answers both contracts and holds no pixel data.
    explicit DualFrame(ZEL8::timestamp_t ts) : m_ts(ts) {}
    // Each contract name returns its own base-class pointer, so the two views have different
    // addresses within one object.
    const void* QueryConstContract(const char* name) const override {
        if (name == nullptr) return nullptr;
        const std::string n(name);
        if (n == ZEL8::MFF::ICompositeBuffer2::ContractName) return static_cast<const ZEL8::MFF::ICompositeBuffer2*>(this);
        if (n == ZEL8::MFF::IPlanarBuffer::ContractName) return static_cast<const ZEL8::MFF::IPlanarBuffer*>(this);
        return nullptr;
    }
    void* QueryContract(const char* name) override { return const_cast<void*>(QueryConstContract(name)); }
    ZEL8::timestamp_t GetTimeStamp() const override { return m_ts; }
    const char* GetName() const override { return "Frame"; }
    ZEL8::MFF::BufferTypes GetBufferType() const override { return ZEL8::MFF::Composite; }
    // Destroy deletes the object, so the buffer must be heap-allocated.
    void Destroy() override { delete this; }
    uint8_t* GetBuffer() const override { return nullptr; }
    uint32_t GetBufferSize() const override { return 0; }
    uint32_t GetStride() const override { return 64; }
    const uint8_t* GetBufferY() const override { return nullptr; }
    const uint8_t* GetBufferU() const override { return nullptr; }
    const uint8_t* GetBufferV() const override { return nullptr; }
    uint32_t GetBufferYSize() const override { return 0; }
    uint32_t GetBufferUSize() const override { return 0; }
    uint32_t GetBufferVSize() const override { return 0; }
    uint32_t GetStrideY() const override { return 64; }
    uint32_t GetStrideU() const override { return 32; }
    uint32_t GetStrideV() const override { return 32; }
    uint32_t GetWidth() const override { return 64; }
    uint32_t GetHeight() const override { return 48; }

private:
    ZEL8::timestamp_t m_ts;
};

// A buffer offering both views is pushed once per view, composite first, and the frame size comes
// from the buffer.
TEST_F(DetectorFrames, BufferWithBothViewsIsPushedTwiceCompositeFirst) {
    SetMode();
    ZEL8::MFF::ICompositeBuffer2* frame = new DualFrame(1000);
    EXPECT_EQ(m_receiver->Receive(frame), ZEL8::ENotError);
    EXPECT_EQ(Script().Calls("push"),
              (std::vector<std::string>{"push 0 composite 1000", "push 0 planar 1000"}));
    EXPECT_EQ(Script().Observers().at(0).config.frameSize.width, 64);
}

// With a lag of 1, the second result is still pending at Destroy, so the final drain handles it;
// its exception is logged at error level and does not escape Destroy.
TEST_F(DetectorFrames, DestroyDrainsEndsEveryTrackAndKeepsExceptionsInside) {
    Script().SetLag(1);
    SetMode();
    Step(1000, {{FaceOf(1, 0.9f)}, {}});
    Face broken = FaceOf(2);
    broken.warpThrowsOther = true;
    Step(1040, {{FaceOf(1, 0.9f), broken}, {}});  // in flight until the final drain
    DestroyDetector();

    EXPECT_TRUE(m_host.logger.Contains(ZEL8::LOG_ERROR, "Non standard exception."));
    const auto lists = TargetLists();
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back()->TimeStamp(), 1040u);
    // The drain stopped at the broken face, after it was first seen.
    EXPECT_EQ(Statuses(lists.back()), (std::vector<int32_t>{2, 2}));
    EXPECT_TRUE(Committed("FaceEvent").empty());
    const auto calls = Script().Calls();
    // Destroying the observer is the adapter's last call.
    EXPECT_EQ(calls.back(), "destroy 0");
}

// The mask comes from the current frame's face: 0.9 unmasked, then 0.5 masked. The 0.2 face is
// below the quality threshold, so it gets no mask call and shows EUnclassified.
TEST_F(DetectorFrames, MaskFollowsTheCurrentFaceNotTheBestShot) {
    m_settings->SetValue("DetectMedicalMask", true);
    SetMode();
    Face bare = FaceOf(3, 0.9f);
    bare.mask = ZEL8::Analytics::ENoMask;
    Face masked = FaceOf(3, 0.5f);
    masked.mask = ZEL8::Analytics::ELowerMask;
    Face poor = FaceOf(3, 0.2f);  // under the quality threshold: no estimate
    poor.mask = ZEL8::Analytics::ELowerMask;
    Step(1000, {{bare}, {}});
    Step(1040, {{masked}, {}});
    Step(1080, {{poor}, {}});

    const auto lists = TargetLists();
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(lists[1]->At(0).Int("EvasionType"), ZEL8::Analytics::ENoMask);
    EXPECT_EQ(lists[2]->At(0).Int("EvasionType"), ZEL8::Analytics::ELowerMask);
    EXPECT_EQ(lists[3]->At(0).Int("EvasionType"), ZEL8::Analytics::EUnclassified);
    EXPECT_EQ(Script().Calls("mask"), (std::vector<std::string>{"mask 0 3@1000", "mask 0 3@1040"}));
}

// With the threshold at -200, a face whose quality is -1 is still asked for its mask even though
// it can never be a best shot.
TEST_F(DetectorFrames, NegativeQualityThresholdAsksTheMaskOfThePresentFaceOnly) {
    m_settings->SetValue("DetectMedicalMask", true);
    m_settings->SetValue("ImageQualityThreshold", -200);
    m_settings->SetValue("FaceRotationDetection", true);
    SetMode();
    Face turned = FaceOf(4, 0.9f);
    turned.pose = {true, 30, 0, 0};  // quality -1: never a best shot
    turned.mask = ZEL8::Analytics::EFullMask;
    Step(1000, {{turned}, {}});
    EXPECT_EQ(Script().Calls("mask"), std::vector<std::string>{"mask 0 4@1000"});
    EXPECT_EQ(TargetLists().back()->At(0).Int("EvasionType"), ZEL8::Analytics::EFullMask);
}

// A second thread keeps calling setters and SetAdvisor while 40 frames run, one per queued result;
// each frame must still answer ENotError.
TEST_F(DetectorFrames, SettingsFromAnotherThreadWhileFramesFlow) {
    SetMode();
    for (int i = 0; i < 40; ++i) Script().Queue({{FaceOf(1 + i % 3)}, {}});
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; !done.load(); ++i) {
            m_settings->SetValue("DetectionThreshold", 50 + i % 10);
            m_settings->SetValue("SendFaceImage", i % 2 == 0);
            m_settings->SetValue("NumThreads", 1 + i % 4);
            TestHost::ViewAs<ZEL8::Analytics::IAdvisingDetector>(m_detector)->SetAdvisor(&m_host.advisor);
            std::this_thread::yield();
        }
    });
    // 1000 to 2560 in 40 ms steps is 40 frames, one for each queued result.
    for (ZEL8::timestamp_t ts = 1000; ts < 2600; ts += 40) EXPECT_EQ(SendFrame(ts), ZEL8::ENotError);
    done = true;
    host.join();
    EXPECT_GE(Script().Observers().size(), 1u);
}

}  // namespace
}  // namespace DetectorTesting

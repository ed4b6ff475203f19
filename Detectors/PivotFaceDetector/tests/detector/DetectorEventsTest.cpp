// Events and target lists of the face detector as the host receives them.
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "DetectorFixture.h"

namespace DetectorTesting {
namespace {

// Tests the face detector's events, target lists, failure handling and statistics as the host
// records them. Each test sets up the shared scripted SDK through Script() and the fixture's host.
// Step() then feeds a frame together with the faces seen and the tracks lost at that timestamp,
// and the test inspects what was committed, cancelled, logged or pushed. OneTrack is the common
// scenario: a single face at 1000 that is lost at 1040.
Scripted::Script& Script() {
    return Scripted::TheScript();
}

class DetectorEvents : public DetectorTest {
protected:
    // One track, 0x80000007, seen at 1000 with quality `quality` and ended at 1040.
    void OneTrack(float quality = 0.7f) {
        // Mode is set before the first Step so the frames are processed.
        SetMode();
        Scripted::Face face = FaceOf(kTrack, quality);
        face.box = {64, 48, 128, 96};
        Step(1000, {{face}, {}});
        // The second Step carries no faces and lists kTrack as lost, which ends the track.
        Step(1040, {{}, {kTrack}});
    }

    // Bit 31 is set and the low bits are 7, so the events show whether an id is passed in full or
    // with bit 31 cleared.
    static constexpr uint32_t kTrack = 0x80000007u;
};

TEST_F(DetectorEvents, ValuesAndOrderAsTheHostSeesThem) {
    m_settings->SetValue("DetectFaceAttributes", true);
    m_settings->SetValue("SendFaceImage", true);
    OneTrack();

    EXPECT_EQ(m_host.events.CommittedNames(),
              (std::vector<std::string>{"TargetList", "faceAppeared", "TargetList", "FaceEvent", "ObjectImageEvent",
                                        "TargetList"}));
    const auto lists = TargetLists();
    // lists[1] is the second committed list, and lists[2] must repeat its FaceId, so the id stays
    // stable across lists.
    const TestHost::Target& target = lists[1]->At(0);
    const std::string faceId = target.String("FaceId");
    EXPECT_EQ(faceId.size(), 36u);
    EXPECT_EQ(target.Id(), kTrack);
    EXPECT_EQ(target.Int("ObjectId"), 7);
    EXPECT_EQ(target.Int("ObjectClassEnum"), 5);
    EXPECT_EQ(target.Int("EvasionType"), 0);
    // Besides the values, the order in which the fields were set is checked.
    EXPECT_EQ(target.SetOrder(), (std::vector<std::string>{"ObjectClassEnum", "FaceId", "EvasionType", "ObjectId"}));
    EXPECT_EQ(lists[2]->At(0).String("FaceId"), faceId);

    const auto appeared = Committed("faceAppeared").at(0);
    EXPECT_EQ(appeared.Names(), (std::vector<std::string>{"DetectorsGroup", "ObjectId", "TrackId", "FaceId", "EventRegion"}));
    EXPECT_EQ(appeared.String("DetectorsGroup"), "FaceDetector,PrivacyDetector");
    // As int32, 0x80000007 is -2147483641, so the whole value passes through.
    EXPECT_EQ(appeared.Int("ObjectId"), static_cast<int32_t>(kTrack));  // all bits
    EXPECT_EQ(appeared.Int("TrackId"), static_cast<int32_t>(kTrack));
    EXPECT_EQ(appeared.String("FaceId"), faceId);
    EXPECT_EQ(appeared.time, 1000u);

    const auto face = Committed("FaceEvent").at(0);
    EXPECT_EQ(face.Names(), (std::vector<std::string>{"DetectorsGroup", "ObjectId", "Json", "TrackId", "EventRegion",
                                                      "FaceDescriptor"}));
    EXPECT_EQ(face.time, 1000u);
    EXPECT_EQ(face.Int("ObjectId"), 7);  // bit 31 cleared
    EXPECT_EQ(face.Int("TrackId"), static_cast<int32_t>(kTrack));
    // 0.7f widened to double prints as 0.69999998807907104. Keys appear in alphabetical order.
    EXPECT_EQ(face.String("Json"), "{\"Age\":30,\"BeginTime\":1000,\"BestQuality\":0.69999998807907104,\"Emotions\":3,"
                                   "\"FaceId\":\"" + faceId + "\",\"Gender\":2}");
    const auto region = face.Rectangles("EventRegion");
    ASSERT_EQ(region.size(), 1u);
    EXPECT_EQ(region[0].left, appeared.Rectangles("EventRegion").at(0).left);
    const TestHost::Blob* descriptor = face.BlobValue("FaceDescriptor");
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->Name(), "FaceDescriptor");
    EXPECT_EQ(descriptor->TimeStamp(), 1000u);
    EXPECT_EQ(descriptor->Bytes(), std::vector<uint8_t>(16, 7));

    const auto image = Committed("ObjectImageEvent").at(0);
    EXPECT_EQ(image.Names(), (std::vector<std::string>{"DetectorsGroup", "ObjectId", "FaceId", "EventRegion", "ObjectImage"}));
    EXPECT_EQ(image.Int("ObjectId"), 7);
    EXPECT_EQ(image.String("FaceId"), faceId);
    const TestHost::Blob* jpeg = image.BlobValue("ObjectImage");
    ASSERT_NE(jpeg, nullptr);
    // The blob is sized at 32 * 32 * 3 = 3072 bytes, yet imdecode still finds a 32 x 32 JPEG in
    // its bytes.
    EXPECT_EQ(jpeg->Size(), 32u * 32u * 3u);  // the raw size, not the JPEG's
    const cv::Mat decoded = cv::imdecode(jpeg->Bytes(), cv::IMREAD_COLOR);
    EXPECT_EQ(decoded.cols, 32);
    EXPECT_EQ(decoded.rows, 32);
}

TEST_F(DetectorEvents, WithoutAttributesOrRecognitionTheEventIsLean) {
    m_settings->SetValue("recognitionEnable", false);
    OneTrack();
    const auto face = Committed("FaceEvent").at(0);
    EXPECT_FALSE(face.Has("FaceDescriptor"));
    // 10 is the length of "FaceId":" with its quotes. The 36 characters after it are the id.
    const std::string faceId = face.String("Json").substr(face.String("Json").find("\"FaceId\":\"") + 10, 36);
    EXPECT_EQ(face.String("Json"), "{\"BeginTime\":1000,\"BestQuality\":0.69999998807907104,\"FaceId\":\"" + faceId + "\"}");
    // With recognition off, no descriptor or attributes are requested and no blob is created.
    EXPECT_TRUE(Script().Calls("descriptor").empty());
    EXPECT_TRUE(Script().Calls("attributes").empty());
    EXPECT_TRUE(m_host.blobs.Created().empty());
}

struct FailureCase {
    const char* name;
    std::function<void(TestHost::Host&)> arrange;
    const char* log;  // empty: no error logged
};

class DetectorFaceEventFailure : public DetectorEvents, public testing::WithParamInterface<FailureCase> {};

// Each case breaks one step of raising the face event. Both events must be dropped, with either no
// error or exactly one error logged from RaiseFaceEvent.
TEST_P(DetectorFaceEventFailure, NeitherEventIsRaised) {
    m_settings->SetValue("DetectFaceAttributes", true);
    m_settings->SetValue("SendFaceImage", true);
    GetParam().arrange(m_host);
    OneTrack();
    EXPECT_TRUE(m_host.events.ByName("FaceEvent").empty());
    EXPECT_TRUE(m_host.events.ByName("ObjectImageEvent").empty());
    const std::string log = GetParam().log;
    EXPECT_EQ(m_host.logger.Count(ZEL8::LOG_ERROR), log.empty() ? 0u : 1u);
    if (!log.empty()) {
        EXPECT_TRUE(m_host.logger.Contains(ZEL8::LOG_ERROR, log));
        EXPECT_EQ(m_host.logger.Find(log).at(0).function, "RaiseFaceEvent");
    }
}

// Each case is named after its name field. NoDescriptor is the only case that drops the events
// without logging.
INSTANTIATE_TEST_SUITE_P(
    Failures, DetectorFaceEventFailure,
    testing::Values(
        FailureCase{"NoAge", [](TestHost::Host&) { Script().SetAttributes({-1, ZEL8::Analytics::EMale, ZEL8::Analytics::ENeutral}); },
                    "Invalid face attributes."},
        FailureCase{"NoDescriptor", [](TestHost::Host&) { Script().SetDescriptor(false, 16, true); }, ""},
        FailureCase{"EmptyDescriptor", [](TestHost::Host&) { Script().SetDescriptor(true, 0, true); }, "Invalid descriptor."},
        FailureCase{"NoBlob", [](TestHost::Host& host) { host.blobs.ReturnNullFor("FaceDescriptor"); },
                    "Couldn't allocate a blob for the descriptor"},
        FailureCase{"WriteFails", [](TestHost::Host&) { Script().SetDescriptor(true, 16, false); },
                    "Failed to write descriptor to blob."},
        // A host blob shorter than asked for, or without a buffer, is never written.
        FailureCase{"ShortBlob", [](TestHost::Host& host) { host.blobs.ShortBlobsFor("FaceDescriptor", 15); },
                    "Blob 'FaceDescriptor' cannot hold 16 bytes."},
        FailureCase{"BlobWithoutBuffer", [](TestHost::Host& host) { host.blobs.ShortBlobsFor("FaceDescriptor", 0); },
                    "Blob 'FaceDescriptor' cannot hold 16 bytes."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DetectorEvents, ImageEventGoesOutWhenTheHostGivesNoFaceEvent) {
    m_settings->SetValue("SendFaceImage", true);
    // The host gives no FaceEvent, yet the image event is still committed on its own.
    m_host.events.NoEventFor("FaceEvent");
    OneTrack();
    EXPECT_EQ(Committed("ObjectImageEvent").size(), 1u);
}

TEST_F(DetectorEvents, ImageEventWithoutBlobIsCancelled) {
    m_settings->SetValue("SendFaceImage", true);
    // A null ObjectImage blob cancels only the image event, and the face event is still committed.
    m_host.blobs.ReturnNullFor("ObjectImage");
    OneTrack();
    EXPECT_EQ(Committed("FaceEvent").size(), 1u);
    EXPECT_TRUE(Committed("ObjectImageEvent").empty());
    EXPECT_EQ(m_host.events.Cancelled().size(), 1u);
}

// The face event goes out; the image that does not fit is never written and
// its event is cancelled.
class DetectorUnusableImageBlob : public DetectorEvents, public testing::WithParamInterface<uint32_t> {};

TEST_P(DetectorUnusableImageBlob, CancelsOnlyTheImageEvent) {
    m_settings->SetValue("SendFaceImage", true);
    // A blob of 0 bytes (no buffer) or 100 bytes (too short) is handed out for the image.
    m_host.blobs.ShortBlobsFor("ObjectImage", GetParam());
    OneTrack();
    EXPECT_EQ(Committed("FaceEvent").size(), 1u);
    EXPECT_TRUE(Committed("ObjectImageEvent").empty());
    EXPECT_EQ(m_host.events.Cancelled().size(), 1u);
    const auto images = m_host.blobs.ByName("ObjectImage");
    ASSERT_EQ(images.size(), 1u);
    const auto requests = m_host.blobs.Requests();
    // The last blob request is the image's, and its size is the number the error reports.
    const std::string log = "Blob 'ObjectImage' cannot hold " + std::to_string(requests.back().size) + " bytes.";
    EXPECT_TRUE(m_host.logger.Contains(ZEL8::LOG_ERROR, log)) << testing::PrintToString(m_host.logger.Texts());
    // The unusable blob is destroyed exactly once, and its bytes stay zero, so nothing was written
    // into it.
    EXPECT_EQ(images[0]->DestroyCount(), 1);
    for (uint8_t byte : images[0]->Bytes()) EXPECT_EQ(byte, 0);
}

INSTANTIATE_TEST_SUITE_P(Blobs, DetectorUnusableImageBlob, testing::Values(0u, 100u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return info.param == 0 ? std::string("WithoutBuffer") : std::string("Short");
                         });

// "errors" counts what went wrong end to end: a failing estimation, a failed
// observer creation and an unusable blob each count one; a push the stream
// refuses is only logged.
TEST_F(DetectorEvents, ErrorsCountFailuresButNotRefusedPushes) {
    // The creation failure makes the frame at 1000 return EInternalError and counts as one error.
    Script().ThrowOnCreate("scripted creation failure");
    SetMode();
    EXPECT_EQ(SendFrame(1000), ZEL8::EInternalError);
    Script().ThrowOnCreate("");
    m_settings->SetValue("MinFaceSize", 10);
    Scripted::Face broken = FaceOf(1);
    // A face whose quality estimation throws counts as the second error, while Step still returns
    // ENotError.
    broken.qualityThrows = true;
    EXPECT_EQ(Step(1040, {{broken}, {}}), ZEL8::ENotError);
    // A refused push is logged but not counted.
    Script().RefusePushes(true);
    EXPECT_EQ(SendFrame(1080), ZEL8::ENotError);
    EXPECT_TRUE(m_host.logger.Contains(ZEL8::LOG_ERROR, "failed pushing the frame to stream"));
    Script().RefusePushes(false);
    // A 1-byte descriptor blob cannot hold the descriptor, which makes the third error when track
    // 2 ends at 1160.
    m_host.blobs.ShortBlobsFor("FaceDescriptor", 1);
    Step(1120, {{FaceOf(2)}, {}});
    Step(1160, {{}, {2}});
    Step(16000, {});
    // Pushing needs more than 15 s in both frame time (16000 after 1000) and wall time, so this
    // test sleeps for over 15 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(15100));
    Step(16040, {});

    const auto pushes = m_host.statistics.Pushes("errors");
    ASSERT_EQ(pushes.size(), 1u);
    // 1 + 1 + 1 = 3, from the creation failure, the throwing estimation and the short blob.
    EXPECT_EQ(pushes[0].value.uint64Value, 3u);
}

TEST_F(DetectorEvents, HostWithoutListOrTargetLosesOnlyThose) {
    SetMode();
    // The frame at 900 comes before the one whose target the host refuses.
    SendFrame(900);
    // The single null answer hits the frame at 1000. The faceAppeared event is still committed,
    // and the list at 1040 carries the target again.
    m_host.targets.ReturnNullNext(1);
    EXPECT_EQ(Step(1000, {{FaceOf(1)}, {}}), ZEL8::ENotError);
    EXPECT_EQ(Committed("faceAppeared").size(), 1u);
    Step(1040, {{FaceOf(1)}, {}});
    ASSERT_EQ(TargetLists().back()->TimeStamp(), 1040u);
    EXPECT_EQ(TargetLists().back()->Size(), 1u);
}

TEST_F(DetectorEvents, StatisticsPointsAreTaggedAndGoWithTheDetector) {
    const auto points = m_host.statistics.Points();
    // Five points are created with the detector. Each has a 16000 period and the Detector tag.
    ASSERT_EQ(points.size(), 5u);
    for (auto* point : points) {
        EXPECT_EQ(point->Period(), 16000u);
        EXPECT_EQ(point->Tags(), (std::vector<std::pair<std::string, std::string>>{{"Detector", "PivotFaceDetector"}}));
    }
    DestroyDetector();
    // DestroyDetector destroys each point exactly once.
    for (auto* point : points) EXPECT_EQ(point->DestroyCount(), 1) << point->Name();
}

// Waits out the 15 s between two updates, as frames keep coming.
TEST_F(DetectorEvents, StatisticsUpdateAfterFifteenSecondsOfFramesAndWallTime) {
    SetMode();
    Step(1000, {{FaceOf(1), FaceOf(2)}, {}});
    Step(1040, {{FaceOf(1)}, {2}});
    Step(16000, {{FaceOf(1)}, {}});  // frame time has passed, wall time not yet
    EXPECT_TRUE(m_host.statistics.Pushes().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(15100));
    // These values are scripted right before the frame that triggers the push.
    Script().SetStatistics(VAZiridor::Statistics{40, 30, 28});
    Step(16040, {});

    const auto pushes = m_host.statistics.Pushes();
    ASSERT_EQ(pushes.size(), 5u);
    EXPECT_EQ(pushes[0].point, "pushed_ps");
    EXPECT_NEAR(pushes[0].value.doubleValue, 2.0, 0.05);  // 30 frames over a little more than 15 s
    // 28 / 15 = 1.8667, from the third scripted value over the same interval.
    EXPECT_NEAR(pushes[1].value.doubleValue, 1.8666666666666667, 0.05);
    EXPECT_EQ(pushes[2].point, "faces");
    EXPECT_EQ(pushes[2].value.uint64Value, 2u);  // each track once
    EXPECT_EQ(pushes[3].value.uint64Value, 2u);  // track 2 when lost, track 1 at its timeout
    // The fifth point pushes zero in this run.
    EXPECT_EQ(pushes[4].value.uint64Value, 0u);
}

TEST_F(DetectorEvents, WithoutSinkNoPointIsMade) {
    TestHost::EventFactory events;  // answers no sink
    ZEL8::Analytics::IDetector* other = m_module.Module()->CreateDetector("PivotFaceDetector", &events);
    ASSERT_NE(other, nullptr);
    // The point count is taken before the second detector is destroyed, so any point it made would
    // show up as an increase.
    const std::size_t before = m_host.statistics.Points().size();
    other->Destroy();
    EXPECT_EQ(m_host.statistics.Points().size(), before);
    // Its final target list still reached its own host factory.
    EXPECT_EQ(events.Committed("TargetList").size(), 1u);
}

}  // namespace
}  // namespace DetectorTesting

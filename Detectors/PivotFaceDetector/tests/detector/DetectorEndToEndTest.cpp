// The face detector over the real adapter and the SDK stand-in on the
// generated face clip: what a host receives for real faces.
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "HostedModule.h"
#include "TestHost/TestHost.h"

namespace {

// Plays a generated clip through the real adapter and checks the committed events the host
// received: one faceAppeared per track, at most one FaceEvent per track whose Json carries that
// track's FaceId and a non-empty descriptor, best shots that decode as JPEGs, and target lists
// whose FaceIds match the tracks. JsonFaceId returns the 36 characters after the "FaceId" key, or
// an empty string when the key is absent.
std::string JsonFaceId(const std::string& json) {
    const std::string key = "\"FaceId\":\"";
    const auto at = json.find(key);
    return at == std::string::npos ? std::string() : json.substr(at + key.size(), 36);
}

TEST(DetectorEndToEnd, EachFaceIsOneTrackWithConsistentIdsAndAValidBestShot) {
    const std::string clip = std::string(PIVOT_ASSETS) + "/media/faces_clip.avi";
    // The clip is generated outside the test, so a missing file skips the test instead of failing
    // it.
    if (!std::filesystem::exists(clip)) GTEST_SKIP() << "no clip at " << clip << ": run scripts/setup.sh";
    cv::VideoCapture video(clip);
    ASSERT_TRUE(video.isOpened());

    TestHost::Host host;
    host.logger.SetLevel(ZEL8::LOG_WARNING);
    {
        HostedModule module;  // build lib/: the real adapter beside the module
        ASSERT_EQ(module.InitializeModule(&host.services, PIVOT_LIB_DIR), ZEL8::ENotError);
        ZEL8::Analytics::IDetector* detector = module.Module()->CreateDetector("PivotFaceDetector", &host.events);
        ASSERT_NE(detector, nullptr);
        auto* settings = TestHost::ViewAs<ZEL8::Analytics::IVisualSyncAdjuster>(detector);
        auto* receiver = TestHost::ViewAs<ZEL8::Analytics::IMediaReceiver>(detector);
        // CPU mode and SendFaceImage must be set before frames arrive, so that best shots are
        // produced.
        settings->SetValue("mode", "CPU");
        settings->SetValue("SendFaceImage", true);
        cv::Mat frame;
        // Timestamps start at 1000 and step by 40 per frame, one per frame read.
        for (ZEL8::timestamp_t ts = 1000; video.read(frame); ts += 40) {
            ASSERT_EQ(TestHost::Send(receiver, TestHost::PlanarFrame::FromBgr(frame, ts)).result, ZEL8::ENotError);
        }
        // The detector is destroyed inside the module's scope, before the module goes away, and
        // the events are read only after that.
        detector->Destroy();
    }

    std::map<int32_t, std::string> faceIdByTrack;
    for (const auto& appeared : host.events.Committed("faceAppeared")) {
        SCOPED_TRACE(appeared.Int("TrackId"));
        // emplace returns false for a TrackId already seen, which flags a duplicate faceAppeared.
        EXPECT_TRUE(faceIdByTrack.emplace(appeared.Int("TrackId"), appeared.String("FaceId")).second)
            << "a second faceAppeared for one track";
    }
    EXPECT_FALSE(faceIdByTrack.empty());

    std::set<int32_t> withFaceEvent;
    for (const auto& face : host.events.Committed("FaceEvent")) {
        const int32_t track = face.Int("TrackId");
        SCOPED_TRACE(track);
        EXPECT_TRUE(withFaceEvent.insert(track).second) << "a second FaceEvent for one track";
        // A FaceEvent is only valid for a track that had a faceAppeared.
        ASSERT_EQ(faceIdByTrack.count(track), 1u);
        EXPECT_EQ(JsonFaceId(face.String("Json")), faceIdByTrack[track]);
        EXPECT_GT(face.BlobValue("FaceDescriptor")->Size(), 0u);
    }
    for (const auto& image : host.events.Committed("ObjectImageEvent")) {
        const TestHost::Blob* jpeg = image.BlobValue("ObjectImage");
        ASSERT_NE(jpeg, nullptr);
        const cv::Mat decoded = cv::imdecode(jpeg->Bytes(), cv::IMREAD_COLOR);
        EXPECT_FALSE(decoded.empty()) << "best shot of " << image.String("FaceId") << " is not a JPEG";
    }
    for (const auto& event : host.events.Committed("TargetList")) {
        for (const TestHost::Target* target : event.TargetListValue()->Targets()) {
            // Targets without a faceAppeared are skipped, and the others must carry their track's
            // FaceId.
            const auto known = faceIdByTrack.find(static_cast<int32_t>(target->Id()));
            if (known != faceIdByTrack.end()) {
                EXPECT_EQ(target->String("FaceId"), known->second);
            }
        }
    }
    // The host must report no problems and no leaked objects after teardown.
    EXPECT_TRUE(host.Problems().empty());
    EXPECT_TRUE(host.Leaks().empty());
}

}  // namespace

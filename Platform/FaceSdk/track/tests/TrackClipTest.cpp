// The track engine over the real face engine on the generated clip: faces
// pan in, stay and leave; the sidecar JSON holds every face's box per frame.

#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "RealFaceEngine.h"
#include "TrackTestSupport.h"
#include "fsdk/IFaceEngine.h"
#include "tsdk/ITrackEngine.h"

namespace tsdk::test {
namespace {

using namespace std::chrono_literals;

// The detector step and skip count given to the engine below; the tests reuse them to start the
// coverage window and to bound how long a track may last after its face is gone.
constexpr int kDetectorStep = 3;
constexpr int kSkipFrames = 18;

// One face of the sidecar JSON: boxes maps a frame index to its box, and fullFirst and fullLast
// are the two ends of its fullyVisibleFrames pair.
struct TruthFace {
    std::string name;
    int lastFrame = 0;
    int fullFirst = 0;
    int fullLast = 0;
    std::map<int, fsdk::Rect> boxes;
};

// Each entry of a face's "boxes" array is read as [frame, x, y, width, height], with the four
// coordinates truncated from float to int; a later entry for the same frame overwrites an earlier
// one.
std::vector<TruthFace> readTruth(const std::string& path) {
    std::ifstream in(path);
    Json::Value root;
    in >> root;
    std::vector<TruthFace> faces;
    for (const std::string& name : root["faces"].getMemberNames()) {
        const Json::Value& f = root["faces"][name];
        TruthFace face;
        face.name = name;
        face.lastFrame = f["lastFrame"].asInt();
        face.fullFirst = f["fullyVisibleFrames"][0].asInt();
        face.fullLast = f["fullyVisibleFrames"][1].asInt();
        for (const Json::Value& b : f["boxes"])
            face.boxes[b[0].asInt()] = fsdk::Rect(static_cast<int>(b[1].asFloat()), static_cast<int>(b[2].asFloat()),
                                                  static_cast<int>(b[3].asFloat()), static_cast<int>(b[4].asFloat()));
        faces.push_back(face);
    }
    return faces;
}

class TrackClipTest : public ::testing::Test {
protected:
    // Runs once for the whole suite; any early return leaves s_ran false, so SetUp skips the test
    // instead of failing it.
    static void SetUpTestSuite() {
        const std::string media = std::string(PIVOT_ASSETS) + "/media/";
        if (!std::filesystem::exists(media + "faces_clip.avi") || !std::filesystem::exists(media + "faces_clip.json"))
            return;
        s_truth = readTruth(media + "faces_clip.json");

        // The clip's smallest faces are about 54 pixels at the processed size.
        auto faceEngine = createFaceEngine(FaceEngineSetup{FSDK_DATA_DIR, "FaceDetV1", 40});
        if (faceEngine.isError())
            return;
        auto conf = fsdk::createSettingsProvider(FSDK_DATA_DIR "/trackengine.conf");
        ASSERT_TRUE(conf.isOk()) << conf.what();
        fsdk::ISettingsProviderPtr settings = conf.getValue();
        // What the adapter writes by default.
        settings->setValue("other", "detector-step", kDetectorStep);
        settings->setValue("other", "skip-frames", kSkipFrames);
        // With a minimal track length of 1, a track is reported from its first frame, so coverage
        // counts from the first detector run.
        settings->setValue("other", "minimal-track-length", 1);
        // Trackers run on frames scaled to 640 on the long side, the size that the minimum face
        // sizes refer to.
        settings->setValue("other", "scale-result-size", 640);
        auto created = createTrackEngine(faceEngine.getValue().get(), settings);
        ASSERT_TRUE(created.isOk()) << created.what();
        fsdk::Ref<ITrackEngine> engine = created.getValue();
        RecordingObserver observer;
        engine->setTrackingResultObserver(&observer);
        fsdk::Ref<IStream> stream = fsdk::acquire(engine->createStream());
        ASSERT_TRUE(stream);

        cv::VideoCapture clip(media + "faces_clip.avi");
        ASSERT_TRUE(clip.isOpened());
        ReleaseLedger ledger;
        cv::Mat bgr;
        FrameId frame = 0;
        while (clip.read(bgr)) {
            // A fresh image per frame; the cv::Mat wraps the image's own buffer, so cvtColor
            // writes the RGB pixels straight into it.
            fsdk::Image image(bgr.cols, bgr.rows, fsdk::Format::R8G8B8);
            cv::cvtColor(bgr, cv::Mat(bgr.rows, bgr.cols, CV_8UC3, image.getData()), cv::COLOR_BGR2RGB);
            // A full queue refuses the frame: offer it again a little later.
            while (!stream->pushFrame(image, frame, new Record(static_cast<int>(frame), ledger)))
                std::this_thread::sleep_for(2ms);
            ++frame;
        }
        s_frameCount = static_cast<int>(frame);
        // Waits up to 300 s for a result on every pushed frame.
        ASSERT_TRUE(observer.waitFrames(stream->getId(), frame, std::chrono::seconds(300)));
        s_frames = observer.frames(stream->getId());
        // Counts every offer, refused ones included, which is why the frame-order check only asks
        // for at least one per frame.
        s_pushes = stream->getStatistics().totalFramesCount;
        engine->stop();
        // Drops each result's image so the suite does not keep every decoded frame alive.
        for (SeenFrame& f : s_frames)
            f.image.reset();
        s_ran = true;
    }

    void SetUp() override {
        if (!s_ran)
            GTEST_SKIP() << "needs faces_clip.avi, its JSON and the face models under " << PIVOT_ASSETS;
    }

    // The id of the reported track on face's box in frame f, or 0.
    static TrackId trackOn(const TruthFace& face, int f) {
        // A face without a box in f has no track by definition.
        const auto box = face.boxes.find(f);
        if (box == face.boxes.end())
            return 0;
        TrackId best = 0;
        // Starting at 0.3 makes that the lowest overlap that counts; since the test is >=, a later
        // track with equal overlap wins.
        float bestIoU = 0.3f;
        for (const TrackInfo& t : s_frames.at(f).faces) {
            const float overlap = fsdk::intersectionOverUnion(t.rect, box->second);
            if (overlap >= bestIoU) {
                bestIoU = overlap;
                best = t.trackId;
            }
        }
        return best;
    }

    static void everyFrameComesBackInOrder();
    static void eachFaceKeepsOneTrackThatEndsWhenItLeaves();
    static void noTracksWhereTheClipHasNoFaces();

    static inline std::vector<TruthFace> s_truth;
    static inline std::vector<SeenFrame> s_frames;
    static inline int s_frameCount = 0;
    static inline uint64_t s_pushes = 0;
    static inline bool s_ran = false;
};

// One test body: each ctest entry runs its own process, and tracking the clip
// is the expensive part.
TEST_F(TrackClipTest, FacesKeepTheirTracksAndEveryFrameComesBack) {
    // Stops here on a frame count mismatch, because the checks that follow index s_frames by frame
    // number.
    ASSERT_NO_FATAL_FAILURE(everyFrameComesBackInOrder());
    eachFaceKeepsOneTrackThatEndsWhenItLeaves();
    noTracksWhereTheClipHasNoFaces();
}

void TrackClipTest::everyFrameComesBackInOrder() {
    ASSERT_EQ(static_cast<int>(s_frames.size()), s_frameCount);
    for (int f = 0; f < s_frameCount; ++f) {
        EXPECT_EQ(s_frames[f].frameId, static_cast<FrameId>(f));
        EXPECT_EQ(s_frames[f].recordId, f);
    }
    EXPECT_GE(s_pushes, static_cast<uint64_t>(s_frameCount));
}

void TrackClipTest::eachFaceKeepsOneTrackThatEndsWhenItLeaves() {
    std::map<TrackId, std::string> owner;
    for (const TruthFace& face : s_truth) {
        SCOPED_TRACE(face.name);
        // From the first detector run on the fully visible face to its last
        // fully visible frame.
        const int from = face.fullFirst + kDetectorStep;
        std::map<TrackId, int> votes;
        int covered = 0;
        for (int f = from; f <= face.fullLast; ++f)
            if (const TrackId id = trackOn(face, f)) {
                ++covered;
                ++votes[id];
            }
        // Example: fullFirst 10 and fullLast 100 give from 13 and 88 frames, so at least 88 * 9 /
        // 10 = 79 of them must carry a track.
        const int frames = face.fullLast - from + 1;
        ASSERT_GT(frames, 0);
        EXPECT_GE(covered, frames * 9 / 10) << "frames with a track on the face";
        ASSERT_FALSE(votes.empty());
        // The main track is the id with most votes; it must hold 95 % of the covered frames, e.g.
        // 76 of 80.
        const auto [id, count] = *std::max_element(votes.begin(), votes.end(),
                                                   [](const auto& a, const auto& b) { return a.second < b.second; });
        EXPECT_GE(count, covered * 95 / 100) << "frames of the face's main track " << id;
        // Each main track may belong to one face only; emplace fails when an earlier face already
        // owns the id.
        EXPECT_TRUE(owner.emplace(id, face.name).second) << "track " << id << " also follows " << owner[id];

        if (face.lastFrame >= s_frameCount - 1)
            continue; // still in the picture when the clip ends
        int ended = -1;
        // Looks for the first frame whose ended list holds the main track.
        for (int f = 0; f < s_frameCount && ended < 0; ++f)
            if (std::count(s_frames[f].ended.begin(), s_frames[f].ended.end(), id))
                ended = f;
        ASSERT_GE(ended, 0) << "track " << id << " never ended";
        EXPECT_GT(ended, face.fullLast);
        // Example: a face last seen in frame 300 must have its track ended by frame 300 + 18 + 3 +
        // 1 = 322.
        EXPECT_LE(ended, face.lastFrame + kSkipFrames + kDetectorStep + 1);
        // Once ended, the id must not reappear in any later frame.
        for (int f = ended; f < s_frameCount; ++f)
            for (const TrackInfo& t : s_frames[f].faces)
                EXPECT_NE(t.trackId, id) << "ended track reported again in frame " << f;
    }
}

void TrackClipTest::noTracksWhereTheClipHasNoFaces() {
    // Frames long enough after every face has gone and before the next shot.
    std::vector<bool> faceNear(s_frameCount, false);
    // Marks each frame with a box and the 22 frames after it, the span in which a track may still
    // linger; only unmarked frames must be empty.
    for (const TruthFace& face : s_truth)
        for (const auto& [f, box] : face.boxes)
            for (int g = f; g <= std::min(s_frameCount - 1, f + kSkipFrames + kDetectorStep + 1); ++g)
                faceNear[g] = true;
    int empty = 0;
    for (int f = 0; f < s_frameCount; ++f) {
        if (faceNear[f])
            continue;
        ++empty;
        EXPECT_TRUE(s_frames[f].faces.empty()) << "frame " << f;
    }
    // Requires more than 20 unmarked frames so the emptiness check is not vacuous.
    EXPECT_GT(empty, 20);
}

} // namespace
} // namespace tsdk::test

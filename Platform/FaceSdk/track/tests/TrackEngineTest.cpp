/*
 * Unit tests of the track engine over a fake face engine whose detector is steered through
 * FakeDetectorControl: the faces it reports, holding and releasing it (close/open), and making it
 * fail. The fixture's start builds the fake face engine and the track engine from "other" settings
 * and attaches a RecordingObserver; push wraps each frame in a Record bound to a ReleaseLedger,
 * whose counts later show that each record was let go exactly once, pushes refused or dropped
 * included. The tests cover frame order and statistics, detector scaling, queue back-pressure,
 * streams detected in parallel, the guarantees of stop, observers that stop or release things from
 * inside ready, odd inputs and the factory's errors. TearDown stops the engine before the members
 * it uses are destroyed.
 */
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "FakeFaceEngine.h"
#include "TrackTestSupport.h"
#include "tsdk/ITrackEngine.h"

namespace tsdk::test {
namespace {

using namespace std::chrono_literals;

// Every byte gets the same value; 320x240 unless sizes are given.
fsdk::Image grayFrame(int width = 320, int height = 240, uint8_t value = 90) {
    fsdk::Image image(width, height, fsdk::Format::R8G8B8);
    std::fill_n(static_cast<uint8_t*>(image.getData()), image.getDataSize(), value);
    return image;
}

// Smooth noise: texture the optical flow can follow.
fsdk::Image texturedFrame(int width = 320, int height = 240) {
    fsdk::Image image(width, height, fsdk::Format::R8G8B8);
    cv::Mat pixels(height, width, CV_8UC3, image.getData());
    // The fixed seed makes every call produce the same picture, so all frames of a test look
    // alike.
    cv::RNG rng(3);
    rng.fill(pixels, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(pixels, pixels, cv::Size(7, 7), 2);
    return image;
}

class TrackEngineTest : public ::testing::Test {
protected:
    // Builds the engine with these "other" settings and `threads` workers.
    void start(std::initializer_list<std::pair<std::pair<const char*, const char*>, int>> values, int threads = 2) {
        // The thread count reaches the fake face engine as its "Runtime"/"numThreads" setting.
        faceEngine = fsdk::make_ref<FakeFaceEngine>(control, makeSettings({{{"Runtime", "numThreads"}, threads}}));
        auto created = createTrackEngine(faceEngine.get(), makeSettings(values));
        ASSERT_TRUE(created.isOk()) << created.what();
        engine = created.getValue();
        engine->setTrackingResultObserver(&observer);
    }

    fsdk::Ref<IStream> openStream() {
        fsdk::Ref<IStream> stream = fsdk::acquire(engine->createStream(nullptr));
        EXPECT_TRUE(stream);
        return stream;
    }

    bool push(const fsdk::Ref<IStream>& stream, FrameId frame, int recordId, const fsdk::Image& image) {
        // The stream takes the Record whether or not the push is accepted: tests check that a
        // refused push still releases its record exactly once.
        return stream->pushFrame(image, frame, new Record(recordId, ledger));
    }

    // Stopping here joins the engine's work before observer, control and ledger go away; an engine
    // a test released itself is null and skipped.
    void TearDown() override {
        if (engine)
            engine->stop();
    }

    ReleaseLedger ledger; // outlives every record
    FakeDetectorControl control;
    RecordingObserver observer;
    fsdk::Ref<FakeFaceEngine> faceEngine;
    fsdk::Ref<ITrackEngine> engine;
};

TEST_F(TrackEngineTest, EveryFrameComesBackInOrderWithItsRecord) {
    control.setFaces({{100.f, 60.f, 80.f, 80.f}});
    // A buffer of 64 holds all 40 frames of a stream, so no push is refused.
    start({{{"other", "detector-step"}, 3}, {{"other", "frames-buffer-size"}, 64}}, 3);
    constexpr int kStreams = 3;
    constexpr int kFrames = 40;
    std::vector<fsdk::Ref<IStream>> streams;
    for (int s = 0; s < kStreams; ++s)
        streams.push_back(openStream());
    EXPECT_NE(streams[0]->getId(), streams[1]->getId());

    const fsdk::Image image = texturedFrame();
    // Frames are interleaved across streams, and every push must be accepted.
    for (int f = 0; f < kFrames; ++f)
        for (int s = 0; s < kStreams; ++s)
            ASSERT_TRUE(push(streams[s], static_cast<FrameId>(f), s * 1000 + f, image));

    for (int s = 0; s < kStreams; ++s) {
        SCOPED_TRACE(testing::Message() << "stream " << s);
        const StreamId id = streams[s]->getId();
        ASSERT_TRUE(observer.waitFrames(id, kFrames));
        const std::vector<SeenFrame> frames = observer.frames(id);
        ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
        for (int f = 0; f < kFrames; ++f) {
            EXPECT_EQ(frames[f].frameId, static_cast<FrameId>(f));
            EXPECT_EQ(frames[f].recordId, s * 1000 + f);
            // The result hands back the pushed image itself, not a copy.
            EXPECT_TRUE(frames[f].image.isSharedWith(image)) << "frame " << f;
            ASSERT_EQ(frames[f].faces.size(), 1u) << "frame " << f;
            EXPECT_EQ(frames[f].faces[0].trackId, frames[0].faces[0].trackId);
            // Detector every third frame, the tracker in between.
            EXPECT_EQ(frames[f].faces[0].isDetector, f % 3 == 0) << "frame " << f;
            EXPECT_FLOAT_EQ(frames[f].faces[0].lastDetectionScore, 0.9f);
        }
        EXPECT_EQ(frames[0].faces[0].rect, fsdk::Rect(100, 60, 80, 80));
        const IStream::Statistics stats = streams[s]->getStatistics();
        EXPECT_EQ(stats.totalFramesCount, static_cast<uint64_t>(kFrames));
        EXPECT_EQ(stats.pushedFramesCount, static_cast<uint64_t>(kFrames));
        EXPECT_EQ(stats.processedFramesCount, static_cast<uint64_t>(kFrames));
        // (40 + 2) / 3 = 14 detector frames: 0, 3, ..., 39.
        EXPECT_EQ(stats.detectorFramesCount, static_cast<uint64_t>((kFrames + 2) / 3));
    }
    EXPECT_EQ(faceEngine->detectorsCreated, 1) << "the workers share one detector";

    streams.clear();
    engine->stop();
    // Once streams and engine are gone, all 120 records are released and none twice.
    EXPECT_EQ(ledger.count(), static_cast<size_t>(kStreams * kFrames));
    EXPECT_TRUE(ledger.twice().empty());
}

// detectorSees is the image size the fake detector must be handed for the given frame,
// detector-scaling and scale-result-size.
struct ScalingCase {
    const char* name;
    int scaling;
    int scaleResultSize;
    fsdk::Size frame;
    fsdk::Size detectorSees;
};

class TrackEngineScalingTest : public TrackEngineTest, public ::testing::WithParamInterface<ScalingCase> {};

TEST_P(TrackEngineScalingTest, DetectsOnTheScaledFrameAndReportsInFramePixels) {
    const ScalingCase& c = GetParam();
    // A face at a quarter of the detector's image, whatever its size.
    const float fx = c.detectorSees.width / 4.f, fy = c.detectorSees.height / 4.f;
    control.setFaces({{fx, fy, fx, fy}});
    start({{{"other", "detector-step"}, 1},
           {{"other", "detector-scaling"}, c.scaling},
           {{"other", "scale-result-size"}, c.scaleResultSize}});
    fsdk::Ref<IStream> stream = openStream();
    ASSERT_TRUE(push(stream, 0, 0, grayFrame(c.frame.width, c.frame.height)));
    ASSERT_TRUE(observer.waitFrames(stream->getId(), 1));
    EXPECT_EQ(control.lastSize(), c.detectorSees);
    const SeenFrame seen = observer.frames(stream->getId()).at(0);
    ASSERT_EQ(seen.faces.size(), 1u);
    const fsdk::Rect expected(c.frame.width / 4, c.frame.height / 4, c.frame.width / 4, c.frame.height / 4);
    EXPECT_NEAR(seen.faces[0].rect.x, expected.x, 1);
    EXPECT_NEAR(seen.faces[0].rect.y, expected.y, 1);
    EXPECT_NEAR(seen.faces[0].rect.width, expected.width, 2);
    EXPECT_NEAR(seen.faces[0].rect.height, expected.height, 2);
}

// The long side is scaled down to 640; a smaller frame is not enlarged, and scaling 0 or a target
// of 0 leaves the frame at full size.
INSTANTIATE_TEST_SUITE_P(Scaling, TrackEngineScalingTest,
                         ::testing::Values(ScalingCase{"Landscape", 1, 640, {1280, 720}, {640, 360}},
                                           ScalingCase{"Portrait", 1, 640, {720, 1280}, {360, 640}},
                                           ScalingCase{"SmallerThanTarget", 1, 640, {320, 240}, {320, 240}},
                                           ScalingCase{"ScalingOff", 0, 640, {1280, 720}, {1280, 720}},
                                           ScalingCase{"NoTarget", 1, 0, {800, 600}, {800, 600}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(TrackEngineTest, FrameWithoutFacesStillGetsItsResult) {
    start({{{"other", "detector-step"}, 1}});
    fsdk::Ref<IStream> stream = openStream();
    ASSERT_TRUE(push(stream, 7, 7, grayFrame()));
    ASSERT_TRUE(observer.waitFrames(stream->getId(), 1));
    const SeenFrame frame = observer.frames(stream->getId()).at(0);
    EXPECT_EQ(frame.frameId, 7u);
    EXPECT_EQ(frame.recordId, 7);
    EXPECT_TRUE(frame.faces.empty());
    EXPECT_TRUE(frame.ended.empty());
}

TEST_F(TrackEngineTest, FullQueueRefusesPushesUntilFramesAreDone) {
    // A queue of three frames and a single worker.
    start({{{"other", "detector-step"}, 1}, {{"other", "frames-buffer-size"}, 3}}, 1);
    fsdk::Ref<IStream> stream = openStream();
    const fsdk::Image image = grayFrame();
    control.close();
    ASSERT_TRUE(push(stream, 0, 0, image));
    control.waitEntered(1); // frame 0 sits in the detector, the queue is empty
    for (int f = 1; f <= 3; ++f)
        EXPECT_TRUE(push(stream, f, f, image)) << "frame " << f;
    // Frame 0 has left the queue for the held detector, so frames 1 to 3 fill it and frame 4 is
    // refused.
    EXPECT_FALSE(push(stream, 4, 4, image));
    EXPECT_EQ(ledger.releases(4), 1) << "a refused frame's record is released at once";

    IStream::Statistics stats = stream->getStatistics();
    // Five offers, four accepted, none finished while the detector is held.
    EXPECT_EQ(stats.totalFramesCount, 5u);
    EXPECT_EQ(stats.pushedFramesCount, 4u);
    EXPECT_EQ(stats.processedFramesCount, 0u);

    control.open();
    ASSERT_TRUE(observer.waitFrames(stream->getId(), 4));
    std::vector<FrameId> ids;
    for (const SeenFrame& f : observer.frames(stream->getId()))
        ids.push_back(f.frameId);
    EXPECT_EQ(ids, (std::vector<FrameId>{0, 1, 2, 3}));
    EXPECT_TRUE(push(stream, 5, 5, image)) << "room again once frames are done";
    ASSERT_TRUE(observer.waitFrames(stream->getId(), 5));
    EXPECT_EQ(stream->getStatistics().processedFramesCount, 5u);
}

TEST_F(TrackEngineTest, StreamsAreDetectedSideBySideWhateverTheConfiguredThreads) {
    // Passes run on the workers' own threads: one worker per core at least,
    // so a small "numThreads" does not queue streams behind each other.
    const int streams = static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    start({{{"other", "detector-step"}, 1}}, 1);
    std::vector<fsdk::Ref<IStream>> open;
    const fsdk::Image image = grayFrame();
    control.close();
    for (int s = 0; s < streams; ++s) {
        open.push_back(openStream());
        ASSERT_TRUE(push(open.back(), 0, s, image));
    }
    // Every stream's frame reaches the held detector at once.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls for up to 10 s until every stream's frame is inside the held detector.
    while (control.entered() < streams && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(control.entered(), streams);
    control.open();
    for (const auto& stream : open)
        ASSERT_TRUE(observer.waitFrames(stream->getId(), 1));
}

enum class StopKind { Stream, Engine };

class TrackEngineStopTest : public TrackEngineTest, public ::testing::WithParamInterface<StopKind> {};

TEST_P(TrackEngineStopTest, NothingReachesTheObserverAfterStopReturns) {
    control.setFaces({{40.f, 40.f, 60.f, 60.f}});
    start({{{"other", "detector-step"}, 2}, {{"other", "frames-buffer-size"}, 8}}, 3);
    std::vector<fsdk::Ref<IStream>> streams{openStream(), openStream()};
    const fsdk::Image image = grayFrame(160, 120);

    // Feed both streams from another thread while the test stops them.
    std::atomic<bool> feeding{true};
    std::atomic<int> nextRecord{0};
    // Push results are ignored: refusals are expected once a stream is stopped.
    std::thread feeder([&] {
        FrameId frame = 0;
        while (feeding) {
            for (const auto& s : streams)
                push(s, frame, nextRecord++, image);
            ++frame;
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(observer.waitFrames(streams[0]->getId(), 20));

    if (GetParam() == StopKind::Stream) {
        EXPECT_TRUE(streams[0]->stop());
        EXPECT_TRUE(streams[1]->stop());
    } else {
        engine->stop();
    }
    // From here any delivery counts as late; the 100 ms sleep gives stray results time to show up
    // before the counts are compared.
    observer.close();
    const size_t seen = observer.total();
    std::this_thread::sleep_for(100ms);
    feeding = false;
    feeder.join();

    EXPECT_EQ(observer.late(), 0);
    EXPECT_EQ(observer.total(), seen);
    // The first stop returned true, a repeated one returns false.
    EXPECT_FALSE(streams[0]->stop()) << "a second stop is harmless";
    EXPECT_FALSE(push(streams[0], 999999, -1, image));
    EXPECT_EQ(ledger.releases(-1), 1);

    const IStream::Statistics stats = streams[0]->getStatistics();
    EXPECT_LE(stats.processedFramesCount, stats.pushedFramesCount);
    // Pushed stays below total because the feeder keeps offering frames after stop and those are
    // refused.
    EXPECT_LT(stats.pushedFramesCount, stats.totalFramesCount);

    streams.clear();
    engine->stop();
    // Every record the feeder made plus the one with id -1 is released exactly once.
    EXPECT_EQ(ledger.count(), static_cast<size_t>(nextRecord.load()) + 1);
    EXPECT_TRUE(ledger.twice().empty());
}

INSTANTIATE_TEST_SUITE_P(Stop, TrackEngineStopTest, ::testing::Values(StopKind::Stream, StopKind::Engine),
                         [](const auto& info) { return info.param == StopKind::Stream ? "Stream" : "Engine"; });

// Frame 0 sits in the held detector and frame 1 waits in the queue when stop is called; the
// detector is opened 50 ms later from another thread, and stop must wait for it, then drop both
// frames without delivering anything.
TEST_F(TrackEngineTest, StopWaitsForTheFrameInTheDetector) {
    control.setFaces({{40.f, 40.f, 60.f, 60.f}});
    start({{{"other", "detector-step"}, 1}}, 1);
    fsdk::Ref<IStream> stream = openStream();
    control.close();
    ASSERT_TRUE(push(stream, 0, 0, grayFrame()));
    ASSERT_TRUE(push(stream, 1, 1, grayFrame()));
    control.waitEntered(1);

    std::thread opener([&] {
        std::this_thread::sleep_for(50ms);
        control.open();
    });
    EXPECT_TRUE(stream->stop());
    observer.close();
    opener.join();
    std::this_thread::sleep_for(50ms);

    EXPECT_EQ(observer.late(), 0);
    EXPECT_EQ(observer.total(), 0u) << "frames of a stopped stream are dropped";
    EXPECT_EQ(ledger.releases(0), 1);
    EXPECT_EQ(ledger.releases(1), 1);
    const IStream::Statistics stats = stream->getStatistics();
    EXPECT_EQ(stats.pushedFramesCount, 2u);
    EXPECT_EQ(stats.processedFramesCount, 0u);
}

// Holds the first delivery until opened; records every result.
class HeldObserver final : public ITrackingResultObserver {
public:
    // The first call marks entry and blocks until open; calls arriving meanwhile block as well,
    // and once open stays true every call passes straight through.
    void ready(fsdk::Ref<ITrackingResultBatch> batch) override {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_entered = true;
            m_cv.notify_all();
            m_cv.wait(lock, [&] { return m_open; });
        }
        recorded.ready(batch);
    }
    void waitEntered() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_entered; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

    RecordingObserver recorded;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_entered = false;
    bool m_open = false;
};

TEST_F(TrackEngineTest, StoppingAStreamKeepsTheWaitingResultsOfOthersWhole) {
    control.setFaces({{40.f, 40.f, 60.f, 60.f}});
    start({{{"other", "detector-step"}, 1}, {{"other", "frames-buffer-size"}, 8}}, 2);
    HeldObserver held;
    engine->setTrackingResultObserver(&held);
    fsdk::Ref<IStream> kept = openStream();
    fsdk::Ref<IStream> stopped = openStream();
    const fsdk::Image image = texturedFrame();

    // The first result holds the delivery; the next ones wait behind it,
    // the stopped stream's last.
    ASSERT_TRUE(push(kept, 0, 0, image));
    // From now on every result waits behind the held delivery.
    held.waitEntered();
    ASSERT_TRUE(push(kept, 1, 1, image));
    ASSERT_TRUE(push(kept, 2, 2, image));
    const auto processed = [](const fsdk::Ref<IStream>& s) { return s->getStatistics().processedFramesCount; };
    // Polls with a 60 s limit until the kept stream's three frames are processed and waiting for
    // delivery.
    for (auto until = std::chrono::steady_clock::now() + 60s; processed(kept) < 3;) {
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(push(stopped, 0, 100, image));
    for (auto until = std::chrono::steady_clock::now() + 60s; processed(stopped) < 1;) {
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        std::this_thread::sleep_for(1ms);
    }

    // Stopping the second stream while its processed result waits must drop only that result; the
    // kept stream's three results arrive whole, each with one face.
    EXPECT_TRUE(stopped->stop());
    held.open();
    ASSERT_TRUE(held.recorded.waitFrames(kept->getId(), 3));
    const std::vector<SeenFrame> frames = held.recorded.frames(kept->getId());
    ASSERT_EQ(frames.size(), 3u);
    for (const SeenFrame& f : frames) {
        EXPECT_EQ(f.recordId, static_cast<int>(f.frameId));
        EXPECT_EQ(f.faces.size(), 1u) << "frame " << f.frameId;
    }
    EXPECT_TRUE(held.recorded.frames(stopped->getId()).empty());
    engine->stop();
}

// Stops its stream from inside the delivery of its first result.
class StoppingObserver final : public ITrackingResultObserver {
public:
    // Counts frames of every stream in each batch; the first call stops the stream and clears the
    // reference, so stop runs once and firstStop keeps its return value.
    void ready(fsdk::Ref<ITrackingResultBatch> batch) override {
        for (StreamId s : batch->getStreamIds())
            frames += static_cast<int>(batch->getFrameIds(s).size());
        if (stream) {
            firstStop = stream->stop();
            stream = nullptr;
        }
    }
    fsdk::Ref<IStream> stream;
    std::atomic<int> frames{0};
    bool firstStop = false;
};

TEST_F(TrackEngineTest, ObserverMayStopAStreamFromInsideReady) {
    // A buffer of 50 lets all ten frames queue while the detector is held.
    start({{{"other", "frames-buffer-size"}, 50}}, 2);
    StoppingObserver stopping;
    engine->setTrackingResultObserver(&stopping);
    fsdk::Ref<IStream> stream = openStream();
    stopping.stream = stream;
    control.close();
    for (FrameId f = 0; f < 10; ++f)
        ASSERT_TRUE(push(stream, f, static_cast<int>(f), grayFrame()));
    control.open();
    // The stop from inside ready returns; the stream's remaining frames are dropped.
    for (int i = 0; i < 200 && stream->getStatistics().droppedFramesCount + stream->getStatistics().processedFramesCount < 10;
         ++i)
        std::this_thread::sleep_for(5ms);
    engine->stop();
    EXPECT_TRUE(stopping.firstStop);
    EXPECT_GE(stopping.frames.load(), 1);
    // Fewer than ten delivered frames show that the frames left after the stop were dropped.
    EXPECT_LT(stopping.frames.load(), 10);
    EXPECT_FALSE(stream->stop());
    stream = nullptr;
    // All ten records released exactly once, delivered or dropped.
    EXPECT_EQ(ledger.count(), 10u);
    EXPECT_TRUE(ledger.twice().empty());
}

// Holds the only references to the engine and the stream and lets go of both
// inside its first delivery.
class ReleasingObserver final : public ITrackingResultObserver {
public:
    // Drops what may be the last references to the stream and the engine from the engine's own
    // delivery thread.
    void ready(fsdk::Ref<ITrackingResultBatch>) override {
        std::lock_guard<std::mutex> lock(mutex);
        stream = nullptr;
        engine = nullptr;
        released = true;
        cv.notify_all();
    }
    std::mutex mutex;
    std::condition_variable cv;
    fsdk::Ref<ITrackEngine> engine;
    fsdk::Ref<IStream> stream;
    bool released = false;
};

TEST_F(TrackEngineTest, ObserverMayReleaseTheEngineFromInsideReady) {
    start({{{"other", "frames-buffer-size"}, 50}}, 3);
    ReleasingObserver releasing;
    engine->setTrackingResultObserver(&releasing);
    control.close(); // nothing is delivered until the observer holds everything
    fsdk::Ref<IStream> stream = openStream();
    for (FrameId f = 0; f < 20; ++f)
        ASSERT_TRUE(push(stream, f, static_cast<int>(f), texturedFrame()));
    {
        std::lock_guard<std::mutex> lock(releasing.mutex);
        // The observer now holds the only references; the fixture's engine is null, so TearDown
        // stops nothing.
        releasing.stream = std::move(stream);
        releasing.engine = std::move(engine);
    }
    control.open();
    {
        std::unique_lock<std::mutex> lock(releasing.mutex);
        ASSERT_TRUE(releasing.cv.wait_for(lock, 60s, [&] { return releasing.released; }));
    }
    // The engine winds down on its own threads; every record goes exactly once.
    for (int i = 0; i < 400 && ledger.count() < 20; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ledger.count(), 20u);
    EXPECT_TRUE(ledger.twice().empty());
}

TEST_F(TrackEngineTest, StoppedEngineGivesNoStreams) {
    start({});
    engine->stop();
    // A stopped engine hands out no new stream, and stopping it again is harmless.
    EXPECT_EQ(engine->createStream(nullptr), nullptr);
    engine->stop();
}

// Every frame still gets a result, with no faces, when every detection fails.
TEST_F(TrackEngineTest, FailingDetectorKeepsFramesFlowing) {
    control.setFailing(true);
    start({{{"other", "detector-step"}, 1}});
    fsdk::Ref<IStream> stream = openStream();
    for (FrameId f = 0; f < 3; ++f)
        ASSERT_TRUE(push(stream, f, static_cast<int>(f), grayFrame()));
    ASSERT_TRUE(observer.waitFrames(stream->getId(), 3));
    for (const SeenFrame& f : observer.frames(stream->getId()))
        EXPECT_TRUE(f.faces.empty());
}

TEST_F(TrackEngineTest, TinyAndOddFramesStillGetResults) {
    // A 2x2 face at the corner, offered on frames of 1x1, 3x2, 1001x7 and 2x900; each reported box
    // must stay inside its frame.
    control.setFaces({{0.f, 0.f, 2.f, 2.f}});
    start({{{"other", "detector-step"}, 1}, {{"other", "scale-result-size"}, 64}});
    fsdk::Ref<IStream> stream = openStream();
    const std::vector<fsdk::Image> frames{grayFrame(1, 1), grayFrame(3, 2), texturedFrame(1001, 7), grayFrame(2, 900)};
    for (size_t f = 0; f < frames.size(); ++f)
        ASSERT_TRUE(push(stream, static_cast<FrameId>(f), static_cast<int>(f), frames[f]));
    ASSERT_TRUE(observer.waitFrames(stream->getId(), frames.size()));
    const std::vector<SeenFrame> seen = observer.frames(stream->getId());
    for (size_t f = 0; f < frames.size(); ++f) {
        EXPECT_EQ(seen[f].frameId, f);
        for (const TrackInfo& t : seen[f].faces) {
            EXPECT_GE(t.rect.x, 0);
            EXPECT_GE(t.rect.y, 0);
            EXPECT_LE(t.rect.right(), frames[f].getWidth());
            EXPECT_LE(t.rect.bottom(), frames[f].getHeight());
        }
    }
}

TEST_F(TrackEngineTest, RefusesImagesItCannotTrack) {
    start({});
    fsdk::Ref<IStream> stream = openStream();
    // An empty image and a single-channel image are refused, their records released, and neither
    // counts as pushed.
    EXPECT_FALSE(push(stream, 0, 0, fsdk::Image()));
    EXPECT_FALSE(push(stream, 1, 1, fsdk::Image(32, 32, fsdk::Format::R8)));
    EXPECT_EQ(ledger.releases(0), 1);
    EXPECT_EQ(ledger.releases(1), 1);
    EXPECT_EQ(stream->getStatistics().pushedFramesCount, 0u);
}

TEST(CreateTrackEngine, RefusesWhatItCannotServe) {
    FakeDetectorControl control;
    auto faceEngine = fsdk::make_ref<FakeFaceEngine>(control, makeSettings({}));
    // No face engine gives InvalidInput.
    EXPECT_EQ(createTrackEngine(nullptr, makeSettings({})).getError(), fsdk::FSDKError::InvalidInput);
    // Any non-null vehicle engine is refused with UnsupportedFunctionality.
    EXPECT_EQ(createTrackEngine(faceEngine.get(), makeSettings({}),
                                reinterpret_cast<vsdk::IVehicleEngine*>(faceEngine.get()))
                  .getError(),
              fsdk::FSDKError::UnsupportedFunctionality);
    // A detector error from the face engine is passed on unchanged, with no engine returned.
    faceEngine->detectorError = fsdk::FSDKError::ModelNotLoaded;
    const auto failed = createTrackEngine(faceEngine.get(), makeSettings({}));
    EXPECT_EQ(failed.getError(), fsdk::FSDKError::ModelNotLoaded);
    EXPECT_FALSE(failed.getValue());
}

TEST(CreateTrackEngine, FactorySeamReplacesAndRestores) {
    FakeDetectorControl control;
    auto faceEngine = fsdk::make_ref<FakeFaceEngine>(control, makeSettings({}));
    // setTrackEngineFactory returns the factory it replaces, empty at first; createTrackEngine
    // then returns whatever the installed factory gives.
    const TrackEngineFactory previous = setTrackEngineFactory(
        [](fsdk::IFaceEngine*, const fsdk::ISettingsProviderPtr&, vsdk::IVehicleEngine*, const fsdk::LaunchOptions*) {
            return fsdk::ResultValue<fsdk::FSDKError, ITrackEnginePtr>(fsdk::FSDKError::InvalidDevice);
        });
    EXPECT_FALSE(previous);
    EXPECT_EQ(createTrackEngine(faceEngine.get(), makeSettings({})).getError(), fsdk::FSDKError::InvalidDevice);
    // A null factory restores the built-in creation.
    setTrackEngineFactory(nullptr);
    EXPECT_TRUE(createTrackEngine(faceEngine.get(), makeSettings({})).isOk());
}

} // namespace
} // namespace tsdk::test

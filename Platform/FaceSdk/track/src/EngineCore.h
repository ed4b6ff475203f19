#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FaceTracker.h"
#include "Log.h"
#include "ResultBatch.h"
#include "TrackSettings.h"
#include "WorkerPool.h"
#include "fsdk/IDetector.h"
#include "fsdk/IFaceEngine.h"
#include "tsdk/IStream.h"
#include "tsdk/ITrackingResultObserver.h"

namespace tsdk {
namespace detail {

class EngineCore;

// Queue and tracking state of one stream.
//
// Threads: pushes and stops come from callers' threads; frames are processed
// by one worker at a time (m_scheduled), so m_tracker and m_frameIndex are
// touched by one thread at a time, handed over under m_mutex.
class StreamState {
public:
    StreamState(StreamId id, const TrackSettings& settings);

    StreamId id() const { return m_id; }
    IStream::Statistics statistics() const;

private:
    friend class EngineCore;

    struct FrameJob {
        fsdk::Image image;
        FrameId frameId = 0;
        std::unique_ptr<AdditionalFrameData> data;
    };

    // Detection (every detectorStep-th frame) and tracking of one frame into
    // result's tracks and ended tracks. True when the detector ran.
    bool process(const FrameJob& job, EngineCore& core, TrackingResult& result);

    const StreamId m_id;
    const TrackSettings m_settings;

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;   // m_processing went false
    std::deque<FrameJob> m_queue;     // guarded by m_mutex
    bool m_stopped = false;           // guarded by m_mutex
    bool m_scheduled = false;         // a task for this stream is posted or running; guarded by m_mutex
    bool m_processing = false;        // a worker holds a frame of this stream; guarded by m_mutex
    IStream::Statistics m_stats;      // guarded by m_mutex

    FaceTracker m_tracker;            // worker side only
    uint64_t m_frameIndex = 0;        // worker side only
    cv::Mat m_scaled;                 // worker side only: buffers reused frame to frame
    cv::Mat m_gray;
};

// State shared by a track engine and its streams: workers, detectors, the
// registry of streams and the delivery of results.
//
// Delivery: a worker that finished a frame appends it to m_outbox under the
// stream's mutex (lock order: stream mutex, then m_outMutex) and then, unless
// another thread is delivering, becomes the deliverer: it takes everything
// waiting and calls the observer without holding a lock, until the outbox is
// empty. So ready() runs on one thread at a time and a stream's frames arrive
// in order. Stopping a stream purges its waiting frames and waits until a
// delivery carrying it has returned. m_mutex (registry) is never held with
// another lock.
class EngineCore : public std::enable_shared_from_this<EngineCore> {
public:
    EngineCore(fsdk::IFaceEngine* faceEngine, const TrackSettings& settings, fsdk::IDetectorPtr detector);
    ~EngineCore();

    const TrackSettings& settings() const { return m_settings; }
    const Log& log() const { return m_log; }

    // A registered stream, or null once the engine is stopped.
    std::shared_ptr<StreamState> openStream();
    // Stops the stream and forgets it (its handle is going away).
    void closeStream(const std::shared_ptr<StreamState>& stream);

    bool push(const std::shared_ptr<StreamState>& stream, const fsdk::Image& image, FrameId frameId,
              std::unique_ptr<AdditionalFrameData> data);
    // True when this call stopped the stream.
    bool stopStream(StreamState& stream);

    void setObserver(ITrackingResultObserver* observer);
    void stop();

    // Shared by the workers: the detector is thread-safe and keeps as many
    // net copies as the runtime's "numComputeStreams" allows.
    fsdk::IDetector* detector() const { return m_detector.get(); }

private:
    void schedule(const std::shared_ptr<StreamState>& stream);
    void runStream(const std::shared_ptr<StreamState>& stream);
    void deliver();
    // Removes the stream's waiting frames and waits for a delivery carrying
    // it; returns the removed frames for the caller to release unlocked.
    std::vector<FinishedFrame> purge(StreamId id, std::unique_lock<std::mutex>& outLock);

    const TrackSettings m_settings;
    const Log m_log;
    const fsdk::IFaceEnginePtr m_faceEngine;
    const fsdk::IDetectorPtr m_detector;

    std::mutex m_mutex;
    std::map<StreamId, std::shared_ptr<StreamState>> m_streams; // guarded by m_mutex
    StreamId m_nextStreamId = 1;                                // guarded by m_mutex
    bool m_stopped = false;                                     // guarded by m_mutex

    std::mutex m_outMutex;
    std::condition_variable m_deliveryDone;
    std::vector<FinishedFrame> m_outbox;            // guarded by m_outMutex
    ITrackingResultObserver* m_observer = nullptr;  // guarded by m_outMutex
    bool m_observerClosed = false;                  // engine stopped; guarded by m_outMutex
    bool m_delivering = false;                      // guarded by m_outMutex
    std::thread::id m_deliverer;                    // guarded by m_outMutex
    std::vector<StreamId> m_inDelivery;             // streams of the batch being delivered; guarded by m_outMutex

    // Last member: destroyed (and joined) first.
    WorkerPool m_pool;
};

} // namespace detail
} // namespace tsdk

/*
 * Runs face tracking for many streams on a shared worker pool and hands finished frames to one
 * observer. push queues a frame and posts at most one task per stream; runStream takes one frame,
 * lets StreamState::process detect faces on a downscaled copy and track them, then appends the
 * result to a shared outbox and calls deliver. deliver lets one thread at a time pass batches to
 * the observer with no lock held, so each stream's frames arrive in order. stopStream and stop
 * drop queued frames, wait for the stream's worker and any delivery carrying it, and release the
 * removed frames outside the locks.
 */
#include "EngineCore.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tsdk {
namespace detail {

namespace {

constexpr uint32_t kMaxFacesPerFrame = 64;

// Maps a box from the scaled frame back to image pixels by dividing each corner by scale, rounding
// and clamping to the image, so width and height are never negative. With scale 0.5 and box x 10,
// width 20: x0 = 20, x1 = 60, width 40.
fsdk::Rect toImageRect(const cv::Rect2f& box, double scale, int width, int height) {
    const int x0 = std::clamp(static_cast<int>(std::lround(box.x / scale)), 0, width);
    const int y0 = std::clamp(static_cast<int>(std::lround(box.y / scale)), 0, height);
    const int x1 = std::clamp(static_cast<int>(std::lround((box.x + box.width) / scale)), 0, width);
    const int y1 = std::clamp(static_cast<int>(std::lround((box.y + box.height) / scale)), 0, height);
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace

StreamState::StreamState(StreamId id, const TrackSettings& settings)
    : m_id(id), m_settings(settings),
      m_tracker(TrackerParams{settings.skipFrames, settings.minimalTrackLength, 0.3f}) {}

IStream::Statistics StreamState::statistics() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stats;
}

bool StreamState::process(const FrameJob& job, EngineCore& core, TrackingResult& result) {
    const fsdk::Image& image = job.image;
    const int width = image.getWidth();
    const int height = image.getHeight();
    // Packed rows (fsdk images have no padding).
    const cv::Mat rgb(height, width, CV_8UC3, const_cast<void*>(image.getData()));

    // A scale of 1 keeps the frame as is. For 1920x1080 with scaleResultSize 640, scale is 1/3 and
    // the frame shrinks to 640x360.
    double scale = 1.0;
    const int longer = std::max(width, height);
    if (m_settings.detectorScaling && m_settings.scaleResultSize > 0 && longer > m_settings.scaleResultSize)
        scale = static_cast<double>(m_settings.scaleResultSize) / longer;
    cv::Mat small = rgb;
    if (scale < 1.0) {
        // Each side is at least one pixel, even for a very thin image.
        const cv::Size size(std::max(1, static_cast<int>(std::lround(width * scale))),
                            std::max(1, static_cast<int>(std::lround(height * scale))));
        // Bilinear: a sixth of the cost of area averaging at 1080p, and the
        // detector resamples the frame again anyway.
        scaleFrame(rgb, size, m_scaled);
        // small now shares m_scaled's buffer, which the next frame of this stream overwrites.
        small = m_scaled;
    }

    // The index is tested before it is incremented, so the first frame is always a detector frame;
    // with detectorStep 3, frames 0, 3, 6 and so on are.
    const bool detectNow = m_settings.useFaceDetector && m_frameIndex % m_settings.detectorStep == 0;
    ++m_frameIndex;
    std::vector<FaceDetection> detections;
    bool detected = false;
    if (detectNow) {
        const fsdk::Image view(small.cols, small.rows, fsdk::Format::R8G8B8, small.data, false);
        std::vector<fsdk::Face> faces;
        const auto found = core.detector()->detect(view, view.getRect(), kMaxFacesPerFrame, fsdk::DT_BBOX, faces);
        if (found.isOk()) {
            detected = true;
            for (const fsdk::Face& face : faces) {
                const fsdk::FloatRect& r = face.detection.getRect();
                detections.push_back({cv::Rect2f(r.x, r.y, r.width, r.height), face.detection.getScore()});
            }
        } else {
            // Tracks are carried on rather than ended for want of a detector.
            core.log()(Log::Warning, "stream {}: detection failed on frame {}: {}", m_id, job.frameId, found.what());
        }
    }

    cv::cvtColor(small, m_gray, cv::COLOR_RGB2GRAY);
    // Null tells the tracker that no detector result exists for this frame; FaceTracker::update
    // ends tracks only on frames that have one, so a failed or skipped detection keeps tracks
    // alive.
    const FrameTracks tracks = m_tracker.update(m_gray, detected ? &detections : nullptr);

    // All tracks of the frame go into one face record, which is added only when some track is
    // reported.
    if (!tracks.tracks.empty()) {
        VisualCallbackData faces;
        faces.detectionObject = EDetection_Face;
        for (const TrackReport& t : tracks.tracks) {
            TrackInfo info;
            info.rect = toImageRect(t.box, scale, width, height);
            info.trackId = t.id;
            info.lastDetectionScore = t.lastDetectionScore;
            info.isDetector = t.detected;
            faces.trackInfo.push_back(info);
        }
        faces.nTrack = static_cast<uint32_t>(faces.trackInfo.size());
        result.tracks.push_back(std::move(faces));
    }
    for (uint32_t id : tracks.ended)
        result.trackEnd.push_back({EDetection_Face, id, TrackEndReason::NotDetected});
    // Feeds detectorFramesCount in runStream.
    return detected;
}

EngineCore::EngineCore(fsdk::IFaceEngine* faceEngine, const TrackSettings& settings, fsdk::IDetectorPtr detector)
    : m_settings(settings), m_log(settings.logSeverity), m_faceEngine(faceEngine), m_detector(std::move(detector)),
      m_pool(static_cast<size_t>(settings.numThreads)) {}

EngineCore::~EngineCore() {
    stop();
}

std::shared_ptr<StreamState> EngineCore::openStream() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // After stop, no stream can be registered.
    if (m_stopped)
        return nullptr;
    const StreamId id = m_nextStreamId++;
    auto stream = std::make_shared<StreamState>(id, m_settings);
    m_streams.emplace(id, stream);
    m_log(Log::Debug, "stream {} opened", id);
    return stream;
}

void EngineCore::closeStream(const std::shared_ptr<StreamState>& stream) {
    // The stream is stopped first, so its worker is done and its waiting results are purged before
    // it leaves the registry.
    stopStream(*stream);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streams.erase(stream->id());
}

bool EngineCore::push(const std::shared_ptr<StreamState>& stream, const fsdk::Image& image, FrameId frameId,
                      std::unique_ptr<AdditionalFrameData> data) {
    // process reads the pixels as packed 8-bit RGB in CPU memory, so any other image is refused.
    const bool usable = image.isValid() && image.getFormat() == fsdk::Format::R8G8B8 &&
                        image.getMemoryResidence() == fsdk::Image::MemoryResidence::MemoryCPU;
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(stream->m_mutex);
        // Every call counts toward the total, refused or not.
        ++stream->m_stats.totalFramesCount;
        if (!usable || stream->m_stopped ||
            stream->m_queue.size() >= static_cast<size_t>(m_settings.framesBufferSize)) {
            ++stream->m_stats.refusedFramesCount;
            return false; // data is released on the way out
        }
        stream->m_queue.push_back({image, frameId, std::move(data)});
        ++stream->m_stats.pushedFramesCount;
        // Only the push that finds no task pending posts one; runStream reposts while frames
        // remain, so a stream never has two workers.
        if (!stream->m_scheduled)
            post = stream->m_scheduled = true;
    }
    // Posted after the stream lock is released.
    if (post)
        schedule(stream);
    return true;
}

void EngineCore::schedule(const std::shared_ptr<StreamState>& stream) {
    // The task keeps the core alive: the last owner may let go from inside
    // the observer, on this very worker.
    const bool posted = m_pool.post([core = shared_from_this(), stream] { core->runStream(stream); });
    // The pool refused the task, so the flag is cleared and a later push may try again.
    if (!posted) {
        // Stopped engine: the queued frames wait for the stream's stop.
        std::lock_guard<std::mutex> lock(stream->m_mutex);
        stream->m_scheduled = false;
    }
}

void EngineCore::runStream(const std::shared_ptr<StreamState>& stream) {
    StreamState::FrameJob job;
    {
        std::lock_guard<std::mutex> lock(stream->m_mutex);
        // Clearing m_scheduled here lets the next push post a fresh task.
        if (stream->m_stopped || stream->m_queue.empty()) {
            stream->m_scheduled = false;
            return;
        }
        job = std::move(stream->m_queue.front());
        stream->m_queue.pop_front();
        // stopStream waits for this flag to fall before purging.
        stream->m_processing = true;
    }

    FinishedFrame done;
    done.result.streamId = stream->id();
    done.result.frameId = job.frameId;
    done.result.image = job.image;
    done.data = std::move(job.data);
    // userData points into the data owned by the same FinishedFrame, so it lives as long as that
    // frame.
    done.result.userData = done.data.get();
    bool detected = false;
    try {
        detected = stream->process(job, *this, done.result);
    } catch (const std::exception& e) {
        // The frame still gets its result, without tracks: the order holds.
        m_log(Log::Error, "stream {}: frame {} not tracked: {}", stream->id(), job.frameId, e.what());
        // Partial output from the failed frame is discarded.
        done.result.tracks.clear();
        done.result.trackEnd.clear();
    }

    bool again = false;
    {
        std::lock_guard<std::mutex> lock(stream->m_mutex);
        // A stream stopped while its frame was processed gets no result and no count. Because the
        // outbox is filled under the stream lock, a stopStream that waited for m_processing to
        // fall finds the frame already in the outbox and purges it.
        if (!stream->m_stopped) {
            ++stream->m_stats.processedFramesCount;
            if (detected)
                ++stream->m_stats.detectorFramesCount;
            std::lock_guard<std::mutex> out(m_outMutex);
            m_outbox.push_back(std::move(done));
        }
        stream->m_processing = false;
        // m_scheduled stays true when another frame follows, so no push posts a second task
        // meanwhile.
        again = !stream->m_stopped && !stream->m_queue.empty();
        if (!again)
            stream->m_scheduled = false;
    }
    // Wakes stopStream waiting for this frame to finish.
    stream->m_idle.notify_all();
    done = FinishedFrame{}; // a frame of a stopped stream is released here

    // The next frame goes to the pool first, so it is tracked while this
    // worker may be delivering.
    if (again)
        schedule(stream);
    deliver();
}

void EngineCore::deliver() {
    std::unique_lock<std::mutex> lock(m_outMutex);
    // The active deliverer loops until the outbox is empty, so it picks this frame up too.
    if (m_delivering)
        return; // the deliverer takes our frames before it lets go
    m_delivering = true;
    m_deliverer = std::this_thread::get_id();
    while (!m_outbox.empty()) {
        std::vector<FinishedFrame> frames;
        frames.swap(m_outbox);
        // Read under the lock each round, so setObserver and stop take effect from the next batch.
        ITrackingResultObserver* const observer = m_observer;
        // The distinct streams of this batch, for purge to wait on.
        m_inDelivery.clear();
        for (const FinishedFrame& f : frames)
            if (std::find(m_inDelivery.begin(), m_inDelivery.end(), f.result.streamId) == m_inDelivery.end())
                m_inDelivery.push_back(f.result.streamId);
        // The lock is dropped while the observer runs, so workers can keep filling the outbox.
        lock.unlock();
        {
            fsdk::Ref<ITrackingResultBatch> batch = fsdk::make_ref<ResultBatch>(std::move(frames));
            if (observer) {
                try {
                    // Exceptions are caught so the delivering flag is always reset below.
                    observer->ready(batch);
                } catch (const std::exception& e) {
                    m_log(Log::Error, "observer failed: {}", e.what());
                } catch (...) {
                    m_log(Log::Error, "observer failed with a non-standard exception");
                }
            }
        } // the batch and the callers' records go here unless the observer keeps it
        lock.lock();
        m_inDelivery.clear();
        // Wakes purge callers waiting for their stream to leave the delivery.
        m_deliveryDone.notify_all();
    }
    // stop waits for this flag to fall.
    m_delivering = false;
    m_deliverer = std::thread::id();
    m_deliveryDone.notify_all();
}

// Compacts the outbox in place and keeps the order of other streams: purging A from [A1, B1, A2]
// returns [A1, A2] and leaves [B1].
std::vector<FinishedFrame> EngineCore::purge(StreamId id, std::unique_lock<std::mutex>& outLock) {
    std::vector<FinishedFrame> removed;
    auto keep = m_outbox.begin();
    for (auto it = m_outbox.begin(); it != m_outbox.end(); ++it) {
        if (it->result.streamId == id) {
            removed.push_back(std::move(*it));
        } else {
            // Not onto itself: a vector moved onto itself comes out empty.
            if (keep != it)
                *keep = std::move(*it);
            ++keep;
        }
    }
    m_outbox.erase(keep, m_outbox.end());
    // Called from the observer, the delivery in progress is our own caller.
    if (m_deliverer != std::this_thread::get_id())
        m_deliveryDone.wait(outLock, [&] {
            return std::find(m_inDelivery.begin(), m_inDelivery.end(), id) == m_inDelivery.end();
        });
    return removed;
}

bool EngineCore::stopStream(StreamState& stream) {
    bool first = false;
    std::deque<StreamState::FrameJob> dropped;
    {
        std::unique_lock<std::mutex> lock(stream.m_mutex);
        first = !stream.m_stopped;
        stream.m_stopped = true;
        // Queued frames are swapped out and destroyed after the lock is released.
        dropped.swap(stream.m_queue);
        stream.m_stats.droppedFramesCount += dropped.size();
        // Waits until a worker holding a frame of this stream has finished with it.
        stream.m_idle.wait(lock, [&] { return !stream.m_processing; });
    }
    dropped.clear();
    std::vector<FinishedFrame> removed;
    {
        std::unique_lock<std::mutex> out(m_outMutex);
        removed = purge(stream.id(), out);
    }
    if (first)
        m_log(Log::Debug, "stream {} stopped", stream.id());
    return first;
}

void EngineCore::setObserver(ITrackingResultObserver* observer) {
    std::lock_guard<std::mutex> out(m_outMutex);
    // Once the engine is stopped, no observer can be set again.
    if (!m_observerClosed)
        m_observer = observer;
}

void EngineCore::stop() {
    std::vector<std::shared_ptr<StreamState>> streams;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        for (const auto& [id, stream] : m_streams)
            streams.push_back(stream);
    }
    // Each stream is stopped with the registry lock released, as the registry lock is never held
    // with another.
    for (const auto& stream : streams)
        stopStream(*stream);

    std::vector<FinishedFrame> removed;
    {
        std::unique_lock<std::mutex> out(m_outMutex);
        // A delivery already running keeps the observer it read, so stop waits below for it to
        // return.
        m_observer = nullptr;
        m_observerClosed = true;
        removed.swap(m_outbox);
        // stop called from inside the observer skips the wait, which could never end.
        if (m_deliverer != std::this_thread::get_id())
            m_deliveryDone.wait(out, [&] { return !m_delivering; });
    }
    removed.clear();
    // The pool stops last, after all frames are released.
    m_pool.stop();
}

} // namespace detail
} // namespace tsdk

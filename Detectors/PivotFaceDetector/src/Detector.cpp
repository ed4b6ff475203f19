/*
 * A host-facing face detector that turns host frames into face tracks, target lists and events.
 * Receive takes the mutex and calls ProcessFrame. ProcessFrame feeds statistics now and then,
 * rebuilds the adapter observer through Reconfigure when the frame size changes or m_changed is
 * set, pushes the frame, and drains the observer's results. ProcessResult and ProcessTracklet keep
 * m_tracks in step with each popped result. They raise one appearance event and at most one
 * best-shot event per track, drop lost tracks, and hand a target list to the host for every
 * result.
 */
#include "Detector.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include <fmt/format.h>

namespace {

constexpr const char* kLogFile = "Detectors/PivotFaceDetector/src/Detector";
constexpr uint32_t kStatisticsPeriodMs = 16000;
constexpr int64_t kStatisticsIntervalMs = 14999;

// Calls Destroy() on a host buffer when the holder goes, unless released.
class HostBuffer {
public:
    explicit HostBuffer(ZEL8::MFF::IMultimediaBuffer* buffer) : m_buffer(buffer) {}
    ~HostBuffer() {
        if (m_buffer != nullptr) m_buffer->Destroy();
    }
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;

private:
    ZEL8::MFF::IMultimediaBuffer* m_buffer;
};

// A target list that goes back to the host with Destroy() unless an event took it.
class TargetListHolder {
public:
    explicit TargetListHolder(ZEL8::Analytics::ITargetEnumerator* list) : m_list(list) {}
    ~TargetListHolder() {
        if (m_list != nullptr) m_list->Destroy();
    }
    TargetListHolder(const TargetListHolder&) = delete;
    TargetListHolder& operator=(const TargetListHolder&) = delete;
    ZEL8::Analytics::ITargetEnumerator* get() const { return m_list; }
    // RaiseTargetList gets this address, and the destructor destroys only what m_list still holds
    // afterwards.
    ZEL8::Analytics::ITargetEnumerator** address() { return &m_list; }

private:
    ZEL8::Analytics::ITargetEnumerator* m_list;
};

ZEL8::Statistics::ISink* SinkOf(ZEL8::Analytics::IDetectorEventFactory* eventFactory) {
    // A null factory gives a null sink without any query.
    if (eventFactory == nullptr) return nullptr;
    return static_cast<ZEL8::Statistics::ISink*>(eventFactory->QueryContract(ZEL8::Statistics::ISink::ContractName));
}

// The face box grown by a fifth of its size on every side, clipped to the frame.
ZEL8::RectangleF Enlarge(const ZEL8::RectangleF& p) {
    // The floats are widened as they stand, so k1 is the float nearest 0.2. The factor 1.4 is the
    // width plus a fifth on both sides. Example: left 0.5, width 0.1 gives x0 0.48 and width 0.14.
    // Left 0.05, width 0.5 gives x0 -0.05, which clips to left 0 and width 0.65.
    const double k1 = static_cast<double>(0.2f);
    const double k2 = static_cast<double>(1.4f);
    const double x0 = p.left - k1 * p.width;
    const double y0 = p.top - k1 * p.height;
    ZEL8::RectangleF box;
    box.left = std::max(x0, 0.0);
    box.top = std::max(y0, 0.0);
    box.width = std::min(x0 + k2 * p.width, 1.0) - box.left;
    box.height = std::min(y0 + k2 * p.height, 1.0) - box.top;
    return box;
}

// The region of interest in pixels of a `size` frame: fractions truncated to
// whole pixels, then clipped so the region never leaves the frame.
ZEL8::Rectangle RegionInPixels(const ZEL8::RectangleF& roiF, int32_t width, int32_t height) {
    // Start and extent are truncated separately. Example: limit 1920, origin 0.25, extent 0.5
    // gives start 480, length 960. Origin 0.9 gives 1728 to 2688, which clamps to a length of 192.
    // clippedTo is never below clippedFrom, so a length is never negative.
    auto span = [](double origin, double extent, int32_t limit, int32_t& start, int32_t& length) {
        const double from = std::trunc(limit * origin);
        const double to = from + std::trunc(limit * extent);
        const double clippedFrom = std::clamp(from, 0.0, static_cast<double>(limit));
        const double clippedTo = std::clamp(to, clippedFrom, static_cast<double>(limit));
        start = static_cast<int32_t>(clippedFrom);
        length = static_cast<int32_t>(clippedTo - clippedFrom);
    };
    ZEL8::Rectangle roi;
    span(roiF.left, roiF.width, width, roi.left, roi.width);
    span(roiF.top, roiF.height, height, roi.top, roi.height);
    return roi;
}

}  // namespace

const ZEL8::ContractTable<Detector> Detector::Contracts = [] {
    static const ZEL8::ContractEntry<Detector> entries[] = {
        ZEL8::Contract<Detector, ZEL8::IContract, ZEL8::Analytics::IDetector>(),
        ZEL8::Contract<Detector, ZEL8::Analytics::IDetector>(),
        ZEL8::Contract<Detector, ZEL8::IDestroyable, ZEL8::Analytics::IDetector>(),
        ZEL8::Contract<Detector, ZEL8::ISyncAdjuster, ZEL8::Analytics::IVisualSyncAdjuster>(),
        ZEL8::Contract<Detector, ZEL8::Analytics::IVisualSyncAdjuster>(),
        ZEL8::Contract<Detector, ZEL8::Analytics::IMediaReceiver>(),
        ZEL8::Contract<Detector, ZEL8::Analytics::IAdvisingDetector>(),
    };
    return ZEL8::ContractTable<Detector>(entries);
}();

std::string Detector::GetDetectorsGroup() {
    // The group name "FaceDetector,PrivacyDetector" is passed to the event factory in the
    // constructor.
    return std::string("FaceDetector") + "," + "PrivacyDetector";
}

Detector::Detector(const char* name, ZEL8::ILogger* logger,
                   ZEL8::Analytics::ITargetEnumeratorFactory* targetEnumeratorFactory,
                   ZEL8::MFF::IBlobFrameFactory* blobFrameFactory,
                   ZEL8::Analytics::IDetectorEventFactory* eventFactory)
    : m_logger(logger),
      m_targetEnumeratorFactory(targetEnumeratorFactory),
      m_blobFrameFactory(blobFrameFactory),
      m_eventFactory(static_cast<ZEL8::Analytics::IDetector*>(this), eventFactory, logger, GetDetectorsGroup()),
      m_statistics(SinkOf(eventFactory), kStatisticsPeriodMs),
      m_lastStatisticsTime(std::chrono::steady_clock::now()) {
    m_config.logger = m_logger;
    m_config.installPath = name;
    m_config.deviceInfo = {VAZiridor::DeviceType::CPU, 0};
    // No real frame has a size of -1, so the first frame always runs Reconfigure, and that also
    // replaces roi from roiF.
    m_config.frameSize = {-1, -1};
    m_config.roi = {0, 0, -1, -1};
    // Fractions 0, 0, 1, 1 make RegionInPixels return the whole frame.
    m_config.roiF = {0.0, 0.0, 1.0, 1.0};
    m_config.numThreads = 4;
    m_config.detecionAlg = VAZiridor::DetectionAlg::V2;
    m_config.minFaceSize = 20;
    m_config.downscalingTarget = 640;
    m_config.detectorStep = 3;
    m_config.detectionsSkipped = 18;
    m_config.minimalTrackLength = 1;
}

Detector::~Detector() {
    // Nothing may leave the destructor: the host is tearing the detector down.
    try {
        // Stopping and then draining lets the observer's remaining results reach the tracks before
        // they are ended.
        if (m_observer) {
            m_observer->Stop();
            ProcessResults();
        }
    } catch (const std::exception& e) {
        Log(ZEL8::LOG_ERROR, kLogFile, __LINE__, "~Detector", e.what());
    } catch (...) {
        Log(ZEL8::LOG_ERROR, kLogFile, __LINE__, "~Detector", "Non standard exception.");
    }
    // EndAllTracks has its own try block, so it runs even when draining threw.
    try {
        EndAllTracks();
    } catch (const std::exception& e) {
        Log(ZEL8::LOG_ERROR, kLogFile, __LINE__, "~Detector", e.what());
    } catch (...) {
        Log(ZEL8::LOG_ERROR, kLogFile, __LINE__, "~Detector", "Non standard exception.");
    }
    // Adapter objects go before the library can close.
    m_tracks.clear();
    m_observer.reset();
    m_plugin.reset();
}

void Detector::Destroy() {
    // The object is gone after this call, so the caller must not touch it again.
    delete this;
}

void Detector::Log(int32_t level, const char* file, int line, const char* function, const std::string& text) const {
    if (LogEnabled(level)) {
        m_logger->Log(level, file, line, function, text.c_str());
    }
}

// A message is logged when the logger's level is at or below the message's level; a null logger
// logs nothing.
bool Detector::LogEnabled(int32_t level) const { return m_logger != nullptr && m_logger->GetLogLevel() <= level; }

ZEL8::result_t Detector::Receive(ZEL8::MFF::IMultimediaBuffer* buffer) {
    // A null buffer returns before any HostBuffer exists, so nothing is destroyed on the host's
    // behalf.
    if (buffer == nullptr) return ZEL8::EInvalidParams;
    // Declared first so the buffer goes back to the host after the lock is released.
    HostBuffer frame(buffer);
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    try {
        // The contract queries and the time stamp read run before the lock is taken; only
        // ProcessFrame runs under it.
        auto* composite = static_cast<ZEL8::MFF::ICompositeBuffer2*>(
            buffer->QueryContract(ZEL8::MFF::ICompositeBuffer2::ContractName));
        auto* planar =
            static_cast<ZEL8::MFF::IPlanarBuffer*>(buffer->QueryContract(ZEL8::MFF::IPlanarBuffer::ContractName));
        // A buffer with neither view is still destroyed by `frame` on this return.
        if (composite == nullptr && planar == nullptr) return ZEL8::EInvalidParams;
        const ZEL8::timestamp_t ts = buffer->GetTimeStamp();
        lock.lock();
        return ProcessFrame(composite, planar, ts);
    } catch (const std::exception& e) {
        // An exception thrown before lock.lock() arrives here unlocked. Locking first keeps the
        // log call and the error count under the mutex in both cases.
        if (!lock.owns_lock()) lock.lock();
        Log(ZEL8::LOG_ERROR, kLogFile, __LINE__, "Receive", e.what());
    } catch (...) {
        if (!lock.owns_lock()) lock.lock();
        Log(ZEL8::LOG_DEBUG, kLogFile, __LINE__, "Receive", "Non standard exception.");
    }
    m_statistics.IncrementErrors();
    return ZEL8::EInternalError;
}

ZEL8::result_t Detector::ProcessFrame(ZEL8::MFF::ICompositeBuffer2* composite, ZEL8::MFF::IPlanarBuffer* planar,
                                      ZEL8::timestamp_t ts) {
    // An update needs both gaps to pass: the stream time stamps must differ by more than 14999,
    // and more than 14999 ms of steady-clock time must have passed. m_lastStatisticsTs moves only
    // when an update happens.
    if (m_observer && ts - m_lastStatisticsTs > static_cast<ZEL8::timestamp_t>(kStatisticsIntervalMs)) {
        const auto now = std::chrono::steady_clock::now();
        const int64_t elapsedMs = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_lastStatisticsTime).count() / 1000000;
        if (elapsedMs > kStatisticsIntervalMs) {
            m_statistics.Update(m_observer->GetStatistics(), elapsedMs);
            m_lastStatisticsTime = now;
            m_lastStatisticsTs = ts;
        }
    }

    // Receive guarantees at least one view is non-null, so planar is used only when composite is
    // null.
    const uint32_t width = composite != nullptr ? composite->GetWidth() : planar->GetWidth();
    const uint32_t height = composite != nullptr ? composite->GetHeight() : planar->GetHeight();
    if (width == 0 || height == 0) {
        Log(ZEL8::LOG_ERROR, kLogFile, __LINE__, "Receive", "Invalid frame.");
        return ZEL8::EInvalidParams;
    }
    if (m_changed || static_cast<int32_t>(width) != m_config.frameSize.width ||
        static_cast<int32_t>(height) != m_config.frameSize.height) {
        Reconfigure(static_cast<int32_t>(width), static_cast<int32_t>(height));
    }
    // The time stamp is recorded even when no observer exists and the frame is refused just below.
    m_lastFrameTs = ts;
    if (!m_observer) return ZEL8::EGeneralError;

    // Both calls are made: a buffer may offer both views.
    const bool pushedComposite = m_observer->PushFrame(composite);
    const bool pushedPlanar = m_observer->PushFrame(planar);
    // A failed push is only logged: the call still drains results and returns ENotError.
    if (!pushedComposite && !pushedPlanar) {
        Log(ZEL8::LOG_ERROR, kLogFile, __LINE__, "Receive", "failed pushing the frame to stream");
    }
    ProcessResults();
    return ZEL8::ENotError;
}

// m_changed is cleared first, and frameSize is stored before the observer is created. If
// createObserver throws, the stopped old observer stays in m_observer and the exception reaches
// Receive's handlers.
void Detector::Reconfigure(int32_t width, int32_t height) {
    m_changed = false;
    if (m_observer) {
        m_observer->Stop();
        ProcessResults();
    }
    EndAllTracks();
    m_config.frameSize = {width, height};
    m_config.roi = RegionInPixels(m_config.roiF, width, height);
    // The plugin is loaded only after m_modeReceived was set, and only once. The flag is cleared
    // whether or not loading succeeds.
    if (m_modeReceived) {
        m_modeReceived = false;
        if (!m_plugin) m_plugin = GetPlugin(kAdapterLibraryName);
    }
    if (m_plugin) {
        auto& createObserver = m_plugin->Get<VAZiridor::CreateObserverFn>("CreateObserver");
        // The observer keeps its own copy of m_config, so later changes to the detector's settings
        // reach it only through another Reconfigure.
        std::unique_ptr<VAZiridor::IObserver> observer(createObserver(m_config));
        // The stopped observer goes only once its successor exists.
        std::swap(m_observer, observer);
    }
}

FaceTrack* Detector::FindTrack(uint32_t trackId) {
    // A linear search that returns the first track with this id, or null when none matches.
    for (auto& track : m_tracks) {
        if (track.trackId == trackId) return &track;
    }
    return nullptr;
}

void Detector::ProcessResults() {
    // One FrameResult is reused for every pop until the observer reports no more results.
    VAZiridor::FrameResult result;
    while (m_observer->PopFrameTracklets(result)) {
        ProcessResult(result);
    }
}

void Detector::ProcessTracklet(const VAZiridor::FrameResult& result, const VAZiridor::Tracklet& tracklet) {
    FaceTrack* track = FindTrack(tracklet.trackId);
    // An unknown id starts a track in kNew with a fresh face id and this result's time as its
    // begin time. A known id moves its track to kTracked.
    if (track == nullptr) {
        FaceTrack fresh;
        fresh.trackId = tracklet.trackId;
        fresh.faceId = ZEL8::Framework::UuidToString(m_uuidGenerator());
        fresh.status = FaceTrack::kNew;
        fresh.beginTime = result.ts;
        m_tracks.push_back(std::move(fresh));
        track = &m_tracks.back();
    } else {
        track->status = FaceTrack::kTracked;
    }
    track->lastSeen = result.ts;
    track->box = Enlarge(m_observer->GetPosOnFullFrame(tracklet));
    // The mask resets every frame and is set again only for a detected face whose quality passes
    // the threshold.
    track->maskType = ZEL8::Analytics::EUnclassified;
    // A box the tracker carried still moves the track but gets no warp, quality, pose or mask, so
    // the best shot stays as it was.
    if (!tracklet.isDetected) return;

    try {
        std::unique_ptr<VAZiridor::IImage> warp = m_observer->GetWarp(result.image.get(), tracklet);
        if (!warp || !warp->IsValid()) return;
        // The face of this frame, wherever it ends up below.
        const VAZiridor::IImage* current = warp.get();
        float quality = m_observer->GetImageQuality(current);
        if (m_faceRotationDetection) {
            const VAZiridor::HeadPose pose = m_observer->GetHeadPose(current);
            // Yaw must fall in an inclusive range, while pitch and roll are limited by absolute
            // value. Widening to int64 keeps std::abs defined for the lowest int32.
            const bool passes = pose.valid && m_faceRotationYawFrom <= pose.yaw && pose.yaw <= m_faceRotationYawTo &&
                                std::abs(static_cast<int64_t>(pose.pitch)) <= m_faceRotationPitch &&
                                std::abs(static_cast<int64_t>(pose.roll)) <= m_faceRotationRoll;
            if (!passes) {
                if (LogEnabled(ZEL8::LOG_DEBUG)) {
                    Log(ZEL8::LOG_DEBUG, kLogFile, __LINE__, "ProcessResults",
                        fmt::format("Bad head pose for trackId: {}; Roll: {}; Yaw: {}; Pitch: {}.", tracklet.trackId,
                                    pose.roll, pose.yaw, pose.pitch));
                }
                // A quality of -1 keeps this face out of the best shot unless the best so far is
                // no higher. It also skips the mask check unless the threshold is at most -1.
                quality = -1.0f;
            }
        }
        // With >=, a later face of equal quality replaces the earlier best shot.
        if (quality >= track->bestQuality) {
            track->bestWarp = std::move(warp);
            track->bestQuality = quality;
            track->bestBox = track->box;
            track->bestShotTime = track->lastSeen;
        }
        // The mask state follows the face of this frame, not the best shot,
        // so putting a mask on or off shows while the track lasts.
        if (m_detectMedicalMask && quality >= m_imageQualityThreshold) {
            // current stays valid after the move, since the warp object now lives on in bestWarp.
            track->maskType = static_cast<uint32_t>(m_observer->GetMedicalMask(current));
        }
    } catch (const std::exception& e) {
        Log(ZEL8::LOG_ERROR, kLogFile, __LINE__, "ProcessResults", e.what());
        m_statistics.IncrementErrors();
    }
}

void Detector::ProcessResult(VAZiridor::FrameResult& result) {
    // One target list per result, stamped with the result's time; `list` destroys it if it is
    // never handed over.
    TargetListHolder list(m_targetEnumeratorFactory->CreateTargetEnumerator(result.ts));

    for (const auto& tracklet : result.tracklets) {
        // Tracklets scoring under the threshold are skipped entirely: they neither create a track
        // nor refresh lastSeen.
        if (m_detectionThreshold > tracklet.lastDetectionScore) continue;
        ProcessTracklet(result, tracklet);
    }
    for (uint32_t lost : result.lostTracks) {
        // Lost ids with no track here are ignored.
        if (FaceTrack* track = FindTrack(lost)) {
            track->lastSeen = result.ts;
            track->status = FaceTrack::kLost;
        }
    }

    for (auto it = m_tracks.begin(); it != m_tracks.end();) {
        FaceTrack& track = *it;
        // Every track is listed with its status, lost ones included, before lost ones are erased
        // below.
        AddTarget(list.get(), track.trackId, track.faceId, track.status, track.box, track.maskType);
        if (track.status == FaceTrack::kNew) {
            m_statistics.IncrementFaces();
            RaiseFaceAppeared(track.trackId, track.faceId, track.beginTime, track.box);
            // Reported as new once: later results list it as tracked.
            track.status = FaceTrack::kTracked;
        }
        try {
            // Example: beginTime 1000, lastSeen 6000 and a timeout of 5000 give timedOut as true.
            const bool timedOut = track.lastSeen - track.beginTime >=
                                  static_cast<ZEL8::timestamp_t>(static_cast<int64_t>(m_preferredTimeoutMs));
            // A lost track is erased in this same pass, so its face event fires here or never. A
            // track whose best shot never reached the threshold gets no face event.
            if (!track.faceEventSent && track.bestWarp && track.bestWarp->IsValid() &&
                track.bestQuality >= m_imageQualityThreshold && (timedOut || track.status == FaceTrack::kLost)) {
                RaiseFaceEvent("FaceEvent", result.ts, track);
                track.faceEventSent = true;
            }
        } catch (const std::exception& e) {
            Log(ZEL8::LOG_ERROR, kLogFile, __LINE__, "ProcessResults", e.what());
            m_statistics.IncrementErrors();
        }
        // erase returns the next element, so the loop never steps past an erased track.
        it = track.status == FaceTrack::kLost ? m_tracks.erase(it) : std::next(it);
    }

    // The host takes the list.
    m_eventFactory.RaiseTargetList(list.address());
}

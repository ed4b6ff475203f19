// The face detector "PivotFaceDetector": takes the host's frames, drives one
// adapter observer per configuration, keeps one record per tracked face and
// raises face events and one target list per processed frame.
//
// Threads: the host calls Receive, the setters and SetAdvisor from any of its
// threads; m_mutex serialises them (the double setter takes no lock). The
// adapter fills its observer's queue on its own threads; the detector reads it
// only through PopFrameTracklets on the calling thread. Destroy comes when no
// other call is in flight.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DetectorStatistics.h"
#include "EventRaising/DetectorEventFactory.h"
#include "FaceTrack.h"
#include "JsonStringWriter.h"
#include "Plugin.h"
#include "Types.h"
#include "Uuid.h"
#include "ZEL8/ZEL8.h"

class Detector : public ZEL8::Analytics::IDetector,
                 public ZEL8::Analytics::IMediaReceiver,
                 public ZEL8::Analytics::IVisualSyncAdjuster,
                 public ZEL8::Analytics::IAdvisingDetector {
public:
    // The host's services stay the host's and must outlive the detector.
    // Throws std::logic_error for an invalid detectors group.
    Detector(const char* name, ZEL8::ILogger* logger,
             ZEL8::Analytics::ITargetEnumeratorFactory* targetEnumeratorFactory,
             ZEL8::MFF::IBlobFrameFactory* blobFrameFactory, ZEL8::Analytics::IDetectorEventFactory* eventFactory);
    ~Detector() override;
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;

    ZEL8_CONTRACT_TABLE(Detector)

    // IDestroyable
    void Destroy() override;

    // ISyncAdjuster / IVisualSyncAdjuster (DetectorAdjuster.cpp)
    ZEL8::result_t SetValue(const char* name, ZEL8::bool_t value) override;
    ZEL8::result_t SetValue(const char* name, ZEL8::int32_t value) override;
    ZEL8::result_t SetValue(const char* name, ZEL8::double_t value) override;
    ZEL8::result_t SetValue(const char* name, const char* value) override;
    ZEL8::result_t SetRectangleArray(const char* name, ZEL8::IRectangleEnumerator* rectangles) override;
    ZEL8::result_t SetMask(const char* name, ZEL8::IMask* mask) override;
    ZEL8::result_t SetPolylineArray(const char* name, ZEL8::IPolyline* polylines) override;

    // IAdvisingDetector (DetectorAdjuster.cpp)
    void SetAdvisor(ZEL8::Analytics::IDetectorAdvisor* advisor) override;

    // IMediaReceiver: 0 done, 1 no observer yet, 4 exception, 10 bad buffer.
    // The detector owns `buffer` from the call on.
    ZEL8::result_t Receive(ZEL8::MFF::IMultimediaBuffer* buffer) override;

    static std::string GetDetectorsGroup();

private:
    // Under m_mutex: statistics, reconfiguration, push and drain of one frame.
    ZEL8::result_t ProcessFrame(ZEL8::MFF::ICompositeBuffer2* composite, ZEL8::MFF::IPlanarBuffer* planar,
                                ZEL8::timestamp_t ts);
    void Reconfigure(int32_t width, int32_t height);
    // Drains every ready frame result of the observer.
    void ProcessResults();
    void ProcessResult(VAZiridor::FrameResult& result);
    void ProcessTracklet(const VAZiridor::FrameResult& result, const VAZiridor::Tracklet& tracklet);
    FaceTrack* FindTrack(uint32_t trackId);

    // Events and target lists (DetectorEvents.cpp).
    void AddTarget(ZEL8::Analytics::ITargetEnumerator* list, uint32_t trackId, const std::string& faceId,
                   int32_t status, const ZEL8::RectangleF& box, uint32_t maskType);
    void EndAllTracks();
    void RaiseFaceAppeared(uint32_t trackId, const std::string& faceId, ZEL8::timestamp_t beginTime,
                           const ZEL8::RectangleF& box);
    void RaiseFaceEvent(const std::string& name, ZEL8::timestamp_t ts, const FaceTrack& track);
    // False (logged, one error counted) when `blob` has no buffer or fewer
    // than `size` bytes.
    bool UsableBlob(ZEL8::MFF::IBlobBuffer* blob, const char* name, uint32_t size);

    // Settings helpers (DetectorAdjuster.cpp); under m_mutex.
    ZEL8::result_t SetMode(const char* value);

    void Log(int32_t level, const char* file, int line, const char* function, const std::string& text) const;
    // Whether a message of `level` would be written: texts are built only then.
    bool LogEnabled(int32_t level) const;

    ZEL8::ILogger* const m_logger;  // the host's; may be null
    ZEL8::Analytics::ITargetEnumeratorFactory* const m_targetEnumeratorFactory;  // the host's
    ZEL8::MFF::IBlobFrameFactory* const m_blobFrameFactory;                      // the host's
    ZEL8::Framework::CDetectorEventFactory m_eventFactory;
    ZEL8::Framework::UuidGenerator m_uuidGenerator;
    ZEL8::Framework::JsonStringWriter m_jsonWriter;
    std::mutex m_mutex;

    // Settings (written by DetectorAdjuster.cpp under m_mutex).
    bool m_changed = false;
    bool m_modeReceived = false;
    bool m_detectFaceAttributes = false;
    bool m_detectMedicalMask = false;
    bool m_faceRotationDetection = false;
    bool m_sendFaceImage = false;
    bool m_recognitionEnable = true;
    float m_detectionThreshold = 0.6f;
    float m_imageQualityThreshold = 0.3f;
    int32_t m_faceRotationPitch = 0;
    int32_t m_faceRotationYawFrom = 0;
    int32_t m_faceRotationYawTo = 0;
    int32_t m_faceRotationRoll = 0;
    int32_t m_preferredTimeoutMs = 2000;
    VAZiridor::Configurations m_config;

    // m_plugin outlives m_observer and every adapter image: objects made by
    // the library's code go before the library closes.
    std::shared_ptr<Plugin> m_plugin;
    std::unique_ptr<VAZiridor::IObserver> m_observer;
    DetectorStatistics m_statistics;
    ZEL8::timestamp_t m_lastStatisticsTs = 0;
    std::chrono::steady_clock::time_point m_lastStatisticsTime;
    ZEL8::timestamp_t m_lastFrameTs = 0;
    std::vector<FaceTrack> m_tracks;  // creation order
};

// The mask-rule detector: watches the medical-mask state ("EvasionType") of
// the targets in the lists the host hands it and raises a lengthy
// "EvasionDetected" event while a target breaks the configured mask rules.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "EventRaising/DetectorEventFactory.h"
#include "EventRaising/LengthyDetectorEventRaiser.h"
#include "ZEL8/ZEL8.h"

namespace FaceEvasion {

// How one mask kind bears on the rules.
enum MaskRequirement : std::int32_t {
    Absence = -1,  // the kind breaks the rules when it is absent
    Off = 0,       // the kind is ignored
    Presence = 1,  // the kind breaks the rules when it is present
};

struct ConsecutiveCounter {
    // Consecutive lists whose verdict disagrees with `active`.
    std::uint64_t count = 0;
    // An "EvasionDetected" event is open for the target.
    bool active = false;
};

// Takes no lock and starts no thread: the host serialises settings and
// Receive on one detector. Raisers are used only on that thread.
class FaceEvasionDetector : public ZEL8::Analytics::IDetector,
                            public ZEL8::Analytics::IMediaReceiver,
                            public ZEL8::Analytics::IVisualSyncAdjuster {
public:
    // `logger` may be null; `eventFactory` is the host's and must outlive the
    // detector. Throws std::logic_error when the detectors group is refused.
    FaceEvasionDetector(ZEL8::ILogger* logger, ZEL8::Analytics::IDetectorEventFactory* eventFactory);
    // Ends every open event at the current time.
    ~FaceEvasionDetector() override;
    FaceEvasionDetector(const FaceEvasionDetector&) = delete;
    FaceEvasionDetector& operator=(const FaceEvasionDetector&) = delete;

    ZEL8_CONTRACT_TABLE(FaceEvasionDetector)

    // IDestroyable
    void Destroy() override;

    // IMediaReceiver: takes the buffer over (except a null one). 0 the list
    // was walked; 10 no target list or an unreadable target; 1 or 2 an
    // exception.
    ZEL8::result_t Receive(ZEL8::MFF::IMultimediaBuffer* buffer) noexcept override;

    // IVisualSyncAdjuster: only the four mask settings (text) and the
    // threshold (int32) are known.
    ZEL8::result_t SetValue(const char* name, ZEL8::bool_t value) noexcept override;
    ZEL8::result_t SetValue(const char* name, ZEL8::int32_t value) noexcept override;
    ZEL8::result_t SetValue(const char* name, ZEL8::double_t value) noexcept override;
    ZEL8::result_t SetValue(const char* name, const char* value) noexcept override;
    ZEL8::result_t SetRectangleArray(const char* name, ZEL8::IRectangleEnumerator* rectangles) noexcept override;
    ZEL8::result_t SetMask(const char* name, ZEL8::IMask* mask) noexcept override;
    ZEL8::result_t SetPolylineArray(const char* name, ZEL8::IPolyline* polylines) noexcept override;

    // "FaceEvasionDetector,PrivacyDetector".
    static std::string GetDetectorsGroup();

private:
    // Whether mask state `type` (nonzero) breaks the rules.
    bool Violates(ZEL8::int32_t type) const;
    // Walks the list; false when a target could not be read (logged).
    bool Walk(ZEL8::Analytics::ITargetEnumerator* list, ZEL8::timestamp_t timestamp);
    // One readable target that is not lost and has a nonzero mask state.
    void Update(ZEL8::uint32_t id, ZEL8::int32_t type, const ZEL8::RectangleF& geometry,
                ZEL8::timestamp_t timestamp);
    // Begins the target's event; false when the host did not take the begin.
    bool Begin(ZEL8::uint32_t id, const ZEL8::RectangleF& geometry, ZEL8::timestamp_t timestamp);
    // Ends and forgets the target's event, when one is open.
    void End(ZEL8::uint32_t id, ZEL8::timestamp_t timestamp);

    ZEL8::ILogger* const m_logger;  // the host's; may be null
    ZEL8::Framework::CDetectorEventFactory m_eventFactory;
    std::unordered_map<ZEL8::uint32_t, ConsecutiveCounter> m_counters;
    std::uint64_t m_limit = 5;
    // Only raisers whose begin the host took: each is Begun, so ending it (or
    // destroying it) is always a valid step.
    std::map<ZEL8::uint32_t, ZEL8::Framework::CLengthyDetectorEventRaiser> m_raisers;
    ZEL8::int32_t m_noMask = Off;
    ZEL8::int32_t m_lowerMask = Presence;
    ZEL8::int32_t m_fullMask = Off;
    ZEL8::int32_t m_lowerMaskNotInPlace = Off;
    ZEL8::int32_t m_consecutiveMaskEventsThreshold = 5;
};

}  // namespace FaceEvasion

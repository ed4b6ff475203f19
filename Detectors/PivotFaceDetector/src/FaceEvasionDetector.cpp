#include "FaceEvasionDetector.h"

#include <cstring>
#include <exception>
#include <utility>

#include "EventRaising/DetectorEvent.h"
#include "VisualPrimitives/Rectangle.h"
#include "VisualPrimitives/RectangleEnumerator.h"

namespace FaceEvasion {

namespace {

constexpr const char* kLogFile = "Detectors/PivotFaceDetector/src/FaceEvasionDetector";

constexpr const char* kNoMask = "NoMask";
constexpr const char* kLowerMask = "LowerMask";
constexpr const char* kFullMask = "FullMask";
constexpr const char* kLowerMaskNotInPlace = "LowerMaskNotInPlace";
constexpr const char* kConsecutiveMaskEventsThreshold = "ConsecutiveMaskEventsThreshold";

constexpr const char* kEventName = "EvasionDetected";
constexpr const char* kEventRegion = "EventRegion";
constexpr const char* kEvasionType = "EvasionType";
constexpr ZEL8::int32_t kStatusLost = 2;

const char* OrNull(const char* text) { return text != nullptr ? text : "(null)"; }

// Builds and writes the text only when the logger's level lets it through.
// Never throws: it runs on the paths that report failures to the host.
template <class... Parts>
void Log(ZEL8::ILogger* logger, ZEL8::int32_t level, int line, const char* function, const Parts&... parts) noexcept {
    if (logger == nullptr) return;
    try {
        if (logger->GetLogLevel() > level) return;
        std::string text;
        (text.append(parts), ...);
        logger->Log(level, kLogFile, line, function, text.c_str());
    } catch (...) {
    }
}

// The buffer is the detector's from Receive on; Destroy is called once,
// either early (before an error is logged) or when the holder goes.
class BufferHolder {
public:
    explicit BufferHolder(ZEL8::MFF::IMultimediaBuffer* buffer) : m_buffer(buffer) {}
    ~BufferHolder() { Release(); }
    BufferHolder(const BufferHolder&) = delete;
    BufferHolder& operator=(const BufferHolder&) = delete;

    void Release() {
        if (ZEL8::MFF::IMultimediaBuffer* buffer = std::exchange(m_buffer, nullptr)) buffer->Destroy();
    }

private:
    ZEL8::MFF::IMultimediaBuffer* m_buffer;
};

bool ParseRequirement(const char* value, ZEL8::int32_t* requirement) {
    if (std::strcmp(value, "Presence") == 0) {
        *requirement = Presence;
    } else if (std::strcmp(value, "Off") == 0) {
        *requirement = Off;
    } else if (std::strcmp(value, "Absence") == 0) {
        *requirement = Absence;
    } else {
        return false;
    }
    return true;
}

}  // namespace

const ZEL8::ContractEntry<FaceEvasionDetector> kContracts[] = {
    ZEL8::Contract<FaceEvasionDetector, ZEL8::IContract, ZEL8::Analytics::IDetector>(),
    ZEL8::Contract<FaceEvasionDetector, ZEL8::IDestroyable, ZEL8::Analytics::IDetector>(),
    ZEL8::Contract<FaceEvasionDetector, ZEL8::Analytics::IDetector>(),
    ZEL8::Contract<FaceEvasionDetector, ZEL8::Analytics::IMediaReceiver>(),
    ZEL8::Contract<FaceEvasionDetector, ZEL8::ISyncAdjuster, ZEL8::Analytics::IVisualSyncAdjuster>(),
    ZEL8::Contract<FaceEvasionDetector, ZEL8::Analytics::IVisualSyncAdjuster>(),
};
const ZEL8::ContractTable<FaceEvasionDetector> FaceEvasionDetector::Contracts{kContracts};

FaceEvasionDetector::FaceEvasionDetector(ZEL8::ILogger* logger, ZEL8::Analytics::IDetectorEventFactory* eventFactory)
    : m_logger(logger),
      m_eventFactory(static_cast<ZEL8::Analytics::IDetector*>(this), eventFactory, logger, GetDetectorsGroup()) {}

// Members go in reverse order: the raisers end their open events through
// the event factory, which is still there.
FaceEvasionDetector::~FaceEvasionDetector() = default;

std::string FaceEvasionDetector::GetDetectorsGroup() { return std::string("FaceEvasionDetector") + "," + "PrivacyDetector"; }

void FaceEvasionDetector::Destroy() { delete this; }

ZEL8::result_t FaceEvasionDetector::Receive(ZEL8::MFF::IMultimediaBuffer* buffer) noexcept {
    if (buffer == nullptr) return ZEL8::EInvalidParams;
    BufferHolder holder(buffer);
    try {
        const ZEL8::timestamp_t timestamp = buffer->GetTimeStamp();
        auto* list = static_cast<ZEL8::Analytics::ITargetEnumerator*>(
            buffer->QueryContract(ZEL8::Analytics::ITargetEnumerator::ContractName));
        if (list == nullptr) return ZEL8::EInvalidParams;
        return Walk(list, timestamp) ? ZEL8::ENotError : ZEL8::EInvalidParams;
    } catch (const std::exception& e) {
        holder.Release();
        Log(m_logger, ZEL8::LOG_ERROR, __LINE__, "Receive", "Error during frame prcessing: ", e.what());
        return ZEL8::EGeneralError;
    } catch (...) {
        holder.Release();
        Log(m_logger, ZEL8::LOG_ERROR, __LINE__, "Receive", "Unknown error during frame prcessing.");
        return ZEL8::EUnknownError;
    }
}

// A target that cannot be read is not processed at all, lost or not, and
// ends the walk; the targets before it keep what they changed.
bool FaceEvasionDetector::Walk(ZEL8::Analytics::ITargetEnumerator* list, ZEL8::timestamp_t timestamp) {
    list->Reset();
    while (list->MoveNext()) {
        const ZEL8::Analytics::ITarget* target = list->Current();
        if (target == nullptr) return false;
        const ZEL8::uint32_t id = target->GetId();

        ZEL8::int32_t status = 0;
        if (target->GetStatus(&status) != ZEL8::ENotError) {
            Log(m_logger, ZEL8::LOG_ERROR, __LINE__, "Receive", "Can't get status.");
            return false;
        }
        ZEL8::RectangleF geometry(0.0, 0.0, 0.0, 0.0);
        if (target->GetGeometry(&geometry) != ZEL8::ENotError) {
            Log(m_logger, ZEL8::LOG_ERROR, __LINE__, "Receive", "Unable to get geometry.");
            return false;
        }
        ZEL8::int32_t type = ZEL8::Analytics::EUnclassified;
        if (target->GetValue(kEvasionType, &type) != ZEL8::ENotError) {
            Log(m_logger, ZEL8::LOG_ERROR, __LINE__, "Receive", "Can't get class type.");
            return false;
        }

        if (status == kStatusLost) {
            End(id, timestamp);
            m_counters.erase(id);
            continue;
        }
        // No mask state in this list: neither evidence for nor against.
        if (type == ZEL8::Analytics::EUnclassified) continue;
        Update(id, type, geometry, timestamp);
    }
    return true;
}

// The count is not reset when the state flips: the next list that agrees
// with the new state resets it, and one that disagrees adds to it.
void FaceEvasionDetector::Update(ZEL8::uint32_t id, ZEL8::int32_t type, const ZEL8::RectangleF& geometry,
                                 ZEL8::timestamp_t timestamp) {
    ConsecutiveCounter& counter = m_counters[id];
    if (Violates(type)) {
        if (counter.active) {
            counter.count = 0;
            return;
        }
        ++counter.count;
        // A begin the host did not take leaves the target watching: the
        // next violating list tries again.
        if (counter.count >= m_limit && Begin(id, geometry, timestamp)) counter.active = true;
    } else {
        if (!counter.active) {
            counter.count = 0;
            return;
        }
        ++counter.count;
        if (counter.count >= m_limit) {
            // Only once the end is out: an end that throws leaves the event
            // open, and the next list that keeps the rules ends it.
            End(id, timestamp);
            counter.active = false;
        }
    }
}

bool FaceEvasionDetector::Begin(ZEL8::uint32_t id, const ZEL8::RectangleF& geometry, ZEL8::timestamp_t timestamp) {
    ZEL8::VisualPrimitives::RectangleEnumerator region{ZEL8::VisualPrimitives::Rectangle(geometry)};
    auto [entry, inserted] = m_raisers.emplace(id, m_eventFactory.CreateLengthyEventRaiser(kEventName));
    // Only begun raisers are kept, so an entry means the event is open.
    if (!inserted) return true;
    bool committed = false;
    try {
        // The event refers to the raiser where it is in the map: it is
        // committed or cancelled before the entry can go.
        ZEL8::Framework::CDetectorEvent begin = entry->second.RaiseBegin(timestamp);
        begin.SetRectangleArray(kEventRegion, &region);
        committed = begin.Commit();
    } catch (...) {
        m_raisers.erase(entry);
        throw;
    }
    // Not taken (no host event, or a refused value): the raiser is back to
    // Idle and must not stay where an end could be asked of it.
    if (!committed) m_raisers.erase(entry);
    return committed;
}

void FaceEvasionDetector::End(ZEL8::uint32_t id, ZEL8::timestamp_t timestamp) {
    auto entry = m_raisers.find(id);
    if (entry == m_raisers.end()) return;
    // A throwing end leaves the raiser begun and in the map.
    {
        ZEL8::Framework::CDetectorEvent end = entry->second.RaiseEnd(timestamp);
        end.Commit();
    }
    // An end the host did not take leaves the raiser begun; its destruction
    // then ends the event at the current time.
    m_raisers.erase(entry);
}

bool FaceEvasionDetector::Violates(ZEL8::int32_t type) const {
    const std::pair<ZEL8::int32_t, ZEL8::int32_t> rules[] = {
        {m_noMask, ZEL8::Analytics::ENoMask},
        {m_lowerMask, ZEL8::Analytics::ELowerMask},
        {m_fullMask, ZEL8::Analytics::EFullMask},
        {m_lowerMaskNotInPlace, ZEL8::Analytics::ELowerMaskNotInPlace},
    };
    for (const auto& [requirement, bit] : rules) {
        const bool present = (type & bit) != 0;
        if ((requirement == Presence && present) || (requirement == Absence && !present)) return true;
    }
    return false;
}

ZEL8::result_t FaceEvasionDetector::SetValue(const char* name, const char* value) noexcept {
    if (name != nullptr && value != nullptr) {
        const std::pair<const char*, ZEL8::int32_t*> keys[] = {
            {kNoMask, &m_noMask},
            {kLowerMask, &m_lowerMask},
            {kFullMask, &m_fullMask},
            {kLowerMaskNotInPlace, &m_lowerMaskNotInPlace},
        };
        for (const auto& [key, member] : keys) {
            if (std::strcmp(name, key) != 0) continue;
            ZEL8::int32_t requirement = Off;
            if (!ParseRequirement(value, &requirement)) break;
            *member = requirement;
            Log(m_logger, ZEL8::LOG_INFO, __LINE__, "SetValue", "Settings changed to: ", name, " = ", value);
            return ZEL8::ENotError;
        }
    }
    Log(m_logger, ZEL8::LOG_ERROR, __LINE__, "SetValue", "Bad parameter: ", OrNull(name), " = ", OrNull(value));
    return ZEL8::EValueOutOfRange;
}

// A negative threshold widens to a limit no count reaches: events then begin
// never, and open ones end only when lost or at destruction.
ZEL8::result_t FaceEvasionDetector::SetValue(const char* name, ZEL8::int32_t value) noexcept {
    if (name == nullptr || std::strcmp(name, kConsecutiveMaskEventsThreshold) != 0) return ZEL8::ENoSuchProperty;
    m_consecutiveMaskEventsThreshold = value;
    m_limit = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    return ZEL8::ENotError;
}

ZEL8::result_t FaceEvasionDetector::SetValue(const char*, ZEL8::bool_t) noexcept { return ZEL8::ENoSuchProperty; }

ZEL8::result_t FaceEvasionDetector::SetValue(const char*, ZEL8::double_t) noexcept { return ZEL8::ENoSuchProperty; }

ZEL8::result_t FaceEvasionDetector::SetRectangleArray(const char*, ZEL8::IRectangleEnumerator*) noexcept {
    return ZEL8::ENoSuchProperty;
}

ZEL8::result_t FaceEvasionDetector::SetMask(const char*, ZEL8::IMask*) noexcept { return ZEL8::ENoSuchProperty; }

ZEL8::result_t FaceEvasionDetector::SetPolylineArray(const char*, ZEL8::IPolyline*) noexcept {
    return ZEL8::ENoSuchProperty;
}

}  // namespace FaceEvasion

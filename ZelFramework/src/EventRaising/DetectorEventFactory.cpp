/*
 * Checks detector groups, turns the host factory's events into CDetectorEvent wrappers carrying
 * the group, and raises target lists as one committed event that holds a multimedia buffer.
 * Lengthy events raised by name stay in m_activeLengthyEvents from begin to end. RaiseLengthyEvent
 * adds or updates the entry and gives the event callbacks. Once the event is committed or
 * cancelled, those callbacks mark or erase the entry.
 */
#include "EventRaising/DetectorEventFactory.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/algorithm/string/split.hpp>

#include "Log.h"

namespace ZEL8::Framework {

namespace {

// Built once on first use and shared by every validation.
const std::vector<std::string>& KnownDetectorGroups() {
    static const std::vector<std::string> groups{
        "MotionDetector",      "Tracker",          "FaceDetector",        "SituationDetector",
        "LprDetector",         "VehicleDetector",  "AudioDetector",       "FireDetector",
        "VideoQualityDetector", "Counter",         "SceneChangeDetector", "TemperatureDetector",
        "GeoPosition",         "Mask",             "AIDetector",          "Segmentation",
        "FeatureExtractor",    "PoseEstimation",   "System",              "FaceEvasionDetector",
        "NoDetector",          "PrivacyDetector",  "StoppedObjectDetector",
    };
    return groups;
}

// Releases a host buffer that nobody else took.
struct DestroyBuffer {
    // Calls the buffer's own Destroy rather than deleting it.
    void operator()(MFF::IMultimediaBuffer* buffer) const { buffer->Destroy(); }
};
using BufferHolder = std::unique_ptr<MFF::IMultimediaBuffer, DestroyBuffer>;

// Clears bit 31, so a stamped id is never negative as an int32: 0x80000005 becomes 5, and
// 0x7FFFFFFF stays as it is.
constexpr std::uint32_t kObjectIdMask = 0x7FFFFFFFu;

}  // namespace

bool IsDetectorsGroupValid(const std::string& group) {
    std::vector<std::string> parts;
    // Splitting on every comma keeps empty parts, and an empty part matches no known group.
    // "Tracker,Counter" and "Tracker,Tracker" pass; "Tracker,,Counter" and "Tracker," fail.
    boost::algorithm::split(parts, group, [](char c) { return c == ','; });
    const auto& known = KnownDetectorGroups();
    return std::all_of(parts.begin(), parts.end(), [&known](const std::string& part) {
        return std::find(known.begin(), known.end(), part) != known.end();
    });
}

CDetectorEventFactory::CDetectorEventFactory(Analytics::IDetector* source,
                                             Analytics::IDetectorEventFactory* hostFactory, ILogger* logger,
                                             const std::string& detectorsGroup)
    : m_hostFactory(hostFactory), m_source(source), m_logger(logger), m_detectorsGroup(detectorsGroup) {
    // The group is checked first, so an invalid group throws logic_error even when the host
    // factory is also null.
    if (!IsDetectorsGroupValid(m_detectorsGroup)) throw std::logic_error("Incorrect detector group");
    // Every event goes through it; refused here rather than on the first frame.
    if (m_hostFactory == nullptr) throw std::invalid_argument("Detector event factory is null.");
}

CDetectorEvent CDetectorEventFactory::RaiseEvent(const char* name, timestamp_t timestamp) {
    return CDetectorEvent(m_hostFactory->CreateEvent(m_source, name, timestamp, Analytics::ESingleEvent), m_logger,
                          m_detectorsGroup);
}

CDetectorEvent CDetectorEventFactory::RaiseTargetListEvent(const char* name, timestamp_t timestamp) {
    return CDetectorEvent(m_hostFactory->CreateTargetListEvent(m_source, name, timestamp), m_logger,
                          m_detectorsGroup);
}

bool CDetectorEventFactory::RaiseTargetList(Analytics::ITargetEnumerator** list) {
    // A null pointer or a null list gives false and leaves nothing to release.
    if (list == nullptr || *list == nullptr) return false;
    Analytics::ITargetEnumerator* targets = std::exchange(*list, nullptr);
    // The list is held as a multimedia buffer from here, so a throw while stamping destroys it
    // rather than leaving it unowned.
    BufferHolder holder(targets);

    targets->Reset();
    while (targets->MoveNext()) {
        Analytics::ITarget* target = targets->Current();
        // Stamping stops at the first missing target or at a target without an adjuster view. The
        // list is still raised, with only the targets before that point stamped.
        if (target == nullptr) break;
        auto* adjuster = static_cast<Analytics::ITargetAdjuster*>(
            target->QueryContract(Analytics::ITargetAdjuster::ContractName));
        if (adjuster == nullptr) break;
        const auto objectId = static_cast<int32_t>(adjuster->GetId() & kObjectIdMask);
        static_cast<ISyncAdjuster*>(adjuster)->SetValue("ObjectId", objectId);
    }
    // Ownership passes to raiseBuffer, which either hands the buffer to the event or destroys it.
    return raiseBuffer("TargetList", holder.release());
}

bool CDetectorEventFactory::RaiseHumanBoneTargetList(MFF::IMultimediaBuffer** buffer) {
    if (buffer == nullptr || *buffer == nullptr) return false;
    return raiseBuffer("HumanBoneTargetList", std::exchange(*buffer, nullptr));
}

// Attaches `buffer` (taken over) as a value of the same name and commits.
bool CDetectorEventFactory::raiseBuffer(const char* name, MFF::IMultimediaBuffer* buffer) {
    // The holder owns the buffer until the event exists. If creating the host event or setting its
    // group throws, the buffer is destroyed.
    BufferHolder holder(buffer);
    // The event takes its timestamp from the buffer itself.
    CDetectorEvent event = RaiseTargetListEvent(name, buffer->GetTimeStamp());
    MFF::IMultimediaBuffer* attached = holder.release();
    event.SetMultimediaBuffer(name, &attached);
    // Still ours when the event did not take it.
    holder.reset(attached);
    holder.reset();
    return event.Commit();
}

CLengthyDetectorEventRaiser CDetectorEventFactory::CreateLengthyEventRaiser(const char* name) {
    // Each raiser draws its own uuid here. Raisers are not recorded in m_activeLengthyEvents.
    const std::string uuid = UuidToString(m_uuidGenerator());
    return CLengthyDetectorEventRaiser(this, name, uuid.c_str(), m_detectorsGroup);
}

CDetectorEvent CDetectorEventFactory::RaiseLengthyEvent(const char* name, bool begin, timestamp_t timestamp) {
    // Only one lengthy event per name can be active at a time, because the name is the key into
    // m_activeLengthyEvents.
    const std::string key(name);
    auto found = m_activeLengthyEvents.find(key);
    if (begin && found != m_activeLengthyEvents.end()) {
        EventRaising::Log(m_logger, LOG_WARNING, __LINE__, "RaiseLengthyEvent",
                          "CDetectorEventFactory: there is already active event");
        // An empty wrapper: it has no host event and no callbacks, and its Commit gives false.
        return CDetectorEvent(nullptr, nullptr, m_detectorsGroup);
    }
    if (!begin && found == m_activeLengthyEvents.end()) {
        EventRaising::Log(m_logger, LOG_WARNING, __LINE__, "RaiseLengthyEvent",
                          "CDetectorEventFactory: there is no active event");
        return CDetectorEvent(nullptr, nullptr, m_detectorsGroup);
    }

    std::string uuid;
    CDetectorEvent::Callback onCommit;
    CDetectorEvent::Callback onCancel;
    Analytics::EDetectorEventType type;
    if (begin) {
        uuid = UuidToString(m_uuidGenerator());
        // The entry exists before the host is asked. Its committed flag stays false until the
        // begin's commit callback sets it.
        m_activeLengthyEvents.emplace(key, ActiveLengthyEvent{false, uuid});
        // Committing the begin marks it committed. Cancelling it erases the entry, so the name can
        // begin again.
        onCommit = [this, key] { onBeginCommit(key); };
        onCancel = [this, key] { onBeginCancel(key); };
        type = Analytics::EBeginEvent;
    } else {
        // The flag is cleared so onEndCommit can tell a first end from a repeat. onEndCancel sets
        // it again, restoring the begun state. Trace: begin "Zone" committed gives {true, u};
        // raising the end gives {false, u}; cancelling that end gives {true, u}; a second end that
        // is committed erases the entry.
        found->second.committed = false;
        // The end reuses the begin's uuid, so both events carry the same "EventUuid".
        uuid = found->second.uuid;
        onCommit = [this, key] { onEndCommit(key); };
        onCancel = [this, key] { onEndCancel(key); };
        type = Analytics::EEndEvent;
    }

    CDetectorEvent event(m_hostFactory->CreateEvent(m_source, name, timestamp, type), m_logger, m_detectorsGroup,
                         std::move(onCommit), std::move(onCancel));
    if (event.IsValid()) event.SetValue("EventUuid", uuid.c_str());
    return event;
}

// The state checks below only log: a mismatch is the host's or the caller's
// ordering problem, not ours to stop on.

void CDetectorEventFactory::onBeginCommit(const std::string& name) {
    auto found = m_activeLengthyEvents.find(name);
    if (found == m_activeLengthyEvents.end()) {
        EventRaising::Log(m_logger, LOG_WARNING, __LINE__, "operator()",
                          "CDetectorEventFactory: there is no active event after successful begin commit");
        return;
    }
    if (found->second.committed) {
        EventRaising::Log(m_logger, LOG_WARNING, __LINE__, "operator()",
                          "CDetectorEventFactory: active event begin has been commited twice");
    }
    // A repeated begin commit is logged above but still leaves the flag true.
    found->second.committed = true;
}

void CDetectorEventFactory::onBeginCancel(const std::string& name) {
    auto found = m_activeLengthyEvents.find(name);
    if (found == m_activeLengthyEvents.end()) {
        EventRaising::Log(m_logger, LOG_WARNING, __LINE__, "operator()",
                          "CDetectorEventFactory: there is no active event after begin cancel");
        return;
    }
    if (found->second.committed) {
        EventRaising::Log(m_logger, LOG_WARNING, __LINE__, "operator()",
                          "CDetectorEventFactory: canceled begin of already commited event");
    }
    // A cancelled begin frees the name, even after an earlier committed begin.
    m_activeLengthyEvents.erase(found);
}

void CDetectorEventFactory::onEndCommit(const std::string& name) {
    auto found = m_activeLengthyEvents.find(name);
    if (found == m_activeLengthyEvents.end()) {
        EventRaising::Log(m_logger, LOG_WARNING, __LINE__, "operator()",
                          "CDetectorEventFactory: there is no active event after end commit");
        return;
    }
    if (found->second.committed) {
        EventRaising::Log(m_logger, LOG_WARNING, __LINE__, "operator()",
                          "CDetectorEventFactory: active event end has been commited twice");
    }
    // A committed end closes the lengthy event, and the name may then begin again.
    m_activeLengthyEvents.erase(found);
}

void CDetectorEventFactory::onEndCancel(const std::string& name) {
    auto found = m_activeLengthyEvents.find(name);
    if (found == m_activeLengthyEvents.end()) {
        EventRaising::Log(m_logger, LOG_WARNING, __LINE__, "operator()",
                          "CDetectorEventFactory: there is no active event after end cancel");
        return;
    }
    if (found->second.committed) {
        EventRaising::Log(m_logger, LOG_WARNING, __LINE__, "operator()",
                          "CDetectorEventFactory: canceled end of already commited event");
    }
    // This returns the entry to the committed-begin state, so the event can still be ended later.
    found->second.committed = true;
}

}  // namespace ZEL8::Framework

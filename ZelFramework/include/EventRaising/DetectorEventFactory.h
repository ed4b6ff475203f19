// The one place through which a detector raises events into the host.
#pragma once

#include <map>
#include <string>

#include "EventRaising/DetectorEvent.h"
#include "EventRaising/LengthyDetectorEventRaiser.h"
#include "Uuid.h"
#include "ZEL8/ZEL8.h"

namespace ZEL8::Framework {

// Every part of the comma-separated `group` is one of the known detector
// groups (case-sensitive; repetition allowed; empty parts are not).
bool IsDetectorsGroupValid(const std::string& group);

// Owned by its detector and used on the thread that drives it. Events and
// raisers it returns point back to it: it must outlive all of them.
class CDetectorEventFactory {
public:
    // Throws std::logic_error("Incorrect detector group") for an invalid
    // group and std::invalid_argument for a null `hostFactory`, which must
    // outlive the factory; `logger` may be null.
    CDetectorEventFactory(Analytics::IDetector* source, Analytics::IDetectorEventFactory* hostFactory, ILogger* logger,
                          const std::string& detectorsGroup);
    CDetectorEventFactory(const CDetectorEventFactory&) = delete;
    CDetectorEventFactory& operator=(const CDetectorEventFactory&) = delete;

    // A single event; empty when the host gives none.
    CDetectorEvent RaiseEvent(const char* name, timestamp_t timestamp);
    // An event of the host's target-list kind.
    CDetectorEvent RaiseTargetListEvent(const char* name, timestamp_t timestamp);
    // Stamps each target's "ObjectId" (its id, bit 31 cleared), attaches the
    // list as "TargetList" and commits. Takes the list over in every case:
    // `*list` is null afterwards. Gives the commit result.
    bool RaiseTargetList(Analytics::ITargetEnumerator** list);
    // The same for a human-bone target list, without stamping.
    bool RaiseHumanBoneTargetList(MFF::IMultimediaBuffer** buffer);

    // A raiser for one lengthy event with a fresh "EventUuid".
    CLengthyDetectorEventRaiser CreateLengthyEventRaiser(const char* name);
    // Begins or ends a lengthy event followed by name; a begin while one is
    // active, or an end without one, gives an empty event.
    CDetectorEvent RaiseLengthyEvent(const char* name, bool begin, timestamp_t timestamp);

    Analytics::IDetectorEventFactory* GetHostEventFactory() const { return m_hostFactory; }
    Analytics::IDetector* GetSource() const { return m_source; }
    ILogger* GetLogger() const { return m_logger; }
    const std::string& GetDetectorsGroup() const { return m_detectorsGroup; }

private:
    struct ActiveLengthyEvent {
        bool committed = false;
        std::string uuid;
    };

    bool raiseBuffer(const char* name, MFF::IMultimediaBuffer* buffer);
    void onBeginCommit(const std::string& name);
    void onBeginCancel(const std::string& name);
    void onEndCommit(const std::string& name);
    void onEndCancel(const std::string& name);

    Analytics::IDetectorEventFactory* const m_hostFactory;  // the host's
    Analytics::IDetector* const m_source;                   // the owning detector
    ILogger* const m_logger;
    UuidGenerator m_uuidGenerator;
    std::map<std::string, ActiveLengthyEvent> m_activeLengthyEvents;
    std::string m_detectorsGroup;
};

}  // namespace ZEL8::Framework

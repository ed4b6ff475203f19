#include "EventRaising/LengthyDetectorEventRaiser.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include "EventRaising/DetectorEventFactory.h"
#include "Log.h"

namespace ZEL8::Framework {

namespace {

timestamp_t NowUtcMilliseconds() {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<timestamp_t>(micros / 1000);
}

}  // namespace

CLengthyDetectorEventRaiser::CLengthyDetectorEventRaiser(CDetectorEventFactory* factory, const char* name,
                                                         const char* uuid, const std::string& detectorsGroup)
    : m_factory(factory), m_name(name), m_uuid(uuid), m_detectorsGroup(detectorsGroup) {}

// The source's state is taken first: a raise in progress on another thread
// still reads the source's texts until its event is committed or cancelled.
CLengthyDetectorEventRaiser::CLengthyDetectorEventRaiser(CLengthyDetectorEventRaiser&& other)
    : m_factory(other.m_factory), m_state(other.waitAndExchangeState(MovedFrom)) {
    m_name = std::move(other.m_name);
    m_uuid = std::move(other.m_uuid);
    m_detectorsGroup = other.m_detectorsGroup;
}

CLengthyDetectorEventRaiser::~CLengthyDetectorEventRaiser() {
    const State previous = waitAndExchangeState(Destroyed);
    switch (previous) {
        case Idle:
        case Ended:
        case MovedFrom:
            return;
        case Begun:
            endOnDestruction();
            return;
        default:
            if (EventRaising::LogEnabled(m_factory->GetLogger(), LOG_ERROR)) {
                EventRaising::Log(m_factory->GetLogger(), LOG_ERROR, __LINE__, "~CLengthyDetectorEventRaiser",
                                  EventRaising::Format("CLengthyDetectorEventRaiser: Unexpected state during "
                                                       "destruction: %1%",
                                                       static_cast<int>(previous)));
            }
            std::abort();
    }
}

// The callbacks are made before the state changes: from the transient state
// on, only the cancel callback may take the raiser back.
CDetectorEvent CLengthyDetectorEventRaiser::RaiseBegin(timestamp_t timestamp) {
    CDetectorEvent::Callback onCommit = [this] { setState(RaisingBegin, Begun, "'begin' commit"); };
    CDetectorEvent::Callback onCancel = [this] { setState(RaisingBegin, Idle, "'begin' cancel"); };
    setState(Idle, RaisingBegin, "raising 'begin'");
    return raiseEvent(true, timestamp, std::move(onCommit), std::move(onCancel));
}

CDetectorEvent CLengthyDetectorEventRaiser::RaiseEnd(timestamp_t timestamp) {
    CDetectorEvent::Callback onCommit = [this] { setState(RaisingEnd, Ended, "'end' commit"); };
    CDetectorEvent::Callback onCancel = [this] { setState(RaisingEnd, Begun, "'end' cancel"); };
    setState(Begun, RaisingEnd, "raising 'end'");
    return raiseEvent(false, timestamp, std::move(onCommit), std::move(onCancel));
}

// The host's failure to take the last end cannot be handed to anybody: the
// raiser is going away. It is logged and dropped.
void CLengthyDetectorEventRaiser::endOnDestruction() noexcept {
    ILogger* logger = m_factory->GetLogger();
    try {
        // No callbacks: the raiser is gone once this end is out.
        CDetectorEvent end = raiseEvent(false, NowUtcMilliseconds(), {}, {});
        end.Commit();
    } catch (const std::exception& e) {
        EventRaising::Log(logger, LOG_ERROR, __LINE__, "~CLengthyDetectorEventRaiser",
                          std::string("CLengthyDetectorEventRaiser: Cannot end the event during destruction: ") +
                              e.what());
    } catch (...) {
        EventRaising::Log(logger, LOG_ERROR, __LINE__, "~CLengthyDetectorEventRaiser",
                          "CLengthyDetectorEventRaiser: Cannot end the event during destruction");
    }
}

std::string CLengthyDetectorEventRaiser::GetEventName() const { return m_name; }

CLengthyDetectorEventRaiser::State CLengthyDetectorEventRaiser::GetState() const {
    return static_cast<State>(m_state.load());
}

void CLengthyDetectorEventRaiser::setState(State from, State to, const char* step) {
    std::int32_t found = from;
    if (m_state.compare_exchange_strong(found, to)) return;
    ILogger* logger = m_factory->GetLogger();
    if (EventRaising::LogEnabled(logger, LOG_ERROR)) {
        EventRaising::Log(logger, LOG_ERROR, __LINE__, "setState",
                          EventRaising::Format("CLengthyDetectorEventRaiser: Unexpected state transition from %1% "
                                               "to %2% during %3%",
                                               found, static_cast<int>(to), step));
    }
    std::abort();
}

// Spins while another thread holds a raised event: the transition it is due
// to make is a few instructions away once that event is committed or
// cancelled.
CLengthyDetectorEventRaiser::State CLengthyDetectorEventRaiser::waitAndExchangeState(State to) {
    std::int32_t current = m_state.load();
    for (;;) {
        if (current == RaisingBegin || current == RaisingEnd) {
            current = m_state.load();
            continue;
        }
        if (m_state.compare_exchange_strong(current, to)) return static_cast<State>(current);
    }
}

// The cancel callback hands the raiser back to other threads, which may begin
// or destroy it at once: whoever runs it, nothing here touches the raiser
// after it. Without a host event it runs here; with one, the event runs it,
// also when the event's construction or a setter throws.
CDetectorEvent CLengthyDetectorEventRaiser::raiseEvent(bool begin, timestamp_t timestamp,
                                                       CDetectorEvent::Callback onCommit,
                                                       CDetectorEvent::Callback onCancel) {
    Analytics::IDetectorEvent* hostEvent = nullptr;
    try {
        hostEvent = m_factory->GetHostEventFactory()->CreateEvent(
            m_factory->GetSource(), m_name.c_str(), timestamp, begin ? Analytics::EBeginEvent : Analytics::EEndEvent);
    } catch (...) {
        if (onCancel) onCancel();
        throw;
    }
    if (hostEvent == nullptr) {
        CDetectorEvent none(nullptr, m_factory->GetLogger(), m_detectorsGroup);
        if (onCancel) onCancel();
        return none;
    }
    CDetectorEvent event(hostEvent, m_factory->GetLogger(), m_detectorsGroup, std::move(onCommit),
                         std::move(onCancel));
    if (!m_uuid.empty() && event.IsValid()) event.SetValue("EventUuid", m_uuid.c_str());
    return event;
}

}  // namespace ZEL8::Framework

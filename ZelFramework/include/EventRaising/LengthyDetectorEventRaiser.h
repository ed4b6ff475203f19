// Follows one lengthy event (a begin, later its end) through its states.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "EventRaising/DetectorEvent.h"
#include "ZEL8/ZEL8.h"

namespace ZEL8::Framework {

class CDetectorEventFactory;

// The state lives in one atomic integer changed only by compare-and-swap, so
// raising, the events' callbacks, moves and destruction may come from
// different threads. A move or destruction that meets a raise in progress
// spins until the thread holding that event commits or cancels it: never move
// or destroy a raiser on the thread that still holds one of its events. An
// impossible transition is logged at LOG_ERROR and aborts the process.
//
// When the host gives no event for a begin or an end, the raise counts as
// cancelled at once: the raiser is back in Idle or Begun. A raise that throws
// (the host's CreateEvent or a value setter) also leaves the raiser in the
// state it had, and the exception goes on to the caller. Going back to that
// state is the raise's last touch of the raiser, so another thread may begin
// or destroy it from that moment on.
class CLengthyDetectorEventRaiser {
public:
    enum State : std::int32_t {
        Idle = 0,
        RaisingBegin = 1,
        Begun = 2,
        RaisingEnd = 3,
        Ended = 4,
        Destroyed = 5,
        MovedFrom = 6,
    };

    // `factory` must outlive the raiser. An empty `uuid` stamps no
    // "EventUuid".
    CLengthyDetectorEventRaiser(CDetectorEventFactory* factory, const char* name, const char* uuid,
                                const std::string& detectorsGroup);
    CLengthyDetectorEventRaiser(CLengthyDetectorEventRaiser&& other);
    CLengthyDetectorEventRaiser(const CLengthyDetectorEventRaiser&) = delete;
    CLengthyDetectorEventRaiser& operator=(const CLengthyDetectorEventRaiser&) = delete;
    CLengthyDetectorEventRaiser& operator=(CLengthyDetectorEventRaiser&&) = delete;
    // Ends a begun event at the current UTC millisecond; a host failure there
    // is logged and dropped.
    ~CLengthyDetectorEventRaiser();

    // Idle only; the caller fills and commits the event.
    CDetectorEvent RaiseBegin(timestamp_t timestamp);
    // Begun only; the caller commits the event.
    CDetectorEvent RaiseEnd(timestamp_t timestamp);

    std::string GetEventName() const;
    State GetState() const;

private:
    void setState(State from, State to, const char* step);
    State waitAndExchangeState(State to);
    void endOnDestruction() noexcept;
    CDetectorEvent raiseEvent(bool begin, timestamp_t timestamp, CDetectorEvent::Callback onCommit,
                              CDetectorEvent::Callback onCancel);

    CDetectorEventFactory* m_factory;  // not owned
    std::string m_name;
    std::string m_uuid;
    std::atomic<std::int32_t> m_state{Idle};
    std::string m_detectorsGroup;
};

}  // namespace ZEL8::Framework

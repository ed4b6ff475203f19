// One host detector event from its creation by the host event factory until it
// is handed back to the host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ZEL8/ZEL8.h"

namespace ZEL8::Framework {

// Move-only wrapper of a host event. Values go in through typed setters; the
// event is then committed. Dropping a held event cancels it. Exactly one of
// the two callbacks runs for each held host event: the commit callback when
// the host took it, the cancel callback otherwise; an empty event runs none.
// Used on one thread; callbacks run inside Commit, Cancel or the destructor.
class CDetectorEvent {
public:
    using Callback = std::function<void()>;

    // With a host event, sets "DetectorsGroup" at once; a refusal leaves the
    // event failed from the start. `logger` may be null.
    CDetectorEvent(Analytics::IDetectorEvent* event, ILogger* logger, const std::string& detectorsGroup,
                   Callback onCommit = {}, Callback onCancel = {});
    CDetectorEvent(CDetectorEvent&& other) noexcept;
    CDetectorEvent(const CDetectorEvent&) = delete;
    CDetectorEvent& operator=(const CDetectorEvent&) = delete;
    CDetectorEvent& operator=(CDetectorEvent&&) = delete;
    ~CDetectorEvent();

    // A host event is held and no value was refused.
    bool IsValid() const;
    // No host event is held, or a value was refused.
    bool IsFailed() const;

    void SetValue(const char* name, bool value);
    void SetValue(const char* name, int value);
    void SetValue(const char* name, double value);
    void SetValue(const char* name, const char* value);
    // The enumerator, mask and polylines stay the caller's; keep them alive
    // until the event is committed or cancelled.
    void SetRectangleArray(const char* name, IRectangleEnumerator* rectangles);
    void SetMask(const char* name, IMask* mask);
    void SetPolylineArray(const char* name, IPolyline* polylines);
    // On an open event the buffer is taken (`*buffer` becomes null) and is
    // the host's whatever it answers; otherwise `*buffer` is left untouched
    // and stays the caller's to release.
    void SetMultimediaBuffer(const char* name, MFF::IMultimediaBuffer** buffer);
    void SetValue(std::uint64_t value);

    // True only when the host event was committed. A failed event is
    // cancelled instead.
    bool Commit();
    void Cancel();

private:
    Analytics::IEventArgsAdjuster* argsAdjuster();
    void release(bool commit);
    template <class... Args>
    void logWarning(const char* pattern, const Args&... args) const;

    Analytics::IDetectorEvent* m_event;
    Analytics::IEventArgsAdjuster* m_adjuster = nullptr;
    bool m_failed = false;
    ILogger* m_logger;
    Callback m_onCommit;
    Callback m_onCancel;
};

}  // namespace ZEL8::Framework

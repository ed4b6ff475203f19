#include "EventRaising/DetectorEvent.h"

#include <utility>

#include "Log.h"

namespace ZEL8::Framework {

CDetectorEvent::CDetectorEvent(Analytics::IDetectorEvent* event, ILogger* logger, const std::string& detectorsGroup,
                               Callback onCommit, Callback onCancel)
    : m_event(event), m_logger(logger), m_onCommit(std::move(onCommit)), m_onCancel(std::move(onCancel)) {
    if (m_event == nullptr) return;
    try {
        SetValue("DetectorsGroup", detectorsGroup.c_str());
    } catch (...) {
        // No destructor runs for a half-built event: hand the host event back
        // (and run the cancel callback) here.
        Cancel();
        throw;
    }
}

CDetectorEvent::CDetectorEvent(CDetectorEvent&& other) noexcept
    : m_event(std::exchange(other.m_event, nullptr)),
      m_adjuster(std::exchange(other.m_adjuster, nullptr)),
      m_failed(other.m_failed),
      m_logger(other.m_logger),
      m_onCommit(std::move(other.m_onCommit)),
      m_onCancel(std::move(other.m_onCancel)) {}

// A host whose Cancel throws cannot be helped here; nothing may leave a
// destructor.
CDetectorEvent::~CDetectorEvent() {
    try {
        Cancel();
    } catch (...) {
    }
}

bool CDetectorEvent::IsValid() const { return m_event != nullptr && !m_failed; }

bool CDetectorEvent::IsFailed() const { return m_event == nullptr || m_failed; }

// Plain form (level and text only), as the host expects for event warnings.
template <class... Args>
void CDetectorEvent::logWarning(const char* pattern, const Args&... args) const {
    if (!EventRaising::LogEnabled(m_logger, LOG_WARNING)) return;
    const std::string text = EventRaising::Format(pattern, args...);
    try {
        m_logger->Log(LOG_WARNING, text.c_str());
    } catch (const std::exception&) {
        std::abort();
    }
}

// Kept once the host gives one; a null answer is asked again next time.
Analytics::IEventArgsAdjuster* CDetectorEvent::argsAdjuster() {
    if (m_adjuster == nullptr) {
        m_adjuster = m_event->GetArgsAdjuster();
        if (m_adjuster == nullptr) logWarning("CDetectorEvent: Cannot get event args adjuster");
    }
    return m_adjuster;
}

void CDetectorEvent::SetValue(const char* name, bool value) {
    if (!IsValid()) return;
    auto* adjuster = argsAdjuster();
    if (adjuster == nullptr) return;
    if (adjuster->SetValue(name, static_cast<bool_t>(value)) != ENotError) {
        m_failed = true;
        logWarning("CDetectorEvent: Cannot set value %1%=%2%", name, value ? 1 : 0);
    }
}

void CDetectorEvent::SetValue(const char* name, int value) {
    if (!IsValid()) return;
    auto* adjuster = argsAdjuster();
    if (adjuster == nullptr) return;
    if (adjuster->SetValue(name, static_cast<int32_t>(value)) != ENotError) {
        m_failed = true;
        logWarning("CDetectorEvent: Cannot set value %1%=%2%", name, value);
    }
}

void CDetectorEvent::SetValue(const char* name, double value) {
    if (!IsValid()) return;
    auto* adjuster = argsAdjuster();
    if (adjuster == nullptr) return;
    if (adjuster->SetValue(name, static_cast<double_t>(value)) != ENotError) {
        m_failed = true;
        logWarning("CDetectorEvent: Cannot set value %1%=%2%", name, value);
    }
}

void CDetectorEvent::SetValue(const char* name, const char* value) {
    if (!IsValid()) return;
    auto* adjuster = argsAdjuster();
    if (adjuster == nullptr) return;
    if (adjuster->SetValue(name, value) != ENotError) {
        m_failed = true;
        logWarning("CDetectorEvent: Cannot set value %1%=%2%", name, value != nullptr ? value : "");
    }
}

void CDetectorEvent::SetRectangleArray(const char* name, IRectangleEnumerator* rectangles) {
    if (!IsValid()) return;
    auto* adjuster = argsAdjuster();
    if (adjuster == nullptr) return;
    if (adjuster->SetRectangleArray(name, rectangles) != ENotError) {
        m_failed = true;
        logWarning("CDetectorEvent: Cannot set rectangle array '%1%'", name);
    }
}

void CDetectorEvent::SetMask(const char* name, IMask* mask) {
    if (!IsValid()) return;
    auto* adjuster = argsAdjuster();
    if (adjuster == nullptr) return;
    if (adjuster->SetMask(name, mask) != ENotError) {
        m_failed = true;
        logWarning("CDetectorEvent: Cannot set mask '%1%'", name);
    }
}

void CDetectorEvent::SetPolylineArray(const char* name, IPolyline* polylines) {
    if (!IsValid()) return;
    auto* adjuster = argsAdjuster();
    if (adjuster == nullptr) return;
    if (adjuster->SetPolylineArray(name, polylines) != ENotError) {
        m_failed = true;
        logWarning("CDetectorEvent: Cannot set polyline array '%1%'", name);
    }
}

void CDetectorEvent::SetMultimediaBuffer(const char* name, MFF::IMultimediaBuffer** buffer) {
    if (!IsValid()) return;
    auto* adjuster = argsAdjuster();
    if (adjuster == nullptr) return;
    // The host owns the buffer from this call on, whatever it answers.
    MFF::IMultimediaBuffer* taken = std::exchange(*buffer, nullptr);
    if (adjuster->SetMultimediaBuffer(name, taken) != ENotError) {
        m_failed = true;
        logWarning("CDetectorEvent: Cannot set multimedia buffer '%1%'", name);
    }
}

void CDetectorEvent::SetValue(std::uint64_t value) {
    if (!IsValid()) return;
    auto* adjuster = argsAdjuster();
    if (adjuster == nullptr) return;
    if (adjuster->SetValue(static_cast<uint64_t>(value)) != ENotError) {
        m_failed = true;
        logWarning("CDetectorEvent: Cannot set value %1%", value);
    }
}

// The event is forgotten before the callback runs, so the callback sees an
// empty event. A host Commit or Cancel that throws still ends the event for
// us: the cancel callback runs (the host may not have taken it), then the
// exception goes on to the caller.
void CDetectorEvent::release(bool commit) {
    Analytics::IDetectorEvent* event = std::exchange(m_event, nullptr);
    m_adjuster = nullptr;
    try {
        if (commit) {
            event->Commit();
        } else {
            event->Cancel();
        }
    } catch (...) {
        if (m_onCancel) m_onCancel();
        throw;
    }
    if (commit) {
        if (m_onCommit) m_onCommit();
    } else {
        if (m_onCancel) m_onCancel();
    }
}

bool CDetectorEvent::Commit() {
    if (m_event == nullptr) return false;
    const bool commit = !m_failed;
    release(commit);
    return commit;
}

void CDetectorEvent::Cancel() {
    if (m_event == nullptr) return;
    release(false);
}

}  // namespace ZEL8::Framework

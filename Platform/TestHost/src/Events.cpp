/*
 * Records what a plug-in does with detector events. Each Event is a thin handle holding only the
 * factory and its index, and every call on it goes back to the factory. Under one mutex, the
 * factory keeps an EventRecord per index with the event's values, state and Commit/Cancel call
 * counts. Tests arrange refusals, result codes and thrown std::bad_alloc by count or by name, then
 * read records back by commit order, name or state. Buffers passed to events are remembered with
 * their live serial. The factory's destructor destroys those that are still alive.
 */
#include "TestHost/Events.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "TestHost/Blobs.h"
#include "TestHost/Targets.h"

namespace TestHost {

namespace {
using namespace ZEL8;
using namespace ZEL8::Analytics;

const ContractEntry<Event> kEventContracts[] = {
    Contract<Event, IContract, IDetectorEvent>(),
    Contract<Event, IDetectorEvent>(),
    Contract<Event, IEventArgsAdjuster>(),
};
const ContractEntry<EventFactory> kFactoryContracts[] = {
    Contract<EventFactory, IContract>(),
    Contract<EventFactory, IDetectorEventFactory>(),
};

// Setters also pass a null operation to AddValue when a pointer argument is null, so the null is
// logged even though the name is stored as empty.
std::string Name(const char* name) { return name ? name : ""; }

// Counts one call down; true on the call that is to throw.
bool CountDown(int& remaining) { return remaining > 0 && --remaining == 0; }
}  // namespace

const ContractTable<Event> Event::Contracts{kEventContracts};
const ContractTable<EventFactory> EventFactory::Contracts{kFactoryContracts};

const char* ToString(EventKind kind) {
    switch (kind) {
        case EventKind::Single: return "single";
        case EventKind::Begin: return "begin";
        case EventKind::End: return "end";
        case EventKind::TargetList: return "target-list";
        case EventKind::Unknown: break;
    }
    return "unknown";
}

const char* ToString(EventState state) {
    switch (state) {
        case EventState::Open: return "open";
        case EventState::Committed: return "committed";
        case EventState::Cancelled: return "cancelled";
    }
    return "?";
}

const char* ToString(ValueKind kind) {
    switch (kind) {
        case ValueKind::Bool: return "bool";
        case ValueKind::Int: return "int32";
        case ValueKind::Double: return "double";
        case ValueKind::String: return "text";
        case ValueKind::Rectangles: return "rectangle array";
        case ValueKind::Mask: return "mask";
        case ValueKind::Polylines: return "polyline array";
        case ValueKind::Buffer: return "multimedia buffer";
        case ValueKind::Uint64: return "uint64";
    }
    return "?";
}

// ---- EventRecord

const EventValue* EventRecord::Find(const std::string& valueName) const {
    // Searches newest first, so a value set twice reads as its last accepted setting. Refused
    // values and the unnamed uint64 value are skipped.
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        if (it->accepted && it->kind != ValueKind::Uint64 && it->name == valueName) return &*it;
    }
    return nullptr;
}

// Keeps set order and repeats.
std::vector<std::string> EventRecord::Names() const {
    std::vector<std::string> names;
    for (const auto& v : values) {
        if (v.accepted && v.kind != ValueKind::Uint64) names.push_back(v.name);
    }
    return names;
}

// A value of another kind throws instead of being converted.
const EventValue& EventRecord::Get(const std::string& valueName, ValueKind kind) const {
    const EventValue* v = Find(valueName);
    if (v == nullptr) throw std::out_of_range("event '" + name + "' has no value '" + valueName + "'");
    if (v->kind != kind) {
        throw std::out_of_range("event '" + name + "' value '" + valueName + "' is " + ToString(v->kind) +
                                ", not " + ToString(kind));
    }
    return *v;
}

int32_t EventRecord::Int(const std::string& n) const { return Get(n, ValueKind::Int).intValue; }
bool_t EventRecord::Bool(const std::string& n) const { return Get(n, ValueKind::Bool).boolValue; }
double_t EventRecord::Double(const std::string& n) const { return Get(n, ValueKind::Double).doubleValue; }
std::string EventRecord::String(const std::string& n) const { return Get(n, ValueKind::String).text; }
std::vector<RectangleF> EventRecord::Rectangles(const std::string& n) const {
    return Get(n, ValueKind::Rectangles).rectangles;
}
MaskValue EventRecord::Mask(const std::string& n) const { return Get(n, ValueKind::Mask).mask; }
PolylineValue EventRecord::Polyline(const std::string& n) const { return Get(n, ValueKind::Polylines).polyline; }
MFF::IMultimediaBuffer* EventRecord::Buffer(const std::string& n) const { return Get(n, ValueKind::Buffer).buffer; }

// A buffer of another type gives null; a missing value still throws from Get.
TargetList* EventRecord::TargetListValue(const std::string& n) const { return dynamic_cast<TargetList*>(Buffer(n)); }
Blob* EventRecord::BlobValue(const std::string& n) const { return dynamic_cast<Blob*>(Buffer(n)); }

// Newest accepted unnamed value wins, as in Find.
uint64_t EventRecord::Uint64() const {
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        if (it->accepted && it->kind == ValueKind::Uint64) return it->uint64Value;
    }
    throw std::out_of_range("event '" + name + "' has no unnamed value");
}

// ---- Event

result_t Event::Commit() { return m_factory->Finish(m_index, EventState::Committed); }
result_t Event::Cancel() { return m_factory->Finish(m_index, EventState::Cancelled); }
// The event serves as its own adjuster when the factory allows one.
Event* Event::GetArgsAdjuster() { return m_factory->ArgsAdjuster(m_index, this) ? this : nullptr; }

result_t Event::SetValue(const char* name, bool_t value) {
    EventValue v;
    v.name = Name(name);
    v.kind = ValueKind::Bool;
    v.boolValue = value;
    // A null name turns into a null operation, which makes AddValue log it and answer
    // EInvalidParams.
    return m_factory->AddValue(m_index, std::move(v), name ? "SetValue(bool)" : nullptr);
}

result_t Event::SetValue(const char* name, int32_t value) {
    EventValue v;
    v.name = Name(name);
    v.kind = ValueKind::Int;
    v.intValue = value;
    return m_factory->AddValue(m_index, std::move(v), name ? "SetValue(int32)" : nullptr);
}

result_t Event::SetValue(const char* name, double_t value) {
    EventValue v;
    v.name = Name(name);
    v.kind = ValueKind::Double;
    v.doubleValue = value;
    return m_factory->AddValue(m_index, std::move(v), name ? "SetValue(double)" : nullptr);
}

result_t Event::SetValue(const char* name, const char* value) {
    EventValue v;
    v.name = Name(name);
    v.kind = ValueKind::String;
    v.text = value ? value : "";
    // Text needs both a name and a value to count as a valid call.
    return m_factory->AddValue(m_index, std::move(v), name && value ? "SetValue(text)" : nullptr);
}

result_t Event::SetRectangleArray(const char* name, IRectangleEnumerator* rectangles) {
    EventValue v;
    v.name = Name(name);
    v.kind = ValueKind::Rectangles;
    // Copied during the call: the caller keeps the enumerator.
    if (rectangles) {
        // Reset first so the copy starts at the first rectangle even if the caller already walked
        // the enumerator. A null Current ends the copy early.
        rectangles->Reset();
        while (rectangles->MoveNext()) {
            IRectangle* r = rectangles->Current();
            if (r == nullptr) break;
            v.rectangles.push_back(r->GetRectangle());
        }
    }
    return m_factory->AddValue(m_index, std::move(v), name && rectangles ? "SetRectangleArray" : nullptr);
}

result_t Event::SetMask(const char* name, IMask* mask) {
    EventValue v;
    v.name = Name(name);
    v.kind = ValueKind::Mask;
    if (mask) {
        v.mask.size = mask->GetSize();
        const uint8_t* data = mask->GetData();
        if (data && v.mask.size.width > 0 && v.mask.size.height > 0) {
            // Casting to size_t before multiplying keeps large sizes from overflowing int: 100000
            // by 100000 is 10^10 bytes. A null data pointer or a non-positive side leaves the data
            // empty but keeps the size.
            v.mask.data.assign(data, data + static_cast<std::size_t>(v.mask.size.width) * v.mask.size.height);
        }
    }
    return m_factory->AddValue(m_index, std::move(v), name && mask ? "SetMask" : nullptr);
}

result_t Event::SetPolylineArray(const char* name, IPolyline* polylines) {
    EventValue v;
    v.name = Name(name);
    v.kind = ValueKind::Polylines;
    if (polylines) {
        v.polyline.type = polylines->GetType();
        v.polyline.closed = polylines->IsClosed();
        // Reset first, as for rectangles, so every point is copied from the start.
        polylines->Reset();
        while (polylines->MoveNext()) v.polyline.points.push_back(polylines->Current());
    }
    return m_factory->AddValue(m_index, std::move(v), name && polylines ? "SetPolylineArray" : nullptr);
}

result_t Event::SetMultimediaBuffer(const char* name, MFF::IMultimediaBuffer* buffer) {
    EventValue v;
    v.name = Name(name);
    v.kind = ValueKind::Buffer;
    v.buffer = buffer;
    return m_factory->AddValue(m_index, std::move(v), name && buffer ? "SetMultimediaBuffer" : nullptr);
}

result_t Event::SetValue(uint64_t value) {
    EventValue v;
    v.kind = ValueKind::Uint64;
    v.uint64Value = value;
    // Always passes an operation, so the unnamed value never takes the null-argument path. Its
    // name stays empty.
    return m_factory->AddValue(m_index, std::move(v), "SetValue(uint64)");
}

// ---- EventFactory

EventFactory::EventFactory(Statistics::ISink* sink, ProblemLogPtr problems)
    : m_sink(sink), m_problems(problems ? std::move(problems) : std::make_shared<ProblemLog>()) {}

EventFactory::~EventFactory() {
    // The host owns every buffer an event took over.
    for (const auto& [buffer, serial] : m_buffers) {
        // Destroys a buffer only if it is still registered under the serial seen when it was
        // passed. A buffer already gone, or a new one at the same address, is left alone.
        if (LiveBuffers::SerialOf(buffer) == serial) buffer->Destroy();
    }
}

const void* EventFactory::QueryConstContract(const char* name) const {
    // The sink is read under the lock because SetSink can change it from another thread. Every
    // other name goes to the contract table.
    if (name != nullptr && std::strcmp(name, Statistics::ISink::ContractName) == 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sink;
    }
    return Contracts.Find(*this, name);
}

void* EventFactory::QueryContract(const char* name) { return const_cast<void*>(QueryConstContract(name)); }

Event* EventFactory::CreateEvent(IDetector* source, const char* name, timestamp_t timestamp,
                                          EDetectorEventType type) {
    EventKind kind = EventKind::Unknown;
    // Types other than the three known ones stay Unknown. Make logs them but still creates the
    // event.
    switch (type) {
        case EBeginEvent: kind = EventKind::Begin; break;
        case EEndEvent: kind = EventKind::End; break;
        case ESingleEvent: kind = EventKind::Single; break;
    }
    return Make(source, name, timestamp, kind, type);
}

Event* EventFactory::CreateTargetListEvent(IDetector* source, const char* name, timestamp_t timestamp) {
    // Target-list events carry type 0.
    return Make(source, name, timestamp, EventKind::TargetList, 0);
}

Event* EventFactory::Make(IDetector* source, const char* name, timestamp_t timestamp, EventKind kind,
                                   int32_t type) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null name is refused before anything else, so it neither spends the throw countdown nor
    // counts as a refusal.
    if (name == nullptr) {
        m_problems->Add("event requested without a name");
        return nullptr;
    }
    if (kind == EventKind::Unknown) m_problems->Add("event '" + std::string(name) + "' of unknown type " + std::to_string(type));
    if (CountDown(m_throwOnEvent)) throw std::bad_alloc();
    // The NoEventForNext countdown is spent even when the name is also refused. Each refusal is
    // counted.
    if (m_noEventNext > 0 || m_noEventNames.count(name) != 0) {
        if (m_noEventNext > 0) --m_noEventNext;
        ++m_refusals;
        return nullptr;
    }
    // The index comes from the handle count, not the record count. Clear drops records but keeps
    // handles, so indices stay unique and a handle always maps to its own record or to none.
    const std::size_t index = m_events.size();
    EventRecord record;
    record.index = index;
    record.source = source;
    record.name = name;
    record.time = timestamp;
    record.kind = kind;
    record.type = type;
    m_records.emplace(index, std::move(record));
    m_events.push_back(std::make_unique<Event>(this, index));
    return m_events.back().get();
}

EventRecord* EventFactory::Open(std::size_t index, const char* operation) {
    auto it = m_records.find(index);
    // A record removed by Clear gives null without logging. A finished event gives null and logs
    // the late call.
    if (it == m_records.end()) return nullptr;  // forgotten by Clear
    if (it->second.state != EventState::Open) {
        m_problems->Add("event '" + it->second.name + "': " + operation + " after " + ToString(it->second.state));
        return nullptr;
    }
    return &it->second;
}

// Steps run in a fixed order: remember the buffer, check for a throw, check for a null argument,
// then check the state and pick the answer. The buffer is therefore kept even when the call then
// throws, is refused or hits a closed event. A refused value is still stored, marked not accepted,
// so the record shows the attempt.
result_t EventFactory::AddValue(std::size_t index, EventValue value, const char* operation) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The host owns a passed buffer whatever it answers.
    if (value.kind == ValueKind::Buffer && value.buffer) {
        const std::uint64_t serial = LiveBuffers::SerialOf(value.buffer);
        // Serial 0 means the buffer is not a registered host buffer. It is not tracked, so the
        // destructor never destroys it.
        if (serial != 0) m_buffers.emplace_back(value.buffer, serial);
    }
    if (value.kind != ValueKind::Uint64) {
        auto throwing = m_throwOnValue.find(value.name);
        if (throwing != m_throwOnValue.end() && CountDown(throwing->second)) {
            // The entry is erased after throwing, so later values of that name are stored
            // normally.
            m_throwOnValue.erase(throwing);
            throw std::bad_alloc();
        }
    }
    if (operation == nullptr) {
        auto it = m_records.find(index);
        m_problems->Add("event '" + (it == m_records.end() ? std::string() : it->second.name) + "': " +
                        ToString(value.kind) + " setter called with a null argument");
        return EInvalidParams;
    }
    EventRecord* record = Open(index, operation);
    result_t answer = ENotError;
    if (value.kind == ValueKind::Uint64) {
        answer = m_refuseUnnamed;
    } else {
        auto refused = m_refusedValues.find(value.name);
        if (refused != m_refusedValues.end()) answer = refused->second;
    }
    // On a finished or cleared event nothing is stored. The answer is the configured refusal code
    // if one applies, else EInvalidOperation.
    if (record == nullptr) return answer != ENotError ? answer : result_t{EInvalidOperation};
    value.accepted = answer == ENotError;
    record->values.push_back(std::move(value));
    return answer;
}

result_t EventFactory::Finish(std::size_t index, EventState state) {
    std::function<void(const EventRecord&)> listener;
    EventRecord committed;
    result_t answer = ENotError;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_records.find(index);
        if (it != m_records.end()) {
            (state == EventState::Committed ? it->second.commitCalls : it->second.cancelCalls)++;
        }
        if (state == EventState::Committed && CountDown(m_throwOnCommit)) throw std::bad_alloc();
        EventRecord* record = Open(index, state == EventState::Committed ? "Commit" : "Cancel");
        if (record == nullptr) return EInvalidOperation;
        record->state = state;
        // Cancel answers success and never reaches the commit order or the listener.
        if (state != EventState::Committed) return ENotError;
        m_commitOrder.push_back(index);
        // Any configured commit result is answered, but the event is committed either way.
        answer = m_commitResult;
        if (!m_listener) return answer;
        listener = m_listener;
        committed = *record;
    }
    // Runs outside the lock on a copy of the record, so the listener can call back into the
    // factory without deadlocking.
    listener(committed);
    return answer;
}

IEventArgsAdjuster* EventFactory::ArgsAdjuster(std::size_t index, Event* event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    EventRecord* record = Open(index, "GetArgsAdjuster");
    if (record == nullptr) return nullptr;
    // Even when refused, the open-state check has already run, so a call on a finished event is
    // still logged.
    if (m_noArgsAdjuster || m_noArgsAdjusterNames.count(record->name) != 0) return nullptr;
    return event;
}

void EventFactory::SetSink(Statistics::ISink* sink) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = sink;
}

void EventFactory::SetCommitListener(std::function<void(const EventRecord&)> listener) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listener = std::move(listener);
}

void EventFactory::NoEventForNext(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_noEventNext = count;
}

void EventFactory::NoEventFor(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_noEventNames.insert(name);
}

void EventFactory::AllowEvent(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_noEventNames.erase(name);
}

void EventFactory::RefuseValue(const std::string& name, result_t code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Passing ENotError removes the refusal.
    if (code == ENotError) {
        m_refusedValues.erase(name);
    } else {
        m_refusedValues[name] = code;
    }
}

void EventFactory::RefuseUnnamedValue(result_t code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuseUnnamed = code;
}

void EventFactory::NoArgsAdjuster(bool none) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_noArgsAdjuster = none;
}

void EventFactory::NoArgsAdjusterFor(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_noArgsAdjusterNames.insert(name);
}

void EventFactory::SetCommitResult(result_t code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commitResult = code;
}

void EventFactory::ThrowOnEvent(int nth) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_throwOnEvent = nth;
}

void EventFactory::ThrowOnValue(const std::string& name, int nth) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each name has its own countdown, which AddValue erases once it fires.
    m_throwOnValue[name] = nth;
}

void EventFactory::ThrowOnCommit(int nth) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_throwOnCommit = nth;
}

std::vector<EventRecord> EventFactory::All() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<EventRecord> all;
    for (const auto& r : m_records) all.push_back(r.second);
    return all;
}

std::vector<EventRecord> EventFactory::Committed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<EventRecord> all;
    // Follows commit order, skipping indices whose records are gone.
    for (std::size_t index : m_commitOrder) {
        auto it = m_records.find(index);
        if (it != m_records.end()) all.push_back(it->second);
    }
    return all;
}

std::vector<EventRecord> EventFactory::Committed(const std::string& name) const {
    std::vector<EventRecord> found;
    // Filters a copy outside the lock.
    for (auto& r : Committed()) {
        if (r.name == name) found.push_back(std::move(r));
    }
    return found;
}

std::vector<EventRecord> EventFactory::Cancelled() const {
    std::vector<EventRecord> found;
    for (auto& r : All()) {
        if (r.Cancelled()) found.push_back(std::move(r));
    }
    return found;
}

std::vector<EventRecord> EventFactory::ByName(const std::string& name) const {
    std::vector<EventRecord> found;
    for (auto& r : All()) {
        if (r.name == name) found.push_back(std::move(r));
    }
    return found;
}

std::vector<std::string> EventFactory::CommittedNames() const {
    std::vector<std::string> names;
    for (const auto& r : Committed()) names.push_back(r.name);
    return names;
}

std::size_t EventFactory::Refusals() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refusals;
}

std::size_t EventFactory::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records.size();
}

bool EventFactory::Took(const MFF::IMultimediaBuffer* buffer) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& taken : m_buffers) {
        // Compares addresses only, whether or not the buffer still lives.
        if (taken.first == buffer) return true;
    }
    return false;
}

void EventFactory::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Open events keep their records so they can still be filled and finished.
    for (auto it = m_records.begin(); it != m_records.end();) {
        it = it->second.state == EventState::Open ? std::next(it) : m_records.erase(it);
    }
    // Commit order and the refusal count reset. Taken buffers and every configured refusal or
    // throw stay, and new indices continue after the old ones.
    m_commitOrder.clear();
    m_refusals = 0;
}

}  // namespace TestHost

// Host detector events: the event factory records every event the plug-in
// creates, every value it sets and whether it was committed or cancelled.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TestHost/Common.h"
#include "ZEL8/ZEL8.h"

namespace TestHost {

class Blob;
class TargetList;

enum class EventKind { Single, Begin, End, TargetList, Unknown };
enum class EventState { Open, Committed, Cancelled };
enum class ValueKind { Bool, Int, Double, String, Rectangles, Mask, Polylines, Buffer, Uint64 };

const char* ToString(EventKind kind);
const char* ToString(EventState state);
const char* ToString(ValueKind kind);

struct MaskValue {
    ZEL8::Size size;
    std::vector<ZEL8::uint8_t> data;  // width x height bytes, empty when the mask had no data
};

struct PolylineValue {
    ZEL8::int32_t type = 0;
    bool closed = false;
    std::vector<ZEL8::PointF> points;
};

// One setter call on an event's args adjuster. Values are copied during the
// call, as the host does; a buffer is taken over whatever the answer.
struct EventValue {
    std::string name;  // empty for the unnamed uint64 value
    ValueKind kind = ValueKind::Int;
    bool accepted = true;  // false: the host answered nonzero
    ZEL8::bool_t boolValue = false;
    ZEL8::int32_t intValue = 0;
    ZEL8::double_t doubleValue = 0.0;
    std::string text;
    std::vector<ZEL8::RectangleF> rectangles;
    MaskValue mask;
    PolylineValue polyline;
    ZEL8::MFF::IMultimediaBuffer* buffer = nullptr;
    ZEL8::uint64_t uint64Value = 0;
};

// What the host knows of one event. Copies stay valid; buffers stay readable
// while the event factory lives.
struct EventRecord {
    std::size_t index = 0;  // creation order across the factory
    ZEL8::Analytics::IDetector* source = nullptr;
    std::string name;
    ZEL8::timestamp_t time = 0;
    EventKind kind = EventKind::Single;
    ZEL8::int32_t type = 0;  // the EDetectorEventType passed (0 for target-list events)
    EventState state = EventState::Open;
    std::vector<EventValue> values;  // every setter call in order, refused ones included
    int commitCalls = 0;
    int cancelCalls = 0;

    bool Committed() const { return state == EventState::Committed; }
    bool Cancelled() const { return state == EventState::Cancelled; }
    // The last accepted value named `name`, or null.
    const EventValue* Find(const std::string& name) const;
    bool Has(const std::string& name) const { return Find(name) != nullptr; }
    // Names of the accepted values, in the order they were set.
    std::vector<std::string> Names() const;
    // Typed reads of the last accepted value; throw std::out_of_range when
    // missing or of another kind.
    ZEL8::int32_t Int(const std::string& name) const;
    ZEL8::bool_t Bool(const std::string& name) const;
    ZEL8::double_t Double(const std::string& name) const;
    std::string String(const std::string& name) const;
    std::vector<ZEL8::RectangleF> Rectangles(const std::string& name) const;
    MaskValue Mask(const std::string& name) const;
    PolylineValue Polyline(const std::string& name) const;
    ZEL8::MFF::IMultimediaBuffer* Buffer(const std::string& name) const;
    // The buffer as one of the test host's own objects, or null when it is another kind.
    TargetList* TargetListValue(const std::string& name = "TargetList") const;
    Blob* BlobValue(const std::string& name) const;
    // The last unnamed uint64 value; throws when none.
    ZEL8::uint64_t Uint64() const;

private:
    const EventValue& Get(const std::string& name, ValueKind kind) const;
};

class EventFactory;

// One host event; it is also its own args adjuster. Kept by the factory
// after Commit/Cancel so late calls are recorded as problems, not crashes.
class Event : public ZEL8::Analytics::IDetectorEvent, public ZEL8::Analytics::IEventArgsAdjuster {
public:
    Event(EventFactory* factory, std::size_t index) : m_factory(factory), m_index(index) {}
    ZEL8_CONTRACT_TABLE(Event)

    // IDetectorEvent
    ZEL8::result_t Commit() override;
    ZEL8::result_t Cancel() override;
    Event* GetArgsAdjuster() override;
    // IEventArgsAdjuster
    ZEL8::result_t SetValue(const char* name, ZEL8::bool_t value) override;
    ZEL8::result_t SetValue(const char* name, ZEL8::int32_t value) override;
    ZEL8::result_t SetValue(const char* name, ZEL8::double_t value) override;
    ZEL8::result_t SetValue(const char* name, const char* value) override;
    ZEL8::result_t SetRectangleArray(const char* name, ZEL8::IRectangleEnumerator* rectangles) override;
    ZEL8::result_t SetMask(const char* name, ZEL8::IMask* mask) override;
    ZEL8::result_t SetPolylineArray(const char* name, ZEL8::IPolyline* polylines) override;
    ZEL8::result_t SetMultimediaBuffer(const char* name, ZEL8::MFF::IMultimediaBuffer* buffer) override;
    ZEL8::result_t SetValue(ZEL8::uint64_t value) override;

private:
    EventFactory* const m_factory;  // owns this event
    const std::size_t m_index;
};

// The host's detector event factory. Answers the Statistics::ISink contract
// with the sink it was given (or null). Thread-safe: events may be created
// and filled on the detector's thread while a test reads the records.
class EventFactory : public ZEL8::Analytics::IDetectorEventFactory {
public:
    explicit EventFactory(ZEL8::Statistics::ISink* sink = nullptr, ProblemLogPtr problems = nullptr);
    // Destroys every test-host buffer the events took over that is still
    // alive, as the host would; other buffers are left to their makers.
    ~EventFactory() override;
    EventFactory(const EventFactory&) = delete;
    EventFactory& operator=(const EventFactory&) = delete;

    static const ZEL8::ContractTable<EventFactory> Contracts;
    const void* QueryConstContract(const char* name) const override;
    void* QueryContract(const char* name) override;

    Event* CreateEvent(ZEL8::Analytics::IDetector* source, const char* name, ZEL8::timestamp_t timestamp,
                       ZEL8::Analytics::EDetectorEventType type) override;
    Event* CreateTargetListEvent(ZEL8::Analytics::IDetector* source, const char* name,
                                 ZEL8::timestamp_t timestamp) override;

    // ---- Behaviour on demand
    void SetSink(ZEL8::Statistics::ISink* sink);
    // Called with each event as it is committed, on the committing thread,
    // outside the factory's lock (the demo runner prints events this way).
    void SetCommitListener(std::function<void(const EventRecord&)> listener);
    // The next `count` event requests answer null.
    void NoEventForNext(int count);
    // Requests for events named `name` answer null until AllowEvent(name).
    void NoEventFor(const std::string& name);
    void AllowEvent(const std::string& name);
    // Setters of value `name` (any kind) answer `code` (0 accepts again).
    void RefuseValue(const std::string& name, ZEL8::result_t code = ZEL8::EInvalidParams);
    // The unnamed uint64 setter answers `code` (0 accepts again).
    void RefuseUnnamedValue(ZEL8::result_t code = ZEL8::EInvalidParams);
    // GetArgsAdjuster answers null for every event, or for events named `name`.
    void NoArgsAdjuster(bool none = true);
    void NoArgsAdjusterFor(const std::string& name);
    // Commit answers `code` (the event is still recorded as committed).
    void SetCommitResult(ZEL8::result_t code);
    // A host under memory pressure: the `nth` next event request, the `nth`
    // next setter call of value `name`, or the `nth` next Commit throws
    // std::bad_alloc, once. Nothing is recorded for a request that threw; a
    // value or Commit that threw leaves its event open.
    void ThrowOnEvent(int nth = 1);
    void ThrowOnValue(const std::string& name, int nth = 1);
    void ThrowOnCommit(int nth = 1);

    // ---- What the host saw
    std::vector<EventRecord> All() const;
    std::vector<EventRecord> Committed() const;
    std::vector<EventRecord> Committed(const std::string& name) const;
    std::vector<EventRecord> Cancelled() const;
    // Every event with that name, whatever its state.
    std::vector<EventRecord> ByName(const std::string& name) const;
    // Names of the committed events in commit order.
    std::vector<std::string> CommittedNames() const;
    // Requests answered null (by NoEventFor/NoEventForNext).
    std::size_t Refusals() const;
    std::size_t Size() const;
    // Whether an event took `buffer` over (refused or not).
    bool Took(const ZEL8::MFF::IMultimediaBuffer* buffer) const;
    // Forgets the records; buffers stay until the factory goes.
    void Clear();

private:
    friend class Event;
    Event* Make(ZEL8::Analytics::IDetector* source, const char* name,
                                          ZEL8::timestamp_t timestamp, EventKind kind, ZEL8::int32_t type);
    // Records one setter call; answers the configured result.
    ZEL8::result_t AddValue(std::size_t index, EventValue value, const char* operation);
    ZEL8::result_t Finish(std::size_t index, EventState state);
    ZEL8::Analytics::IEventArgsAdjuster* ArgsAdjuster(std::size_t index, Event* event);
    // Null and a problem when the event is no longer open.
    EventRecord* Open(std::size_t index, const char* operation);

    mutable std::mutex m_mutex;
    ZEL8::Statistics::ISink* m_sink;  // not owned; guarded by m_mutex
    ProblemLogPtr m_problems;
    std::deque<std::unique_ptr<Event>> m_events;            // guarded by m_mutex
    std::map<std::size_t, EventRecord> m_records;           // by index; guarded by m_mutex
    std::vector<std::size_t> m_commitOrder;                 // guarded by m_mutex
    // Test-host buffers taken over, with their LiveBuffers serial; guarded by m_mutex.
    std::vector<std::pair<ZEL8::MFF::IMultimediaBuffer*, std::uint64_t>> m_buffers;
    int m_noEventNext = 0;                                  // guarded by m_mutex
    std::set<std::string> m_noEventNames;                   // guarded by m_mutex
    std::map<std::string, ZEL8::result_t> m_refusedValues;  // guarded by m_mutex
    ZEL8::result_t m_refuseUnnamed = 0;                     // guarded by m_mutex
    bool m_noArgsAdjuster = false;                          // guarded by m_mutex
    std::set<std::string> m_noArgsAdjusterNames;            // guarded by m_mutex
    ZEL8::result_t m_commitResult = 0;                      // guarded by m_mutex
    int m_throwOnEvent = 0;                                 // guarded by m_mutex
    std::map<std::string, int> m_throwOnValue;              // guarded by m_mutex
    int m_throwOnCommit = 0;                                // guarded by m_mutex
    std::size_t m_refusals = 0;                             // guarded by m_mutex
    std::function<void(const EventRecord&)> m_listener;     // guarded by m_mutex
};

}  // namespace TestHost

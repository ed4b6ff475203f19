// Host target lists: targets with named values, lists and their factory.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "TestHost/Common.h"
#include "ZEL8/ZEL8.h"

namespace TestHost {

using TargetValue = std::variant<ZEL8::bool_t, ZEL8::int32_t, ZEL8::double_t, std::string>;

// One target of a list. The plug-in writes it through ITargetAdjuster and its
// ISyncAdjuster view; a test builds it with the With... calls and reads it
// back. Values are typed: reading a value as another type gives
// EInvalidPropertyType, as the host does. Targets and lists are not
// thread-safe: one thread at a time builds or reads them.
class Target : public ZEL8::Analytics::ITargetAdjuster {
public:
    explicit Target(ZEL8::uint32_t id) : m_id(id) {}
    ZEL8_CONTRACT_TABLE(Target)

    // IPropertiesGetter
    ZEL8::result_t GetValue(const char* name, char* value, ZEL8::uint32_t* size) const override;
    ZEL8::result_t GetValue(const char* name, ZEL8::int32_t* value) const override;
    ZEL8::result_t GetValue(const char* name, ZEL8::bool_t* value) const override;
    ZEL8::result_t GetValue(const char* name, ZEL8::double_t* value) const override;
    // ITarget
    ZEL8::uint32_t GetId() const override { return m_id; }
    ZEL8::result_t GetStatus(ZEL8::int32_t* status) const override;
    ZEL8::result_t GetGeometry(ZEL8::RectangleF* geometry) const override;
    // ITargetAdjuster
    ZEL8::result_t SetStatus(ZEL8::int32_t status) override;
    ZEL8::result_t SetGeometry(const ZEL8::RectangleF* geometry) override;
    // ISyncAdjuster
    ZEL8::result_t SetValue(const char* name, ZEL8::bool_t value) override;
    ZEL8::result_t SetValue(const char* name, ZEL8::int32_t value) override;
    ZEL8::result_t SetValue(const char* name, ZEL8::double_t value) override;
    ZEL8::result_t SetValue(const char* name, const char* value) override;

    // Building by hand.
    Target& WithStatus(ZEL8::int32_t status);
    Target& WithGeometry(const ZEL8::RectangleF& geometry);
    Target& With(const std::string& name, ZEL8::int32_t value);
    Target& With(const std::string& name, ZEL8::bool_t value);
    Target& With(const std::string& name, ZEL8::double_t value);
    Target& With(const std::string& name, const std::string& value);
    Target& With(const std::string& name, const char* value) { return With(name, std::string(value)); }

    // Failures on demand (0 clears).
    Target& FailGetStatus(ZEL8::result_t code);
    Target& FailGetGeometry(ZEL8::result_t code);
    Target& FailGetValue(const std::string& name, ZEL8::result_t code);
    // SetValue of `name` answers `code` and stores nothing (0 clears).
    Target& RefuseSetValue(const std::string& name, ZEL8::result_t code = ZEL8::ENoSuchProperty);

    // Reading back.
    ZEL8::uint32_t Id() const { return m_id; }
    ZEL8::int32_t Status() const { return m_status; }
    ZEL8::RectangleF Geometry() const { return m_geometry; }
    bool StatusSet() const { return m_statusSet; }
    bool GeometrySet() const { return m_geometrySet; }
    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    // Throw std::out_of_range when missing or of another type.
    ZEL8::int32_t Int(const std::string& name) const;
    ZEL8::bool_t Bool(const std::string& name) const;
    ZEL8::double_t Double(const std::string& name) const;
    std::string String(const std::string& name) const;
    const std::map<std::string, TargetValue>& Values() const { return m_values; }
    // Names in the order SetValue/With stored them (repeats included).
    const std::vector<std::string>& SetOrder() const { return m_setOrder; }

private:
    template <class T>
    ZEL8::result_t Read(const char* name, T* value) const;
    template <class T>
    T Get(const std::string& name, const char* type) const;
    ZEL8::result_t Store(const char* name, TargetValue value);

    const ZEL8::uint32_t m_id;
    ZEL8::int32_t m_status = 0;
    ZEL8::RectangleF m_geometry;
    bool m_statusSet = false;
    bool m_geometrySet = false;
    std::map<std::string, TargetValue> m_values;
    std::vector<std::string> m_setOrder;
    ZEL8::result_t m_statusFailure = 0;
    ZEL8::result_t m_geometryFailure = 0;
    std::map<std::string, ZEL8::result_t> m_valueFailures;
    std::map<std::string, ZEL8::result_t> m_refusedSets;
};

// A target list (a multimedia buffer). Walks like the host's enumerators:
// Current is null before the first MoveNext and after Reset, and keeps the
// last target once MoveNext answers false.
class TargetList : public ZEL8::Analytics::ITargetEnumerator {
public:
    explicit TargetList(ZEL8::timestamp_t timestamp, Ownership ownership = Ownership::Maker,
                        ProblemLogPtr problems = nullptr);
    ZEL8_CONTRACT_TABLE(TargetList)

    // IMultimediaBuffer
    ZEL8::timestamp_t GetTimeStamp() const override;
    const char* GetName() const override;
    ZEL8::MFF::BufferTypes GetBufferType() const override;
    void Destroy() override;
    // ITargetEnumerator
    ZEL8::bool_t MoveNext() override;
    Target* Current() override;
    void Reset() override;
    Target* AddTarget(ZEL8::uint32_t id) override;

    // Building by hand: a new target at the end.
    Target& Add(ZEL8::uint32_t id);
    // AddTarget answers null from now on (or again a target).
    void RefuseAddTarget(bool refuse = true) { m_refuseAdd = refuse; }

    ZEL8::timestamp_t TimeStamp() const { return m_timestamp; }
    std::size_t Size() const { return m_targets.size(); }
    Target& At(std::size_t index) const { return *m_targets.at(index); }
    // First target with `id`, or null.
    Target* Find(ZEL8::uint32_t id) const;
    std::vector<const Target*> Targets() const;

    int DestroyCount() const { return m_destroyed.Count(); }
    DestroyCounter Counter() const { return m_destroyed; }

private:
    void CheckAlive(const char* operation) const;

    const ZEL8::timestamp_t m_timestamp;
    const Ownership m_ownership;
    ProblemLogPtr m_problems;
    std::deque<std::unique_ptr<Target>> m_targets;
    std::size_t m_cursor = 0;  // 0: before the first target; n: at target n-1
    bool m_refuseAdd = false;
    DestroyCounter m_destroyed;
    LiveBuffer m_live{static_cast<const ZEL8::MFF::IMultimediaBuffer*>(this)};
};

// Makes target lists and keeps them until it goes (the plug-in releases a
// list with Destroy, which only counts). Thread-safe.
class TargetEnumeratorFactory : public ZEL8::Analytics::ITargetEnumeratorFactory {
public:
    explicit TargetEnumeratorFactory(ProblemLogPtr problems = nullptr);
    ~TargetEnumeratorFactory() override;
    ZEL8_CONTRACT_TABLE(TargetEnumeratorFactory)

    TargetList* CreateTargetEnumerator(ZEL8::timestamp_t timestamp) override;

    // A list made by the test; kept by the factory like those of the plug-in.
    TargetList& Create(ZEL8::timestamp_t timestamp);
    // The next `count` CreateTargetEnumerator calls answer null.
    void ReturnNullNext(int count);

    // Lists made through CreateTargetEnumerator (not those of Create), in order.
    std::vector<TargetList*> Created() const;
    TargetList* Last() const;
    std::size_t NullAnswers() const;

private:
    mutable std::mutex m_mutex;
    ProblemLogPtr m_problems;
    std::deque<std::unique_ptr<TargetList>> m_lists;  // guarded by m_mutex
    std::vector<TargetList*> m_created;               // guarded by m_mutex
    int m_nullNext = 0;                               // guarded by m_mutex
    std::size_t m_nullAnswers = 0;                    // guarded by m_mutex
};

}  // namespace TestHost

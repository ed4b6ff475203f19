// Host statistics sink and points.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "TestHost/Common.h"
#include "ZEL8/ZEL8.h"

namespace TestHost {

struct PointValue {
    bool isDouble = true;
    ZEL8::double_t doubleValue = 0.0;
    ZEL8::uint64_t uint64Value = 0;
};

class StatisticsSink;

// A point kept by its sink until the sink goes (Destroy only counts).
class StatisticsPoint : public ZEL8::Statistics::IPoint {
public:
    StatisticsPoint(StatisticsSink* sink, std::string name, ZEL8::uint32_t periodMs);
    ZEL8_CONTRACT_TABLE(StatisticsPoint)

    void Destroy() override;
    void SetValue(ZEL8::double_t value) override;
    void SetValue(ZEL8::uint64_t value) override;
    void AddTag(const char* key, const char* value) override;

    const std::string& Name() const { return m_name; }
    ZEL8::uint32_t Period() const { return m_periodMs; }
    std::vector<std::pair<std::string, std::string>> Tags() const;
    // Every value set, in order.
    std::vector<PointValue> Values() const;
    int DestroyCount() const { return m_destroyed.Count(); }

private:
    friend class StatisticsSink;
    void CheckAlive(const char* operation) const;

    StatisticsSink* const m_sink;  // owns this point
    const std::string m_name;
    const ZEL8::uint32_t m_periodMs;
    std::vector<std::pair<std::string, std::string>> m_tags;  // guarded by the sink's mutex
    std::vector<PointValue> m_values;                         // guarded by the sink's mutex
    DestroyCounter m_destroyed;
};

struct PushRecord {
    std::string point;
    ZEL8::int32_t flag = 0;
    PointValue value;     // the point's last value at the push
    bool hasValue = false;
};

// Thread-safe.
class StatisticsSink : public ZEL8::Statistics::ISink {
public:
    explicit StatisticsSink(ProblemLogPtr problems = nullptr);
    ~StatisticsSink() override;
    ZEL8_CONTRACT_TABLE(StatisticsSink)

    StatisticsPoint* CreatePoint(const char* name, ZEL8::uint32_t periodMs) override;
    ZEL8::result_t Push(ZEL8::Statistics::IPoint* point, ZEL8::int32_t flag) override;

    // Points in creation order.
    std::vector<StatisticsPoint*> Points() const;
    // The last point created with `name`, or null.
    StatisticsPoint* Find(const std::string& name) const;
    std::vector<PushRecord> Pushes() const;
    // Pushes of the point named `name`.
    std::vector<PushRecord> Pushes(const std::string& name) const;

private:
    friend class StatisticsPoint;
    mutable std::mutex m_mutex;
    ProblemLogPtr m_problems;
    std::deque<std::unique_ptr<StatisticsPoint>> m_points;  // guarded by m_mutex
    std::vector<PushRecord> m_pushes;             // guarded by m_mutex
};

// The host's detector advisor. Thread-safe.
class DetectorAdvisor : public ZEL8::Analytics::IDetectorAdvisor {
public:
    explicit DetectorAdvisor(ZEL8::uint32_t capabilities = 0) : m_capabilities(capabilities) {}
    ZEL8_CONTRACT_TABLE(DetectorAdvisor)

    ZEL8::uint32_t GetCapabilities() const override;
    void SetAdvice(const ZEL8::Analytics::DetectorAdvice* advice) override;

    void SetCapabilities(ZEL8::uint32_t capabilities);
    std::vector<ZEL8::Analytics::DetectorAdvice> Advices() const;
    int CapabilityQueries() const;
    // SetAdvice calls with a null record.
    int NullAdvices() const;

private:
    mutable std::mutex m_mutex;
    ZEL8::uint32_t m_capabilities;                           // guarded by m_mutex
    std::vector<ZEL8::Analytics::DetectorAdvice> m_advices;  // guarded by m_mutex
    mutable int m_capabilityQueries = 0;                     // guarded by m_mutex
    int m_nullAdvices = 0;                                   // guarded by m_mutex
};

}  // namespace TestHost

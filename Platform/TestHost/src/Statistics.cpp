/*
 * Provides test doubles for the statistics sink and the detector advisor. The sink creates and
 * owns every point. Points hold a back pointer to the sink and keep their values and tags under
 * the sink's mutex. Push copies the point's latest value into a push record that tests can read
 * back. Destroy on a point only counts the call, because the point stays owned by the sink, so
 * later use is reported to the problem log rather than touching freed memory. The advisor stores
 * each advice it receives and counts capability queries and null advices.
 */
#include "TestHost/Statistics.h"

namespace TestHost {

namespace {
using namespace ZEL8;

const ContractEntry<StatisticsPoint> kPointContracts[] = {
    Contract<StatisticsPoint, IContract>(),
    Contract<StatisticsPoint, Statistics::IPoint>(),
};
const ContractEntry<StatisticsSink> kSinkContracts[] = {
    Contract<StatisticsSink, IContract>(),
    Contract<StatisticsSink, Statistics::ISink>(),
};
const ContractEntry<DetectorAdvisor> kAdvisorContracts[] = {
    Contract<DetectorAdvisor, IContract>(),
    Contract<DetectorAdvisor, Analytics::IDetectorAdvisor>(),
};
}  // namespace

const ContractTable<StatisticsPoint> StatisticsPoint::Contracts{kPointContracts};
const ContractTable<StatisticsSink> StatisticsSink::Contracts{kSinkContracts};
const ContractTable<DetectorAdvisor> DetectorAdvisor::Contracts{kAdvisorContracts};

// ---- StatisticsPoint

StatisticsPoint::StatisticsPoint(StatisticsSink* sink, std::string name, uint32_t periodMs)
    : m_sink(sink), m_name(std::move(name)), m_periodMs(periodMs) {}

// Use after Destroy is only reported; the calling operation still goes ahead.
void StatisticsPoint::CheckAlive(const char* operation) const {
    if (m_destroyed.Destroyed()) m_sink->m_problems->Add("StatisticsPoint '" + m_name + "'::" + operation + " after Destroy");
}

void StatisticsPoint::Destroy() {
    // The point is not freed here; its memory lives until the sink's point list is destroyed.
    if (m_destroyed.Add() > 1) m_sink->m_problems->Add("StatisticsPoint '" + m_name + "' destroyed twice");
}

void StatisticsPoint::SetValue(double_t value) {
    CheckAlive("SetValue");
    std::lock_guard<std::mutex> lock(m_sink->m_mutex);
    // The leading flag records which of the two value fields was set; here it is the double.
    m_values.push_back({true, value, 0});
}

void StatisticsPoint::SetValue(uint64_t value) {
    CheckAlive("SetValue");
    std::lock_guard<std::mutex> lock(m_sink->m_mutex);
    m_values.push_back({false, 0.0, value});
}

void StatisticsPoint::AddTag(const char* key, const char* value) {
    CheckAlive("AddTag");
    std::lock_guard<std::mutex> lock(m_sink->m_mutex);
    // A null key or value is stored as an empty string.
    m_tags.emplace_back(key ? key : "", value ? value : "");
}

std::vector<std::pair<std::string, std::string>> StatisticsPoint::Tags() const {
    std::lock_guard<std::mutex> lock(m_sink->m_mutex);
    return m_tags;
}

std::vector<PointValue> StatisticsPoint::Values() const {
    std::lock_guard<std::mutex> lock(m_sink->m_mutex);
    return m_values;
}

// ---- StatisticsSink

StatisticsSink::StatisticsSink(ProblemLogPtr problems)
    : m_problems(problems ? std::move(problems) : std::make_shared<ProblemLog>()) {}

StatisticsSink::~StatisticsSink() = default;

StatisticsPoint* StatisticsSink::CreatePoint(const char* name, uint32_t periodMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each point is held by unique_ptr, so the returned address stays valid as the list grows.
    m_points.push_back(std::make_unique<StatisticsPoint>(this, name ? name : "", periodMs));
    return m_points.back().get();
}

// Points are recognized by address. A pointer the sink did not create is reported and refused with
// EInvalidParams. A destroyed point is reported but still pushed, and a point with no values yet
// gives a record with hasValue left false.
result_t StatisticsSink::Push(Statistics::IPoint* point, int32_t flag) {
    std::lock_guard<std::mutex> lock(m_mutex);
    StatisticsPoint* own = nullptr;
    for (const auto& p : m_points) {
        if (p.get() == point) own = p.get();
    }
    if (own == nullptr) {
        m_problems->Add("Push of a point this sink did not create");
        return EInvalidParams;
    }
    if (own->m_destroyed.Destroyed()) m_problems->Add("Push of point '" + own->m_name + "' after Destroy");
    PushRecord record;
    record.point = own->m_name;
    record.flag = flag;
    if (!own->m_values.empty()) {
        record.value = own->m_values.back();
        record.hasValue = true;
    }
    m_pushes.push_back(record);
    return ENotError;
}

std::vector<StatisticsPoint*> StatisticsSink::Points() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<StatisticsPoint*> all;
    for (const auto& p : m_points) all.push_back(p.get());
    return all;
}

StatisticsPoint* StatisticsSink::Find(const std::string& name) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The search runs newest first, so when names repeat, the most recently created point wins.
    for (auto it = m_points.rbegin(); it != m_points.rend(); ++it) {
        if ((*it)->m_name == name) return it->get();
    }
    return nullptr;
}

std::vector<PushRecord> StatisticsSink::Pushes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pushes;
}

// Filters a copy taken through Pushes(), so the lock is held only while copying.
std::vector<PushRecord> StatisticsSink::Pushes(const std::string& name) const {
    std::vector<PushRecord> found;
    for (const auto& p : Pushes()) {
        if (p.point == name) found.push_back(p);
    }
    return found;
}

// ---- DetectorAdvisor

uint32_t DetectorAdvisor::GetCapabilities() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every call is counted, so tests can check that the capabilities were queried.
    ++m_capabilityQueries;
    return m_capabilities;
}

void DetectorAdvisor::SetAdvice(const Analytics::DetectorAdvice* advice) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null advice is counted but not stored; any other advice is copied, so the caller's struct
    // may go away afterwards.
    if (advice == nullptr) {
        ++m_nullAdvices;
        return;
    }
    m_advices.push_back(*advice);
}

void DetectorAdvisor::SetCapabilities(uint32_t capabilities) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_capabilities = capabilities;
}

std::vector<Analytics::DetectorAdvice> DetectorAdvisor::Advices() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_advices;
}

int DetectorAdvisor::CapabilityQueries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_capabilityQueries;
}

int DetectorAdvisor::NullAdvices() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nullAdvices;
}

}  // namespace TestHost

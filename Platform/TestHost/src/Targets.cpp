/*
 * Provides test doubles for analytics targets. A Target keeps named values of four types in a
 * variant map, along with a status and a geometry. Tests build targets with With* calls and can
 * script failing reads or refused writes. A TargetList enumerates its targets. Whether Destroy
 * deletes the list depends on ownership: Receiver lists delete themselves, while Maker lists stay
 * with the factory so misuse can be reported. The factory records each list it hands out, so
 * Host::Leaks can inspect them, and it can be told to answer null for the next calls.
 */
#include "TestHost/Targets.h"

#include <cstring>
#include <stdexcept>

namespace TestHost {

namespace {
using namespace ZEL8;
using namespace ZEL8::Analytics;

const ContractEntry<Target> kTargetContracts[] = {
    Contract<Target, IContract, ITarget>(),
    Contract<Target, IPropertiesGetter>(),
    Contract<Target, ITarget>(),
    Contract<Target, ITargetAdjuster>(),
    Contract<Target, ISyncAdjuster>(),
};
const ContractEntry<TargetList> kListContracts[] = {
    Contract<TargetList, IContract>(),
    Contract<TargetList, MFF::IMultimediaBuffer>(),
    Contract<TargetList, ITargetEnumerator>(),
};
const ContractEntry<TargetEnumeratorFactory> kFactoryContracts[] = {
    Contract<TargetEnumeratorFactory, IContract>(),
    Contract<TargetEnumeratorFactory, ITargetEnumeratorFactory>(),
};
}  // namespace

const ContractTable<Target> Target::Contracts{kTargetContracts};
const ContractTable<TargetList> TargetList::Contracts{kListContracts};
const ContractTable<TargetEnumeratorFactory> TargetEnumeratorFactory::Contracts{kFactoryContracts};

// ---- Target

template <class T>
result_t Target::Read(const char* name, T* value) const {
    if (name == nullptr || value == nullptr) return EInvalidParams;
    auto failure = m_valueFailures.find(name);
    if (failure != m_valueFailures.end()) return failure->second;
    auto it = m_values.find(name);
    if (it == m_values.end()) return ENoSuchProperty;
    const T* stored = std::get_if<T>(&it->second);
    if (stored == nullptr) return EInvalidPropertyType;
    *value = *stored;
    return ENotError;
}

// The size counts the terminator, so "abc" needs 4. If *size is below that, it is set to 4 and
// EBufferTooSmall is returned. The buffer is checked only after the size is known to suffice, so a
// size query with a null buffer works.
result_t Target::GetValue(const char* name, char* value, uint32_t* size) const {
    if (name == nullptr || size == nullptr) return EInvalidParams;
    std::string text;
    result_t r = Read(name, &text);
    if (r != ENotError) return r;
    const auto needed = static_cast<uint32_t>(text.size() + 1);
    if (*size < needed) {
        *size = needed;
        return EBufferTooSmall;
    }
    if (value == nullptr) return EInvalidParams;
    std::memcpy(value, text.c_str(), needed);
    *size = needed;
    return ENotError;
}

result_t Target::GetValue(const char* name, int32_t* value) const { return Read(name, value); }
result_t Target::GetValue(const char* name, bool_t* value) const { return Read(name, value); }
result_t Target::GetValue(const char* name, double_t* value) const { return Read(name, value); }

result_t Target::GetStatus(int32_t* status) const {
    if (status == nullptr) return EInvalidParams;
    // A nonzero scripted code replaces the result, and *status is left untouched.
    if (m_statusFailure != 0) return m_statusFailure;
    *status = m_status;
    return ENotError;
}

result_t Target::GetGeometry(RectangleF* geometry) const {
    if (geometry == nullptr) return EInvalidParams;
    if (m_geometryFailure != 0) return m_geometryFailure;
    *geometry = m_geometry;
    return ENotError;
}

result_t Target::SetStatus(int32_t status) {
    WithStatus(status);
    return ENotError;
}

result_t Target::SetGeometry(const RectangleF* geometry) {
    if (geometry == nullptr) return EInvalidParams;
    WithGeometry(*geometry);
    return ENotError;
}

// A refused name returns its scripted code without storing or recording anything. Each successful
// set is appended to the set order, so repeated names appear more than once.
result_t Target::Store(const char* name, TargetValue value) {
    if (name == nullptr) return EInvalidParams;
    auto refused = m_refusedSets.find(name);
    if (refused != m_refusedSets.end()) return refused->second;
    m_values[name] = std::move(value);
    m_setOrder.emplace_back(name);
    return ENotError;
}

result_t Target::SetValue(const char* name, bool_t value) { return Store(name, value); }
result_t Target::SetValue(const char* name, int32_t value) { return Store(name, value); }
result_t Target::SetValue(const char* name, double_t value) { return Store(name, value); }
// A null text is refused here; a null name is caught in Store.
result_t Target::SetValue(const char* name, const char* value) {
    if (value == nullptr) return EInvalidParams;
    return Store(name, std::string(value));
}

Target& Target::WithStatus(int32_t status) {
    m_status = status;
    m_statusSet = true;
    return *this;
}

Target& Target::WithGeometry(const RectangleF& geometry) {
    m_geometry = geometry;
    m_geometrySet = true;
    return *this;
}

// The With calls store directly: they bypass refused sets and the null check but still record the
// set order.
Target& Target::With(const std::string& name, int32_t value) {
    m_values[name] = value;
    m_setOrder.push_back(name);
    return *this;
}
Target& Target::With(const std::string& name, bool_t value) {
    m_values[name] = value;
    m_setOrder.push_back(name);
    return *this;
}
Target& Target::With(const std::string& name, double_t value) {
    m_values[name] = value;
    m_setOrder.push_back(name);
    return *this;
}
Target& Target::With(const std::string& name, const std::string& value) {
    m_values[name] = value;
    m_setOrder.push_back(name);
    return *this;
}

Target& Target::FailGetStatus(result_t code) {
    m_statusFailure = code;
    return *this;
}

Target& Target::FailGetGeometry(result_t code) {
    m_geometryFailure = code;
    return *this;
}

// A code of 0 removes the scripted failure for the name instead of storing it; RefuseSetValue
// follows the same rule.
Target& Target::FailGetValue(const std::string& name, result_t code) {
    if (code == 0) {
        m_valueFailures.erase(name);
    } else {
        m_valueFailures[name] = code;
    }
    return *this;
}

Target& Target::RefuseSetValue(const std::string& name, result_t code) {
    if (code == 0) {
        m_refusedSets.erase(name);
    } else {
        m_refusedSets[name] = code;
    }
    return *this;
}

template <class T>
T Target::Get(const std::string& name, const char* type) const {
    auto it = m_values.find(name);
    if (it == m_values.end()) {
        throw std::out_of_range("target " + std::to_string(m_id) + " has no value " + name);
    }
    const T* stored = std::get_if<T>(&it->second);
    if (stored == nullptr) {
        throw std::out_of_range("target " + std::to_string(m_id) + " value " + name + " is not " + type);
    }
    return *stored;
}

int32_t Target::Int(const std::string& name) const { return Get<int32_t>(name, "int32"); }
bool_t Target::Bool(const std::string& name) const { return Get<bool_t>(name, "bool"); }
double_t Target::Double(const std::string& name) const { return Get<double_t>(name, "double"); }
std::string Target::String(const std::string& name) const { return Get<std::string>(name, "text"); }

// ---- TargetList

TargetList::TargetList(timestamp_t timestamp, Ownership ownership, ProblemLogPtr problems)
    : m_timestamp(timestamp),
      m_ownership(ownership),
      m_problems(problems ? std::move(problems) : std::make_shared<ProblemLog>()) {}

// The misuse is only reported. For Maker-owned lists the object still exists, so the call
// continues normally.
void TargetList::CheckAlive(const char* operation) const {
    if (m_destroyed.Destroyed()) {
        m_problems->Add(std::string("TargetList::") + operation + " after Destroy");
    }
}

timestamp_t TargetList::GetTimeStamp() const {
    CheckAlive("GetTimeStamp");
    return m_timestamp;
}

const char* TargetList::GetName() const {
    CheckAlive("GetName");
    return "TargetList";
}

MFF::BufferTypes TargetList::GetBufferType() const {
    CheckAlive("GetBufferType");
    return MFF::VideoAnalytics;
}

// Any call after the first is reported and returns early. A Maker-owned list stays alive inside
// the factory even after its first Destroy.
void TargetList::Destroy() {
    if (m_destroyed.Add() > 1) {
        m_problems->Add("TargetList destroyed twice");
        return;
    }
    if (m_ownership == Ownership::Receiver) delete this;
}

bool_t TargetList::MoveNext() {
    CheckAlive("MoveNext");
    // Same cursor scheme as the rectangle list: MoveNext advances one past each target, and
    // Current reads the one just passed.
    if (m_cursor >= m_targets.size()) return false;
    ++m_cursor;
    return true;
}

Target* TargetList::Current() {
    CheckAlive("Current");
    if (m_cursor == 0) return nullptr;
    return m_targets[m_cursor - 1].get();
}

void TargetList::Reset() {
    CheckAlive("Reset");
    m_cursor = 0;
}

Target* TargetList::AddTarget(uint32_t id) {
    CheckAlive("AddTarget");
    // AddTarget returns null while m_refuseAdd is set; the test-side Add ignores that setting.
    if (m_refuseAdd) return nullptr;
    return &Add(id);
}

Target& TargetList::Add(uint32_t id) {
    // Targets are held by unique_ptr, so returned references stay valid as the list grows.
    m_targets.push_back(std::make_unique<Target>(id));
    return *m_targets.back();
}

Target* TargetList::Find(uint32_t id) const {
    for (const auto& t : m_targets) {
        if (t->Id() == id) return t.get();
    }
    return nullptr;
}

std::vector<const Target*> TargetList::Targets() const {
    std::vector<const Target*> all;
    for (const auto& t : m_targets) all.push_back(t.get());
    return all;
}

// ---- TargetEnumeratorFactory

TargetEnumeratorFactory::TargetEnumeratorFactory(ProblemLogPtr problems)
    : m_problems(problems ? std::move(problems) : std::make_shared<ProblemLog>()) {}

TargetEnumeratorFactory::~TargetEnumeratorFactory() = default;

TargetList* TargetEnumeratorFactory::CreateTargetEnumerator(timestamp_t timestamp) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // While a null count is pending, each call uses up one and adds to the null-answer tally, and
    // no list is made.
    if (m_nullNext > 0) {
        --m_nullNext;
        ++m_nullAnswers;
        return nullptr;
    }
    // The factory keeps ownership through m_lists. m_created records only the lists handed out
    // through this interface, which are the ones Leaks and Last look at.
    m_lists.push_back(std::make_unique<TargetList>(timestamp, Ownership::Maker, m_problems));
    m_created.push_back(m_lists.back().get());
    return m_lists.back().get();
}

// Lists made here by tests are owned like the others but not added to m_created, so they are never
// reported as leaks.
TargetList& TargetEnumeratorFactory::Create(timestamp_t timestamp) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lists.push_back(std::make_unique<TargetList>(timestamp, Ownership::Maker, m_problems));
    return *m_lists.back();
}

// The count replaces any pending count rather than adding to it; zero or a negative number stops
// the null answers.
void TargetEnumeratorFactory::ReturnNullNext(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nullNext = count;
}

std::vector<TargetList*> TargetEnumeratorFactory::Created() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_created;
}

TargetList* TargetEnumeratorFactory::Last() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_created.empty() ? nullptr : m_created.back();
}

std::size_t TargetEnumeratorFactory::NullAnswers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nullAnswers;
}

}  // namespace TestHost

// A host enumerator over elements held by value.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include "ZEL8/ZEL8.h"

namespace ZEL8::VisualPrimitives {

// Current is null until the first MoveNext and after Reset; once MoveNext
// gives false, Current keeps the last element. A pointer from Current is
// valid while the enumerator lives unchanged.
template <class Iface, class Element>
class EnumeratorImpl : public Iface {
public:
    EnumeratorImpl() = default;
    explicit EnumeratorImpl(std::vector<Element> elements) : m_elements(std::move(elements)) {}
    EnumeratorImpl(std::initializer_list<Element> elements) : m_elements(elements) {}

    const void* QueryConstContract(const char* name) const override {
        static const ContractEntry<EnumeratorImpl> entries[] = {
            Contract<EnumeratorImpl, IContract, Iface>(),
            Contract<EnumeratorImpl, Iface>(),
        };
        static const ContractTable<EnumeratorImpl> table{entries};
        return table.Find(*this, name);
    }
    void* QueryContract(const char* name) override { return const_cast<void*>(QueryConstContract(name)); }

    bool_t MoveNext() override {
        if (m_cursor == m_elements.size()) return false;
        ++m_cursor;
        return true;
    }
    auto Current() -> decltype(std::declval<Iface&>().Current()) override {
        if (m_cursor == 0) return nullptr;
        return &m_elements[m_cursor - 1];
    }
    void Reset() override { m_cursor = 0; }

    const std::vector<Element>& GetElements() const { return m_elements; }

private:
    std::vector<Element> m_elements;
    // Elements stepped over so far: 0 is before the first.
    std::size_t m_cursor = 0;
};

}  // namespace ZEL8::VisualPrimitives

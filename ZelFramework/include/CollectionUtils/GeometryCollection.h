// Named geometry handed to the host through its enumerator interface.
#pragma once

#include <cstddef>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "ZEL8/ZEL8.h"

namespace ZEL8::CollectionUtils {

// A plain host rectangle held by value.
class Rectangle : public IRectangle {
public:
    Rectangle() = default;
    explicit Rectangle(const RectangleF& rectangle) : m_rectangle(rectangle) {}
    ZEL8_CONTRACT_TABLE(Rectangle)

    RectangleF GetRectangle() const override { return m_rectangle; }

private:
    RectangleF m_rectangle;
};

// Walks its elements in name order and gives each one's `ElementIface` view;
// the cursor behaves as in VisualPrimitives::EnumeratorImpl.
template <class Iface, class Element, class ElementIface>
class GeometryCollection : public Iface {
public:
    GeometryCollection() = default;
    explicit GeometryCollection(std::map<std::string, Element> elements) : m_elements(std::move(elements)) {}

    const void* QueryConstContract(const char* name) const override {
        static const ContractEntry<GeometryCollection> entries[] = {
            Contract<GeometryCollection, IContract, Iface>(),
            Contract<GeometryCollection, Iface>(),
        };
        static const ContractTable<GeometryCollection> table{entries};
        return table.Find(*this, name);
    }
    void* QueryContract(const char* name) override { return const_cast<void*>(QueryConstContract(name)); }

    bool_t MoveNext() override {
        if (m_cursor == m_elements.size()) return false;
        ++m_cursor;
        return true;
    }
    ElementIface* Current() override {
        if (m_cursor == 0) return nullptr;
        return static_cast<ElementIface*>(&std::next(m_elements.begin(), m_cursor - 1)->second);
    }
    void Reset() override { m_cursor = 0; }

    const std::map<std::string, Element>& GetElements() const { return m_elements; }

private:
    std::map<std::string, Element> m_elements;
    // Elements stepped over so far: 0 is before the first.
    std::size_t m_cursor = 0;
};

}  // namespace ZEL8::CollectionUtils

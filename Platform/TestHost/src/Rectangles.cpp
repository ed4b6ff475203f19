/*
 * Enumerates a fixed list of rectangles through the rectangle enumerator interface. The cursor
 * counts the items already passed: 0 means before the first item, so Current is null until the
 * first successful MoveNext. After the last item, MoveNext returns false and Current keeps
 * returning the last rectangle.
 */
#include "TestHost/Rectangles.h"

namespace TestHost {

namespace {
using namespace ZEL8;
const ContractEntry<HostRectangle> kRectangleContracts[] = {
    Contract<HostRectangle, IContract>(),
    Contract<HostRectangle, IRectangle>(),
};
const ContractEntry<RectangleList> kListContracts[] = {
    Contract<RectangleList, IContract>(),
    Contract<RectangleList, IRectangleEnumerator>(),
};
}  // namespace

const ContractTable<HostRectangle> HostRectangle::Contracts{kRectangleContracts};
const ContractTable<RectangleList> RectangleList::Contracts{kListContracts};

// Each rectangle is wrapped, in order, through Add.
RectangleList::RectangleList(std::initializer_list<RectangleF> rectangles) {
    for (const auto& r : rectangles) Add(r);
}

bool_t RectangleList::MoveNext() {
    if (m_cursor >= m_rectangles.size()) return false;
    ++m_cursor;
    return true;
}

HostRectangle* RectangleList::Current() { return m_cursor == 0 ? nullptr : &m_rectangles[m_cursor - 1]; }

RectangleList& RectangleList::Add(const RectangleF& r) {
    m_rectangles.emplace_back(r);
    return *this;
}

}  // namespace TestHost

// Host rectangle enumerator, as the host passes to SetRectangleArray
// ("RegionOfInterest").
#pragma once

#include <deque>
#include <initializer_list>
#include <vector>

#include "ZEL8/ZEL8.h"

namespace TestHost {

class HostRectangle : public ZEL8::IRectangle {
public:
    explicit HostRectangle(const ZEL8::RectangleF& r) : m_rectangle(r) {}
    ZEL8_CONTRACT_TABLE(HostRectangle)
    ZEL8::RectangleF GetRectangle() const override { return m_rectangle; }

private:
    ZEL8::RectangleF m_rectangle;
};

// Current is null before the first MoveNext and after Reset, and keeps the
// last rectangle once MoveNext answers false. Not thread-safe.
class RectangleList : public ZEL8::IRectangleEnumerator {
public:
    RectangleList() = default;
    RectangleList(std::initializer_list<ZEL8::RectangleF> rectangles);
    ZEL8_CONTRACT_TABLE(RectangleList)

    ZEL8::bool_t MoveNext() override;
    HostRectangle* Current() override;
    void Reset() override { m_cursor = 0; }

    RectangleList& Add(const ZEL8::RectangleF& r);
    std::size_t Size() const { return m_rectangles.size(); }

private:
    std::deque<HostRectangle> m_rectangles;
    std::size_t m_cursor = 0;  // 0: before the first; n: at rectangle n-1
};

}  // namespace TestHost

// A polyline (points as fractions of the frame) with its properties.
#pragma once

#include <cstddef>
#include <list>
#include <vector>

#include "VisualPrimitives/PropertiesGetterImpl.h"
#include "ZEL8/ZEL8.h"

namespace ZEL8::VisualPrimitives {

// Walks its points like an enumerator: Current is (-1, -1) until the first
// MoveNext and after Reset.
class Polyline : public IPolyline, public PropertiesGetterImpl<IPropertiesGetter> {
public:
    Polyline(int32_t kind, bool closed, const std::list<PointF>& points, const PropertyMap& properties = {});
    ZEL8_CONTRACT_TABLE(Polyline)

    bool_t MoveNext() override;
    PointF Current() const override;
    void Reset() override;
    int32_t GetType() const override;
    bool_t IsClosed() const override;

    const std::vector<PointF>& GetPoints() const { return m_points; }

private:
    int32_t m_kind;
    bool m_closed;
    std::vector<PointF> m_points;
    // Points stepped over so far: 0 is before the first.
    std::size_t m_cursor = 0;
};

}  // namespace ZEL8::VisualPrimitives

/*
 * A polyline with a type code, a closed flag and properties, whose points are stepped through by a
 * cursor. The cursor starts before the first point, MoveNext advances it, Current reads the point
 * it has passed, and Reset starts over.
 */
#include "VisualPrimitives/Polyline.h"

namespace ZEL8::VisualPrimitives {

namespace {
using Getter = PropertiesGetterImpl<IPropertiesGetter>;
const ContractEntry<Polyline> kContracts[] = {
    Contract<Polyline, IContract, IPolyline>(),
    Contract<Polyline, IPolyline>(),
    Contract<Polyline, IPropertiesGetter, Getter>(),
};
}  // namespace

const ContractTable<Polyline> Polyline::Contracts{kContracts};

Polyline::Polyline(int32_t kind, bool closed, const std::list<PointF>& points, const PropertyMap& properties)
    : PropertiesGetterImpl(properties), m_kind(kind), m_closed(closed), m_points(points.begin(), points.end()) {}

bool_t Polyline::MoveNext() {
    // The cursor stops at the point count, so Current never indexes past the last point.
    if (m_cursor == m_points.size()) return false;
    ++m_cursor;
    return true;
}

PointF Polyline::Current() const {
    // Before the first MoveNext, or after Reset, there is no current point and (-1, -1) is
    // answered.
    if (m_cursor == 0) return PointF(-1.0, -1.0);
    return m_points[m_cursor - 1];
}

void Polyline::Reset() { m_cursor = 0; }

int32_t Polyline::GetType() const { return m_kind; }

bool_t Polyline::IsClosed() const { return m_closed; }

}  // namespace ZEL8::VisualPrimitives

/*
 * Builds text forms of rectangles and polylines and reads string properties.
 */
#include "VisualPrimitives/TextForms.h"

#include <sstream>
#include <vector>

namespace ZEL8::VisualPrimitives {

std::string RectangleToString(const Rectangle& rectangle) {
    const RectangleF r = rectangle.GetRectangle();
    std::ostringstream text;
    // Four space-separated values in the order left, top, width, height.
    text << r.left << ' ' << r.top << ' ' << r.width << ' ' << r.height;
    return text.str();
}

std::string PolylineToString(const Polyline& polyline) {
    std::ostringstream text;
    // Codes 1, 2 and 3 give the letters L, R and B; any other code gives no letter. A closed
    // polyline adds C, and each point follows as " x,y".
    switch (polyline.GetType()) {
        case 1: text << 'L'; break;
        case 2: text << 'R'; break;
        case 3: text << 'B'; break;
        default: break;
    }
    if (polyline.IsClosed()) text << 'C';
    for (const PointF& point : polyline.GetPoints()) text << ' ' << point.x << ',' << point.y;
    return text.str();
}

result_t GetStringProperty(const IPropertiesGetter* getter, const char* name, std::string& out) {
    if (getter == nullptr) return EGeneralError;
    uint32_t size = 0;
    // A size query with no buffer must answer EBufferTooSmall. Any other result, success included,
    // is returned unchanged and out stays as it was.
    const result_t query = getter->GetValue(name, nullptr, &size);
    if (query != EBufferTooSmall) return query;
    // A reported size of 0 still gets one byte so data() points somewhere.
    std::vector<char> buffer(size > 0 ? size : 1, '\0');
    size = static_cast<uint32_t>(buffer.size());
    const result_t result = getter->GetValue(name, buffer.data(), &size);
    // The last byte is dropped as the terminator. out is written only on success.
    if (result == ENotError) out.assign(buffer.data(), buffer.size() - 1);
    return result;
}

}  // namespace ZEL8::VisualPrimitives

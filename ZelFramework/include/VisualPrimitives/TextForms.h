// Text forms of the primitives and a reader of text properties.
#pragma once

#include <string>

#include "VisualPrimitives/Polyline.h"
#include "VisualPrimitives/Rectangle.h"
#include "ZEL8/ZEL8.h"

namespace ZEL8::VisualPrimitives {

// "left top width height", each in the default stream notation.
std::string RectangleToString(const Rectangle& rectangle);
// Kind letter ("L" 1, "R" 2, "B" 3), "C" when closed, then " x,y" per point.
std::string PolylineToString(const Polyline& polyline);

// Reads a text property of any getter, the host's included: a size query,
// then the read. Gives the getter's result; `out` changes only on success.
result_t GetStringProperty(const IPropertiesGetter* getter, const char* name, std::string& out);

}  // namespace ZEL8::VisualPrimitives

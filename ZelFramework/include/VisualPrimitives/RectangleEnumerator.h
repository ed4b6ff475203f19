// Rectangles handed to the host as one value ("EventRegion").
#pragma once

#include "VisualPrimitives/EnumeratorImpl.h"
#include "VisualPrimitives/Rectangle.h"

namespace ZEL8::VisualPrimitives {

class RectangleEnumerator : public EnumeratorImpl<IRectangleEnumerator, Rectangle> {
public:
    using EnumeratorImpl::EnumeratorImpl;
};

}  // namespace ZEL8::VisualPrimitives

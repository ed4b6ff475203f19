// A rectangle (fractions of the frame) with its properties.
#pragma once

#include "VisualPrimitives/PropertiesGetterImpl.h"
#include "ZEL8/ZEL8.h"

namespace ZEL8::VisualPrimitives {

// Not destroyable by the host: detector code owns it and keeps it alive while
// an event that refers to it is filled and committed.
class Rectangle : public IRectangle, public PropertiesGetterImpl<IPropertiesGetter> {
public:
    explicit Rectangle(const RectangleF& rectangle, const PropertyMap& properties = {});
    ZEL8_CONTRACT_TABLE(Rectangle)

    RectangleF GetRectangle() const override;

private:
    RectangleF m_rectangle;
};

}  // namespace ZEL8::VisualPrimitives

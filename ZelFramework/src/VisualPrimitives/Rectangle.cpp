/*
 * A floating-point rectangle with properties, reachable through the contracts listed in its table;
 * GetRectangle answers a copy.
 */
#include "VisualPrimitives/Rectangle.h"

namespace ZEL8::VisualPrimitives {

namespace {
using Getter = PropertiesGetterImpl<IPropertiesGetter>;
const ContractEntry<Rectangle> kContracts[] = {
    Contract<Rectangle, IContract, IRectangle>(),
    Contract<Rectangle, IRectangle>(),
    Contract<Rectangle, IPropertiesGetter, Getter>(),
};
}  // namespace

const ContractTable<Rectangle> Rectangle::Contracts{kContracts};

Rectangle::Rectangle(const RectangleF& rectangle, const PropertyMap& properties)
    : PropertiesGetterImpl(properties), m_rectangle(rectangle) {}

RectangleF Rectangle::GetRectangle() const { return m_rectangle; }

}  // namespace ZEL8::VisualPrimitives

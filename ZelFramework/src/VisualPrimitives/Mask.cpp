/*
 * A width-by-height byte mask with properties, reachable through the contracts listed in its
 * table.
 */
#include "VisualPrimitives/Mask.h"

#include <utility>

namespace ZEL8::VisualPrimitives {

namespace {
using Getter = PropertiesGetterImpl<IPropertiesGetter>;
const ContractEntry<Mask> kContracts[] = {
    Contract<Mask, IContract, IMask>(),
    Contract<Mask, IMask>(),
    Contract<Mask, IPropertiesGetter, Getter>(),
};
}  // namespace

const ContractTable<Mask> Mask::Contracts{kContracts};

// Takes the pixel vector as given; its length is not checked against width and height.
Mask::Mask(int32_t width, int32_t height, std::vector<uint8_t>&& pixels, const PropertyMap& properties)
    : PropertiesGetterImpl(properties), m_width(width), m_height(height), m_pixels(std::move(pixels)) {}

Mask::Mask(uint32_t width, uint32_t height, const void* pixels, const PropertyMap& properties)
    : PropertiesGetterImpl(properties), m_width(static_cast<int32_t>(width)), m_height(static_cast<int32_t>(height)) {
    // A null source or a zero count leaves the mask without pixels.
    const uint32_t count = width * height;
    if (pixels != nullptr && count != 0) {
        const auto* bytes = static_cast<const uint8_t*>(pixels);
        m_pixels.assign(bytes, bytes + count);
    }
}

// An empty mask answers null rather than a pointer to no bytes.
const uint8_t* Mask::GetData() const { return m_pixels.empty() ? nullptr : m_pixels.data(); }

Size Mask::GetSize() const { return Size{m_width, m_height}; }

}  // namespace ZEL8::VisualPrimitives

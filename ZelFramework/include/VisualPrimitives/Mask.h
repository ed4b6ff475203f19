// A pixel mask, one byte per pixel, with its properties.
#pragma once

#include <vector>

#include "VisualPrimitives/PropertiesGetterImpl.h"
#include "ZEL8/ZEL8.h"

namespace ZEL8::VisualPrimitives {

class Mask : public IMask, public PropertiesGetterImpl<IPropertiesGetter> {
public:
    // Takes the pixels over.
    Mask(int32_t width, int32_t height, std::vector<uint8_t>&& pixels, const PropertyMap& properties = {});
    // Copies width * height bytes (the product in 32 bits); a null `pixels`
    // gives an empty mask.
    Mask(uint32_t width, uint32_t height, const void* pixels, const PropertyMap& properties = {});
    ZEL8_CONTRACT_TABLE(Mask)

    // Null when there are no pixels.
    const uint8_t* GetData() const override;
    Size GetSize() const override;

private:
    int32_t m_width;
    int32_t m_height;
    std::vector<uint8_t> m_pixels;
};

}  // namespace ZEL8::VisualPrimitives

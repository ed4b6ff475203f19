#pragma once

#include "fsdk/Image.h"
#include "fsdk/Optional.h"
#include "fsdk/Types.h"

namespace fsdk {

// One detected face: the image it was found in, its box and, when requested,
// its landmarks.
struct Face {
    Image img;
    Detection detection;
    Optional<Landmarks5> landmarks5;
    Optional<Landmarks68> landmarks68;

    Face() = default;
    Face(const Image& image, const Detection& det) : img(image), detection(det) {}

    // An image with pixels, a known format and positive sides, and a valid detection.
    bool isValid() const noexcept { return img.isValid() && detection.isValid(); }
};

}  // namespace fsdk

#pragma once

#include <opencv2/core.hpp>

#include "fsdk/Image.h"

namespace fsdk::detail {

// OpenCV type of a format's pixels; -1 when there is none.
inline int cvTypeOf(Format format) noexcept {
    switch (format) {
    case Format::B8G8R8X8:
    case Format::R8G8B8X8: return CV_8UC4;
    case Format::B8G8R8:
    case Format::R8G8B8: return CV_8UC3;
    case Format::R8: return CV_8UC1;
    case Format::R16: return CV_16UC1;
    default: return -1;
    }
}

// A cv::Mat header over the image's pixels (no copy). Empty for null images.
inline cv::Mat asMat(const Image& image) {
    if (!image.isValid())
        return {};
    return cv::Mat(image.getHeight(), image.getWidth(), cvTypeOf(image.getFormat()),
                   const_cast<void*>(image.getData()), image.getRowSize());
}

// The image as 8-bit RGB: a header over the pixels for R8G8B8, a converted
// copy otherwise. Empty for null or 16-bit images.
cv::Mat toRgb(const Image& image);

// An R8G8B8 image owning a copy of an 8-bit RGB mat.
Image fromRgb(const cv::Mat& rgb);

}  // namespace fsdk::detail

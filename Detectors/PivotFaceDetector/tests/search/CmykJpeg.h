// JPEGs of four inks, as print workflows save photos: the inks inverted as
// Photoshop stores them (255 = no ink) behind an Adobe marker, written once
// as YCCK (libturbojpeg) and once as plain CMYK (libjpeg).
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace searchtest {

// Inverted CMYK of 8-bit BGR pixels (CV_8UC4, C M Y K order), exactly the
// inverse of R = C * K / 255 up to rounding.
cv::Mat InvertedCmyk(const cv::Mat& bgr);

// YCCK JPEG; subsampling is a TJSAMP value.
std::vector<uint8_t> YcckJpeg(const cv::Mat& bgr, int subsampling, int quality = 95);

// Plain CMYK JPEG (Adobe transform 0), optionally progressive.
std::vector<uint8_t> CmykJpeg(const cv::Mat& bgr, bool progressive, int quality = 95);

// The colour space the JPEG's header announces (a TJCS value), or -1.
int JpegColorspace(const std::vector<uint8_t>& jpeg);

}  // namespace searchtest

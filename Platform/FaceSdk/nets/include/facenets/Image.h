#pragma once

#include <opencv2/core.hpp>

namespace facenets {

// Every runner takes 8-bit RGB images (CV_8UC3, R first), continuous or not
// (a cv::Mat over a region of a larger frame is fine). Other types or an
// empty image raise std::invalid_argument. A model file that cannot be read
// raises std::runtime_error from the constructor.

// A square crop of side max(box.width, box.height) centred on box, resized to
// side x side with cv::INTER_AREA (or linear when enlarging). Pixels outside
// the image are black, as the nets saw while trained on padded crops.
// Returns the crop and the square it was taken from (image pixels).
cv::Mat squareCrop(const cv::Mat& rgb, const cv::Rect2f& box, int side, cv::Rect2f* square = nullptr);

}  // namespace facenets

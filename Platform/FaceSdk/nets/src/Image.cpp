#include "facenets/Image.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "NetRunner.h"

namespace facenets {

cv::Mat squareCrop(const cv::Mat& rgb, const cv::Rect2f& box, int side, cv::Rect2f* square) {
  detail::requireRgb(rgb);
  if (side <= 0 || !(box.width > 0.f) || !(box.height > 0.f) || !std::isfinite(box.x) || !std::isfinite(box.y) ||
      !std::isfinite(box.width) || !std::isfinite(box.height)) {
    throw std::invalid_argument("facenets: empty face box");
  }
  // Whole pixels: a sub-pixel shift of the crop changes nothing the nets see.
  const float size = std::max(box.width, box.height);
  const int s = std::max(1, static_cast<int>(std::lround(size)));
  const cv::Rect sq(static_cast<int>(std::lround(box.x + box.width / 2.f - s / 2.f)),
                    static_cast<int>(std::lround(box.y + box.height / 2.f - s / 2.f)), s, s);
  if (square) {
    *square = cv::Rect2f(sq);
  }
  cv::Mat crop(sq.size(), CV_8UC3, cv::Scalar::all(0));
  const cv::Rect inside = sq & cv::Rect(0, 0, rgb.cols, rgb.rows);
  if (!inside.empty()) {
    rgb(inside).copyTo(crop(inside - sq.tl()));
  }
  if (s == side) {
    return crop;
  }
  cv::Mat out;
  cv::resize(crop, out, cv::Size(side, side), 0, 0, s > side ? cv::INTER_AREA : cv::INTER_LINEAR);
  return out;
}

}  // namespace facenets

#include "facenets/Image.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "NetRunner.h"

namespace facenets {
namespace {

// Coordinates beyond this are no face box of any real image.
constexpr float kMaxCoordinate = 1e7f;

bool usable(float v) { return std::isfinite(v) && std::abs(v) < kMaxCoordinate; }

}  // namespace

cv::Mat squareCrop(const cv::Mat& rgb, const cv::Rect2f& box, int side, cv::Rect2f* square) {
  detail::requireRgb(rgb);
  if (side <= 0 || !usable(box.x) || !usable(box.y) || !usable(box.width) || !usable(box.height) ||
      !(box.width > 0.f) || !(box.height > 0.f)) {
    throw std::invalid_argument("facenets: unusable face box");
  }
  // Whole pixels: a sub-pixel shift of the crop changes nothing the nets see.
  const float size = std::max(box.width, box.height);
  const int s = std::max(1, static_cast<int>(std::lround(size)));
  const cv::Rect sq(static_cast<int>(std::lround(box.x + box.width / 2.f - s / 2.f)),
                    static_cast<int>(std::lround(box.y + box.height / 2.f - s / 2.f)), s, s);
  if (square) {
    *square = cv::Rect2f(sq);
  }
  cv::Mat out(side, side, CV_8UC3, cv::Scalar::all(0));
  const cv::Rect inside = sq & cv::Rect(0, 0, rgb.cols, rgb.rows);
  if (inside.empty()) {
    return out;
  }
  // Only the part inside the image is resampled, straight into its place in
  // the output: no square of the full box size is ever allocated.
  const double scale = static_cast<double>(side) / s;
  const int x0 = static_cast<int>(std::lround((inside.x - sq.x) * scale));
  const int y0 = static_cast<int>(std::lround((inside.y - sq.y) * scale));
  const int x1 = std::min(side, static_cast<int>(std::lround((inside.br().x - sq.x) * scale)));
  const int y1 = std::min(side, static_cast<int>(std::lround((inside.br().y - sq.y) * scale)));
  if (x1 <= x0 || y1 <= y0) {
    return out;
  }
  const cv::Rect target(x0, y0, x1 - x0, y1 - y0);
  cv::resize(rgb(inside), out(target), target.size(), 0, 0, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
  return out;
}

}  // namespace facenets

#include "facenets/FaceAlignment.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace facenets {
namespace {

// Mean face of the 68-point layout in unit coordinates (eye centres, nose
// tip, mouth corners), framed with a margin of 0.25 on each side.
constexpr float kMargin = 0.25f;
constexpr float kUnit[5][2] = {
    {0.225492f, 0.215990f}, {0.754761f, 0.215990f}, {0.490127f, 0.515625f}, {0.254149f, 0.780233f}, {0.726104f, 0.780233f}};

Points5 scaledTemplate(int size) {
  Points5 t;
  for (int i = 0; i < 5; ++i) {
    t[i] = cv::Point2f((kMargin + kUnit[i][0]) / (1.f + 2.f * kMargin) * size,
                       (kMargin + kUnit[i][1]) / (1.f + 2.f * kMargin) * size);
  }
  return t;
}

}  // namespace

const Points5& alignedTemplate() {
  static const Points5 t = scaledTemplate(kAlignedFaceSize);
  return t;
}

cv::Mat alignmentTransform(const Points5& points, int size) {
  if (size <= 0) {
    return {};
  }
  for (const auto& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      return {};
    }
  }
  if (cv::norm(points[1] - points[0]) < 1e-3) {
    return {};
  }
  // Least-squares similarity (Umeyama without reflection) from five pairs.
  const Points5 dst = scaledTemplate(size);
  cv::Point2d ms(0, 0), md(0, 0);
  for (int i = 0; i < 5; ++i) {
    ms += cv::Point2d(points[i]);
    md += cv::Point2d(dst[i]);
  }
  ms *= 0.2;
  md *= 0.2;
  double a = 0, b = 0, var = 0;
  for (int i = 0; i < 5; ++i) {
    const cv::Point2d s = cv::Point2d(points[i]) - ms;
    const cv::Point2d d = cv::Point2d(dst[i]) - md;
    a += s.x * d.x + s.y * d.y;
    b += s.x * d.y - s.y * d.x;
    var += s.x * s.x + s.y * s.y;
  }
  if (!(var > 1e-9)) {
    return {};
  }
  const double c = a / var;  // scale * cos
  const double s = b / var;  // scale * sin
  if (!std::isfinite(c) || !std::isfinite(s) || std::hypot(c, s) < 1e-6) {
    return {};
  }
  cv::Mat m = (cv::Mat_<double>(2, 3) << c, -s, md.x - (c * ms.x - s * ms.y), s, c, md.y - (s * ms.x + c * ms.y));
  return m;
}

cv::Mat alignFace(const cv::Mat& rgb, const Points5& points, int size) {
  const cv::Mat m = alignmentTransform(points, size);
  if (m.empty() || rgb.empty()) {
    return {};
  }
  cv::Mat out;
  cv::warpAffine(rgb, out, m, cv::Size(size, size), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return out;
}

}  // namespace facenets

#include "facenets/FaceAlignment.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

cv::Mat alignedFaceBox(const cv::Mat& aligned) {
  if (aligned.empty()) {
    return {};
  }
  // 13..137 of 150: measured on the sample photos, where the nets' answers
  // on it agree best with their answers on detector crops.
  const int side = std::min(aligned.cols, aligned.rows);
  const int margin = static_cast<int>(std::lround(side * 13.0 / 150.0));
  return aligned(cv::Rect(margin, margin, side - 2 * margin, side - 2 * margin));
}

cv::Mat alignFace(const cv::Mat& rgb, const Points5& points, int size) {
  cv::Mat m = alignmentTransform(points, size);
  if (m.empty() || rgb.empty()) {
    return {};
  }
  cv::Mat source = rgb;
  const double scale = std::hypot(m.at<double>(0, 0), m.at<double>(1, 0));
  if (scale < 0.9) {
    // Shrinking by warpAffine alone skips pixels (aliasing the face the nets
    // see): area-average the face's region down first, then warp the rest.
    cv::Mat inverse;
    cv::invertAffineTransform(m, inverse);
    std::vector<cv::Point2f> corners = {{0.f, 0.f}, {static_cast<float>(size), 0.f},
                                        {0.f, static_cast<float>(size)}, {static_cast<float>(size), static_cast<float>(size)}};
    cv::transform(corners, corners, inverse);
    const cv::Rect region = cv::boundingRect(corners) & cv::Rect(0, 0, rgb.cols, rgb.rows);
    if (region.width < 2 || region.height < 2) {
      return cv::Mat(size, size, CV_8UC3, cv::Scalar::all(0));
    }
    const cv::Size shrunk(std::max(1, static_cast<int>(std::lround(region.width * scale))),
                          std::max(1, static_cast<int>(std::lround(region.height * scale))));
    cv::resize(rgb(region), source, shrunk, 0, 0, cv::INTER_AREA);
    // Output = m * (region.tl + shrunk pixel / per-axis factor).
    const double fx = static_cast<double>(region.width) / shrunk.width;
    const double fy = static_cast<double>(region.height) / shrunk.height;
    const cv::Matx33d toSource(fx, 0, region.x + 0.5 * fx - 0.5, 0, fy, region.y + 0.5 * fy - 0.5, 0, 0, 1);
    const cv::Matx33d full(m.at<double>(0, 0), m.at<double>(0, 1), m.at<double>(0, 2), m.at<double>(1, 0),
                           m.at<double>(1, 1), m.at<double>(1, 2), 0, 0, 1);
    const cv::Matx33d composed = full * toSource;
    m = (cv::Mat_<double>(2, 3) << composed(0, 0), composed(0, 1), composed(0, 2), composed(1, 0), composed(1, 1),
         composed(1, 2));
  }
  cv::Mat out;
  cv::warpAffine(source, out, m, cv::Size(size, size), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return out;
}

}  // namespace facenets

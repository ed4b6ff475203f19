/*
 * Finds 68 facial landmarks per detection with a pooled landmark network and reduces them to five
 * points. Each detection box is first checked by plausibleBox, which the head pose estimator
 * shares. detectLandmarks5 runs detectLandmarks68 into a temporary array, then maps each result
 * through toLandmarks5.
 */
#include <cmath>

#include <facenets/Models.h>

#include "CvImage.h"
#include "Estimators.h"

namespace fsdk {

// Eye centres are means of six contour points, 36 to 41 and 42 to 47; the nose tip is point 30 and
// the mouth corners are 48 and 54.
Landmarks5 toLandmarks5(const Landmarks68& l) noexcept {
    auto mean = [&l](int first) {
        Point2f sum;
        for (int i = first; i < first + 6; ++i)
            sum = sum + l.landmarks[i];
        return sum * (1.f / 6.f);
    };
    Landmarks5 out;
    out.landmarks[0] = mean(36);
    out.landmarks[1] = mean(42);
    out.landmarks[2] = l.landmarks[30];
    out.landmarks[3] = l.landmarks[48];
    out.landmarks[4] = l.landmarks[54];
    return out;
}

namespace detail {

bool plausibleBox(const FloatRect& r, const Image& image) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height) ||
        !r.isValid())
        return false;
    // Each side may be at most four times the image's longer side, and the box only has to overlap
    // the image: on 640 x 480 the limit is 2560, (-100, -100, 200, 200) passes, while (700, 0, 50,
    // 50) misses the image and fails.
    const float limit = 4.f * static_cast<float>(std::max(image.getWidth(), image.getHeight()));
    const FloatRect bounds(0.f, 0.f, static_cast<float>(image.getWidth()), static_cast<float>(image.getHeight()));
    return r.width <= limit && r.height <= limit && (r & bounds).isValid();
}

LandmarksDetector::LandmarksDetector(const EngineConfig& config, const Placement& placement)
    : m_logger(config.logger),
      m_net([folder = config.modelsFolder, options = placement.runner] {
          return std::make_unique<facenets::Landmarks68>(facenets::modelPath(folder, facenets::kLandmarks68File),
                                                         options);
      },
            placement.instances) {}

Result<FSDKError> LandmarksDetector::detectLandmarks68(const Image& image, Span<const Detection> detections,
                                                       Span<Landmarks68> landmarks) const noexcept {
    if (!image.isValid())
        return FSDKError::InvalidImage;
    if (detections.size() != landmarks.size())
        return FSDKError::InvalidSpanSize;
    // Every box is checked before any inference, so a bad one leaves all outputs untouched.
    for (const Detection& d : detections)
        if (!plausibleBox(d.m_rect, image))
            return FSDKError::InvalidDetection;
    try {
        const cv::Mat rgb = toRgb(image);
        if (rgb.empty())
            return FSDKError::InvalidImageFormat;
        // One lease is held across all detections. An exception partway through leaves earlier
        // entries already written.
        auto net = m_net.lease();
        for (size_t i = 0; i < detections.size(); ++i) {
            const FloatRect& r = detections[i].m_rect;
            const auto points = net->detect(rgb, cv::Rect2f(r.x, r.y, r.width, r.height));
            for (size_t k = 0; k < 68; ++k)
                landmarks[i].landmarks[k] = {points[k].x, points[k].y};
        }
        return FSDKError::Ok;
    } catch (const std::exception& e) {
        m_logger->write(log::SV_ERROR, "Landmarks detection failed: {}", e.what());
        return FSDKError::Internal;
    }
}

Result<FSDKError> LandmarksDetector::detectLandmarks5(const Image& image, Span<const Detection> detections,
                                                      Span<Landmarks5> landmarks) const noexcept {
    // Checked here too because the result is indexed by detection; image and box checks are left
    // to detectLandmarks68.
    if (detections.size() != landmarks.size())
        return FSDKError::InvalidSpanSize;
    try {
        std::vector<Landmarks68> full(detections.size());
        const auto r = detectLandmarks68(image, detections, Span<Landmarks68>(full));
        if (r.isError())
            return r;
        for (size_t i = 0; i < full.size(); ++i)
            landmarks[i] = toLandmarks5(full[i]);
        return FSDKError::Ok;
    } catch (...) {
        return FSDKError::Internal;
    }
}

}  // namespace detail
}  // namespace fsdk

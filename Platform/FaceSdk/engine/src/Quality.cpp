#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "CvImage.h"
#include "Estimators.h"

namespace fsdk::detail {

ResultValue<FSDKError, float> AGSEstimator::estimate(const Image& image, const Detection& detection) const noexcept {
    if (!image.isValid())
        return FSDKError::InvalidImage;
    const FloatRect& d = detection.m_rect;
    if (!plausibleBox(d, image))
        return FSDKError::InvalidDetection;
    try {
        const cv::Mat rgb = toRgb(image);
        if (rgb.empty())
            return FSDKError::InvalidImageFormat;
        // The central part of the face (eyes, nose, mouth): the box without a
        // sixth on each side, so background and hair count little.
        const cv::Rect inner(static_cast<int>(std::lround(d.x + d.width / 6)),
                             static_cast<int>(std::lround(d.y + d.height / 6)),
                             static_cast<int>(std::lround(d.width * 2 / 3)),
                             static_cast<int>(std::lround(d.height * 2 / 3)));
        const cv::Rect area = inner & cv::Rect(0, 0, rgb.cols, rgb.rows);
        if (area.width < 8 || area.height < 8)
            return FSDKError::InvalidDetection;
        cv::Mat grey, face;
        cv::cvtColor(rgb(area), grey, cv::COLOR_RGB2GRAY);
        // A fixed scale so the measure does not depend on the face size; a
        // small face loses detail here, as it should.
        cv::resize(grey, face, cv::Size(96, 96), 0, 0, grey.cols > 96 ? cv::INTER_AREA : cv::INTER_LINEAR);

        cv::Mat lap;
        cv::Laplacian(face, lap, CV_32F, 3);
        cv::Scalar lapMean, lapStd;
        cv::meanStdDev(lap, lapMean, lapStd);
        cv::Scalar mean, stddev;
        cv::meanStdDev(face, mean, stddev);

        const double sharpVar = lapStd[0] * lapStd[0];
        const double sharpness = 1.0 - std::exp(-sharpVar / 1500.0);
        const double m = mean[0];
        const double darkness = std::clamp((m - 20.0) / 70.0, 0.0, 1.0);         // dark below ~90
        const double brightness = std::clamp((245.0 - m) / 45.0, 0.0, 1.0);     // washed out above ~200
        const double contrast = std::clamp(stddev[0] / 35.0, 0.0, 1.0);
        const double score = std::sqrt(sharpness) * darkness * brightness * std::sqrt(contrast);
        return {FSDKError::Ok, static_cast<float>(std::clamp(score, 0.0, 1.0))};
    } catch (...) {
        return FSDKError::Internal;
    }
}

}  // namespace fsdk::detail

#include <cmath>

#include <opencv2/calib3d.hpp>

#include <facenets/Models.h>

#include "CvImage.h"
#include "Estimators.h"

namespace fsdk::detail {
namespace {

// A generic head in millimetres, camera axes for a frontal face: x to the
// image's right, y down, z away from the camera; origin at the nose tip.
struct ModelPoint {
    int index;  // of the 68 landmarks
    cv::Point3d position;
};
const ModelPoint kModel[] = {
    {30, {0.0, 0.0, 0.0}},        // nose tip
    {8, {0.0, 63.6, 12.5}},       // chin
    {36, {-43.3, -32.7, 26.0}},   // outer corner of the picture-left eye
    {45, {43.3, -32.7, 26.0}},    // outer corner of the picture-right eye
    {48, {-28.9, 28.9, 24.1}},    // picture-left mouth corner
    {54, {28.9, 28.9, 24.1}},     // picture-right mouth corner
};

}  // namespace

HeadPoseEstimator::HeadPoseEstimator(const EngineConfig& config, const Placement& placement)
    : m_logger(config.logger),
      m_net([folder = config.modelsFolder, options = placement.runner] {
          return std::make_unique<facenets::Landmarks68>(facenets::modelPath(folder, facenets::kLandmarks68File),
                                                         options);
      },
            placement.instances) {}

Result<FSDKError> HeadPoseEstimator::estimate(const Landmarks68& landmarks, HeadPoseEstimation& out) const noexcept {
    try {
        std::vector<cv::Point3d> object;
        std::vector<cv::Point2d> image;
        float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
        for (const auto& p : landmarks.landmarks) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return FSDKError::InvalidLandmarks68;
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        const double size = std::max(maxX - minX, maxY - minY);
        if (!(size > 4.0))
            return FSDKError::InvalidLandmarks68;
        for (const auto& m : kModel) {
            object.push_back(m.position);
            image.emplace_back(landmarks.landmarks[m.index].x, landmarks.landmarks[m.index].y);
        }
        // A camera that sees the face about three face sizes wide: near
        // orthographic, which suits faces cut out of any frame.
        const double focal = 3.0 * size;
        const cv::Point2d centre((minX + maxX) / 2.0, (minY + maxY) / 2.0);
        const cv::Matx33d camera(focal, 0, centre.x, 0, focal, centre.y, 0, 0, 1);
        cv::Mat rvec, tvec;
        // Start in front of the camera, facing it.
        rvec = cv::Mat::zeros(3, 1, CV_64F);
        tvec = (cv::Mat_<double>(3, 1) << 0.0, 0.0, focal * 120.0 / size);
        if (!cv::solvePnP(object, image, camera, cv::noArray(), rvec, tvec, true, cv::SOLVEPNP_ITERATIVE))
            return FSDKError::Internal;
        cv::Matx33d r;
        cv::Rodrigues(rvec, r);
        // r = Rz(roll) * Ry(yaw') * Rx(pitch'), axes as the model's.
        const double rx = std::atan2(r(2, 1), r(2, 2));
        const double ry = std::asin(std::clamp(-r(2, 0), -1.0, 1.0));
        const double rz = std::atan2(r(1, 0), r(0, 0));
        const double toDeg = 180.0 / CV_PI;
        // Looking up turns the chin towards the camera (negative about x);
        // turning to the image's right moves the nose right of the eyes
        // (negative about y); with y down a positive turn about z is clockwise.
        out.pitch = static_cast<float>(-rx * toDeg);
        out.yaw = static_cast<float>(-ry * toDeg);
        out.roll = static_cast<float>(rz * toDeg);
        if (!std::isfinite(out.pitch) || !std::isfinite(out.yaw) || !std::isfinite(out.roll))
            return FSDKError::Internal;
        return FSDKError::Ok;
    } catch (...) {
        return FSDKError::Internal;
    }
}

Result<FSDKError> HeadPoseEstimator::estimate(const Image& image, const Detection& detection,
                                              HeadPoseEstimation& out) const noexcept {
    if (!image.isValid())
        return FSDKError::InvalidImage;
    const FloatRect& d = detection.m_rect;
    if (!plausibleBox(d, image))
        return FSDKError::InvalidDetection;
    try {
        const cv::Mat rgb = toRgb(image);
        if (rgb.empty())
            return FSDKError::InvalidImageFormat;
        // A warp given whole: its face square is what the landmarks net expects.
        FloatRect box = d;
        if (image.getWidth() == image.getHeight() && d == FloatRect(0.f, 0.f, static_cast<float>(image.getWidth()),
                                                                    static_cast<float>(image.getHeight())))
            box = warpFaceBox(image.getWidth());
        facenets::Points68 points;
        {
            auto net = m_net.lease();
            points = net->detect(rgb, cv::Rect2f(box.x, box.y, box.width, box.height));
        }
        Landmarks68 l;
        for (size_t i = 0; i < 68; ++i)
            l.landmarks[i] = {points[i].x, points[i].y};
        return estimate(l, out);
    } catch (const std::exception& e) {
        m_logger->write(log::SV_ERROR, "Head pose estimation failed: {}", e.what());
        return FSDKError::Internal;
    }
}

}  // namespace fsdk::detail

/*
 * Aligns faces: createTransformation turns five landmarks into a 2×3 affine matrix onto a square
 * warp of side m_size, and also records its scale and angle. The image warp applies that matrix,
 * first area-shrinking the source region when the matrix scales down, and the landmark warps apply
 * it to 5 or 68 points. warpFaceBox gives the rectangle in warp coordinates that matches a
 * detector box. The warp methods reject a Transformation whose isValid is false.
 */
#include <cmath>

#include <opencv2/imgproc.hpp>

#include <facenets/FaceAlignment.h>

#include "CvImage.h"
#include "Estimators.h"

namespace fsdk::detail {

FloatRect warpFaceBox(int side) {
    // The part of a warp that matches a detector's box (brows to chin,
    // cheek to cheek): 13..137 of 150, as the landmarks net expects it.
    const float s = static_cast<float>(side);
    // For side 150 the margin is 13 and the box is (13, 13, 124, 124); for side 112 the margin is
    // about 9.71 and the width about 92.59.
    const float margin = s * 13.f / 150.f;
    return {margin, margin, s - 2.f * margin, s - 2.f * margin};
}

namespace {

// warpAffine alone skips source pixels when it shrinks (most faces of a
// 1080p frame are larger than the warp): area-average the face's region
// down to about the warp's scale first, then warp what remains.
void warpAntiAliased(const cv::Mat& rgb, cv::Mat& dst, cv::Mat m) {
    const int size = dst.cols;
    cv::Mat source = rgb;
    // Reads the length of the matrix's first column as the source-to-output zoom; below 0.9 the
    // output is small enough for linear sampling to skip source pixels.
    const double scale = std::hypot(m.at<double>(0, 0), m.at<double>(1, 0));
    if (scale < 0.9) {
        cv::Mat inverse;
        cv::invertAffineTransform(m, inverse);
        std::vector<cv::Point2f> corners = {{0.f, 0.f},
                                            {static_cast<float>(size), 0.f},
                                            {0.f, static_cast<float>(dst.rows)},
                                            {static_cast<float>(size), static_cast<float>(dst.rows)}};
        // Maps the output corners back into the source to find the region the warp reads; the
        // region is then clipped to the image.
        cv::transform(corners, corners, inverse);
        const cv::Rect region = cv::boundingRect(corners) & cv::Rect(0, 0, rgb.cols, rgb.rows);
        // A near-empty region means the warp falls outside the image, so the output is black.
        if (region.width < 2 || region.height < 2) {
            dst.setTo(cv::Scalar::all(0));
            return;
        }
        // Shrinks the region by the zoom: a 600×600 region at scale 0.25 becomes 150×150, leaving
        // a warp near scale 1.
        const cv::Size shrunk(std::max(1, static_cast<int>(std::lround(region.width * scale))),
                              std::max(1, static_cast<int>(std::lround(region.height * scale))));
        cv::resize(rgb(region), source, shrunk, 0, 0, cv::INTER_AREA);
        // Output = m * (region corner + shrunk pixel scaled back per axis).
        const double fx = static_cast<double>(region.width) / shrunk.width;
        const double fy = static_cast<double>(region.height) / shrunk.height;
        // Maps a shrunk pixel's centre back to source pixels: with fx = 4, shrunk pixel 0 covers
        // source columns 0..3, and 0.5*4 - 0.5 = 1.5 is their centre, plus region.x.
        const cv::Matx33d toSource(fx, 0, region.x + 0.5 * fx - 0.5, 0, fy, region.y + 0.5 * fy - 0.5, 0, 0, 1);
        const cv::Matx33d full(m.at<double>(0, 0), m.at<double>(0, 1), m.at<double>(0, 2), m.at<double>(1, 0),
                               m.at<double>(1, 1), m.at<double>(1, 2), 0, 0, 1);
        // Output = m · toSource · shrunk pixel, so warping the shrunk image gives the same
        // geometry as warping the full one.
        const cv::Matx33d composed = full * toSource;
        m = (cv::Mat_<double>(2, 3) << composed(0, 0), composed(0, 1), composed(0, 2), composed(1, 0),
             composed(1, 1), composed(1, 2));
    }
    // Output pixels that map outside the source are black.
    cv::warpAffine(source, dst, m, dst.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

}  // namespace

Transformation Warper::createTransformation(const Detection& detection, const Landmarks5& landmarks) const noexcept {
    Transformation t;
    try {
        const FloatRect& box = detection.m_rect;
        // Points far outside the face box belong to another face or to nothing.
        const float side = std::max(box.width, box.height);
        // The box grown by its longer side on every edge: a 100×80 box at (200, 150) gives (100,
        // 50, 300, 280).
        const FloatRect near(box.x - side, box.y - side, box.width + 2 * side, box.height + 2 * side);
        facenets::Points5 points;
        for (size_t i = 0; i < 5; ++i) {
            const Point2f& p = landmarks.landmarks[i];
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return t;
            // The range test runs only for a valid box; non-finite points are rejected either way.
            if (box.isValid() && (p.x < near.x || p.y < near.y || p.x > near.right() || p.y > near.bottom()))
                return t;
            points[i] = cv::Point2f(p.x, p.y);
        }
        // An empty matrix means alignment failed, and t goes back default-constructed.
        const cv::Mat m = facenets::alignmentTransform(points, m_size);
        if (m.empty())
            return t;
        // Row-major: i / 3 is the row and i % 3 the column, so matrix[0..2] is the first row.
        for (int i = 0; i < 6; ++i)
            t.matrix[i] = static_cast<float>(m.at<double>(i / 3, i % 3));
        const double c = m.at<double>(0, 0), s = m.at<double>(1, 0);
        t.scale = static_cast<float>(std::hypot(c, s));
        // The warp turns the face by -angle to level the eyes.
        t.angleDeg = static_cast<float>(-std::atan2(s, c) * 180.0 / CV_PI);
        t.isValid = t.scale > 0.f && std::isfinite(t.scale);
    } catch (...) {
        t = Transformation();
    }
    return t;
}

Result<FSDKError> Warper::warp(const Image& image, const Transformation& transformation,
                               Image& transformedImage) const noexcept {
    if (!transformation.isValid)
        return FSDKError::InvalidTransformation;
    if (!image.isValid())
        return FSDKError::InvalidImage;
    try {
        const cv::Mat rgb = toRgb(image);
        if (rgb.empty())
            return FSDKError::InvalidImageFormat;
        Image out(m_size, m_size, Format::R8G8B8);
        if (!out.isValid())
            return FSDKError::Internal;
        cv::Mat dst = asMat(out);
        const cv::Mat m = (cv::Mat_<double>(2, 3) << transformation.matrix[0], transformation.matrix[1],
                           transformation.matrix[2], transformation.matrix[3], transformation.matrix[4],
                           transformation.matrix[5]);
        warpAntiAliased(rgb, dst, m);
        // warpAffine writes into out's buffer only when dst already has the right size and type;
        // if it reallocated, the result is not in out.
        if (dst.data != out.getData())
            return FSDKError::Internal;
        transformedImage = std::move(out);
        return FSDKError::Ok;
    } catch (...) {
        return FSDKError::Internal;
    }
}

namespace {

// Applies the affine matrix to each point into a local result and writes out only at the end, so
// in and out may be the same object.
template <size_t N>
Result<FSDKError> warpPoints(const Landmarks<N>& in, const Transformation& t, Landmarks<N>& out) {
    if (!t.isValid)
        return FSDKError::InvalidTransformation;
    const float* m = t.matrix;
    Landmarks<N> result;
    for (size_t i = 0; i < N; ++i) {
        const Point2f& p = in.landmarks[i];
        result.landmarks[i] = {m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]};
    }
    out = result;
    return FSDKError::Ok;
}

}  // namespace

Result<FSDKError> Warper::warp(const Landmarks5& landmarks, const Transformation& transformation,
                               Landmarks5& transformedLandmarks) const noexcept {
    return warpPoints(landmarks, transformation, transformedLandmarks);
}

Result<FSDKError> Warper::warp(const Landmarks68& landmarks, const Transformation& transformation,
                               Landmarks68& transformedLandmarks) const noexcept {
    return warpPoints(landmarks, transformation, transformedLandmarks);
}

}  // namespace fsdk::detail

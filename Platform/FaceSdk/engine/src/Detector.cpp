/*
 * Finds faces with the BlazeFace net and optionally tiles the search area so small faces are
 * found. It then drops duplicate boxes and unsure boxes whose eyes the 68-point landmarks net does
 * not confirm, and fills in any landmarks requested. run is the shared core. detect calls it with
 * tiling over the clipped area and caps the count, and detectOne keeps the largest box.
 * redetectOne searches without tiles around an earlier detection and keeps the box overlapping it
 * most.
 */
#include "Detector.h"

#include <algorithm>
#include <cmath>

#include <facenets/Models.h>

#include "CvImage.h"
#include "Estimators.h"

namespace fsdk::detail {
namespace {

// Any type other than V1 and V2 is named FaceDetV3 in the logs.
const char* typeName(ObjectDetectorClassType type) {
    switch (type) {
    case FACE_DET_V1: return "FaceDetV1";
    case FACE_DET_V2: return "FaceDetV2";
    default: return "FaceDetV3";
    }
}

// Same face seen twice (tiles overlap, a face cut by a tile border): boxes
// that overlap well, or one lying mostly inside the other.
bool sameFace(const FloatRect& a, const FloatRect& b) {
    const float inter = (a & b).getArea();
    // Boxes that share no area are always different faces.
    if (inter <= 0.f)
        return false;
    const float smaller = std::min(a.getArea(), b.getArea());
    // Example: a 40x40 box wholly inside a 100x100 one has IoU 0.16. Its 1600 shared pixels still
    // exceed 0.6 x 1600, so the two count as one face.
    return intersectionOverUnion(a, b) > 0.3f || inter > 0.6f * smaller;
}

Landmarks68 toLandmarks68(const facenets::Points68& p) {
    Landmarks68 out;
    for (size_t i = 0; i < 68; ++i)
        out.landmarks[i] = {p[i].x, p[i].y};
    return out;
}

}  // namespace

FaceDetector::FaceDetector(const EngineConfig& config, ObjectDetectorClassType type, const Placement& placement)
    : m_type(type),
      m_settings(config.detectors[type]),
      m_logger(config.logger),
      m_blaze([folder = config.modelsFolder,
               options = placement.runner] { return std::make_unique<facenets::BlazeFace>(
                                                 facenets::modelPath(folder, facenets::kBlazeFaceFile), options); },
              placement.instances),
      m_landmarks([folder = config.modelsFolder,
                   options = placement.runner] { return std::make_unique<facenets::Landmarks68>(
                                                     facenets::modelPath(folder, facenets::kLandmarks68File), options); },
                  placement.instances) {
    // Logged once per detector, with the settings taken from this type's slot of config.detectors.
    m_logger->write(log::SV_INFO, "{} detector ready on {}: minFaceSize {}, score threshold {}, up to {}x{} tiles",
                    typeName(type), placement.device, m_settings.minFaceSize, m_settings.scoreThreshold,
                    m_settings.maxTiles, m_settings.maxTiles);
}

std::vector<Rect> FaceDetector::searchWindows(const Rect& area, int minFaceSize, int maxTiles) {
    std::vector<Rect> windows{area};
    // The whole area is always the first window. Tiles are added only when maxTiles exceeds 1 and
    // the smallest wanted face is below kSinglePassFaceFraction of the area's longer side.
    const int longer = std::max(area.width, area.height);
    const float onePass = kSinglePassFaceFraction * longer;
    if (maxTiles <= 1 || minFaceSize <= 0 || static_cast<float>(minFaceSize) >= onePass)
        return windows;
    // Tiles per side are as many as onePass divided by minFaceSize, rounded up and capped by
    // maxTiles. With onePass 100 and minFaceSize 20 that is 5, or maxTiles if smaller.
    const int n = std::min(maxTiles, static_cast<int>(std::ceil(onePass / std::max(1, minFaceSize))));
    if (n <= 1)
        return windows;
    // n x n tiles, each a quarter larger than its share so faces on a border
    // lie whole inside a neighbour.
    const int tw = std::min(area.width, static_cast<int>(std::ceil(area.width * 1.25 / n)));
    const int th = std::min(area.height, static_cast<int>(std::ceil(area.height * 1.25 / n)));
    // Tiles are spread evenly, the first at the area's origin and the last ending at its far edge.
    // Width 1000 with n = 3 gives tw 417 and x offsets 0, 291 and 583, so the last tile ends at
    // 1000.
    for (int iy = 0; iy < n; ++iy) {
        for (int ix = 0; ix < n; ++ix) {
            const int x = area.x + (n == 1 ? 0 : (area.width - tw) * ix / (n - 1));
            const int y = area.y + (n == 1 ? 0 : (area.height - th) * iy / (n - 1));
            windows.push_back({x, y, tw, th});
        }
    }
    return windows;
}

Result<FSDKError> FaceDetector::run(const Image& image, const Rect& area, bool tiles, uint32_t type,
                                    std::vector<Face>& faces) {
    const cv::Mat rgb = toRgb(image);
    if (rgb.empty())
        return FSDKError::InvalidImageFormat;

    facenets::BlazeFace::Options options;
    options.scoreThreshold = m_settings.scoreThreshold;
    options.iouThreshold = m_settings.nmsThreshold;
    options.minFaceSize = static_cast<float>(m_settings.minFaceSize);

    const std::vector<Rect> windows =
        tiles ? searchWindows(area, m_settings.minFaceSize, m_settings.maxTiles) : std::vector<Rect>{area};
    std::vector<facenets::FaceDetection> found;
    {
        // One lease covers every window. It ends before the landmarks net is leased, so the two
        // nets are never held at once here.
        auto blaze = m_blaze.lease();
        for (size_t i = 0; i < windows.size(); ++i) {
            // Each tile is another chance for a false face: tiles ask for more.
            facenets::BlazeFace::Options o = options;
            // Window 0 is the whole area and keeps the configured threshold. Only the tiles after
            // it raise the threshold.
            if (i > 0)
                o.scoreThreshold = std::max(options.scoreThreshold, kTileScoreThreshold);
            const Rect& w = windows[i];
            auto part = blaze->detect(rgb, cv::Rect(w.x, w.y, w.width, w.height), o);
            found.insert(found.end(), part.begin(), part.end());
        }
    }
    // Highest scores come first, with ties in window order. The duplicate check below then keeps
    // the best-scored box of each face, and detect's count cap drops the weakest.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.score > b.score; });

    const FloatRect bounds(0.f, 0.f, static_cast<float>(image.getWidth()), static_cast<float>(image.getHeight()));
    std::vector<Face> result;
    auto net = m_landmarks.lease();
    for (const auto& f : found) {
        FloatRect box(f.box.x, f.box.y, f.box.width, f.box.height);
        // Boxes are clipped to the image, and one left with no valid area is skipped.
        box = box & bounds;
        if (!box.isValid())
            continue;
        // Each box is compared only with boxes already kept, which all score at least as high.
        const bool duplicate = std::any_of(result.begin(), result.end(),
                                           [&box](const Face& kept) { return sameFace(kept.detection.m_rect, box); });
        if (duplicate)
            continue;
        // Unsure boxes must have the eyes where the landmarks net finds them;
        // on things that only look like a face the two disagree.
        const bool wantLandmarks = (type & (DT_LANDMARKS5 | DT_LANDMARKS68)) != 0;
        facenets::Points68 points;
        // The landmarks net runs when landmarks are requested or the box scores below kSureScore.
        // A sure box with no landmarks requested skips both the net and the eye check.
        if (wantLandmarks || f.score < kSureScore) {
            points = net->detect(rgb, cv::Rect2f(box.x, box.y, box.width, box.height));
            const auto five = facenets::fivePoints(points);
            const float side = std::max(box.width, box.height);
            // The worse of the two eyes decides, measured against a tolerance that grows with the
            // box's longer side.
            const float eyeShift = std::max(cv::norm(five[0] - f.keypoints[facenets::FaceDetection::RightEye]),
                                            cv::norm(five[1] - f.keypoints[facenets::FaceDetection::LeftEye]));
            if (eyeShift > kEyeAgreement * side) {
                m_logger->write(log::SV_DEBUG, "{}: dropped a box at ({}, {}) of score {}: eyes disagree by {} px",
                                typeName(m_type), box.x, box.y, f.score, eyeShift);
                continue;
            }
        }
        // The face is built on the clipped box, not on the raw detection.
        Face face(image, Detection(box, image.getWidth(), image.getHeight(), f.score));
        if (type & DT_LANDMARKS68)
            face.landmarks68 = toLandmarks68(points);
        if (type & DT_LANDMARKS5) {
            const auto five = facenets::fivePoints(points);
            Landmarks5 l5;
            for (size_t i = 0; i < 5; ++i)
                l5.landmarks[i] = {five[i].x, five[i].y};
            face.landmarks5 = l5;
        }
        result.push_back(std::move(face));
    }
    faces = std::move(result);
    m_logger->write(log::SV_DEBUG, "{}: {} faces in {}x{} at ({}, {}), {} windows", typeName(m_type), faces.size(),
                    area.width, area.height, area.x, area.y, windows.size());
    return FSDKError::Ok;
}

Result<FSDKError> FaceDetector::detect(const Image& image, const Rect& rect, uint32_t maxCount, uint32_t type,
                                       std::vector<Face>& faces) noexcept {
    // faces is cleared first, so every error return leaves it empty.
    faces.clear();
    if (!image.isValid())
        return FSDKError::InvalidImage;
    const Rect area = rect & image.getRect();
    // A rect lying wholly outside the image, with no overlap, is also reported as an invalid rect.
    if (!rect.isValid() || !area.isValid())
        return FSDKError::InvalidRect;
    try {
        const auto r = run(image, area, true, type, faces);
        // Truncation keeps the highest-scored faces, because run orders them by score. maxCount 0
        // gives an empty list with Ok.
        if (r.isOk() && maxCount < faces.size())
            faces.resize(maxCount);
        return r;
    } catch (const std::exception& e) {
        m_logger->write(log::SV_ERROR, "Face detection failed: {}", e.what());
        faces.clear();
        return FSDKError::Internal;
    }
}

ResultValue<FSDKError, Face> FaceDetector::detectOne(const Image& image, const Rect& rect, uint32_t type) noexcept {
    std::vector<Face> faces;
    // No count cap is passed, so the largest face is chosen among all that were found.
    const auto r = detect(image, rect, 0xffffffffu, type, faces);
    if (r.isError())
        return r.getError();
    // Finding no face is not an error: the call returns Ok with a default Face.
    if (faces.empty())
        return {FSDKError::Ok, Face()};
    // The most prominent face: the largest box.
    const auto best = std::max_element(faces.begin(), faces.end(), [](const Face& a, const Face& b) {
        return a.detection.m_rect.getArea() < b.detection.m_rect.getArea();
    });
    return {FSDKError::Ok, std::move(*best)};
}

ResultValue<FSDKError, Face> FaceDetector::redetectOne(const Image& image, const Detection& detection,
                                                       uint32_t type) noexcept {
    if (!image.isValid())
        return FSDKError::InvalidImage;
    if (!plausibleBox(detection.m_rect, image))
        return FSDKError::InvalidDetection;
    try {
        // The face may have moved by its own size: search three times its box.
        const FloatRect& d = detection.m_rect;
        const float side = std::max(d.width, d.height);
        // The search is a square of three times the longer side, centred on the old box. A 100x80
        // box at (200, 150) has centre (250, 190), so it covers (100, 40) to (400, 340) before
        // clipping to the image.
        const Rect around(static_cast<int>(std::floor(d.x + d.width / 2 - 1.5f * side)),
                          static_cast<int>(std::floor(d.y + d.height / 2 - 1.5f * side)),
                          static_cast<int>(std::ceil(3 * side)), static_cast<int>(std::ceil(3 * side)));
        const Rect area = around & image.getRect();
        if (!area.isValid())
            return {FSDKError::Ok, Face()};
        std::vector<Face> faces;
        // Tiles are off, so the search area gets one pass with the configured threshold.
        const auto r = run(image, area, false, type, faces);
        if (r.isError())
            return r.getError();
        Face* best = nullptr;
        float bestIou = 0.f;
        for (Face& f : faces) {
            const float iou = intersectionOverUnion(f.detection.m_rect, d);
            // The overlap must be strictly greater than 0, so a face not overlapping the old box
            // is never returned. Ties keep the earlier, higher-scored face.
            if (iou > bestIou) {
                bestIou = iou;
                best = &f;
            }
        }
        if (!best)
            return {FSDKError::Ok, Face()};
        return {FSDKError::Ok, std::move(*best)};
    } catch (const std::exception& e) {
        m_logger->write(log::SV_ERROR, "Face redetection failed: {}", e.what());
        return FSDKError::Internal;
    }
}

}  // namespace fsdk::detail

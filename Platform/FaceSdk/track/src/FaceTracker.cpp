#include "FaceTracker.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tsdk {
namespace detail {

namespace {

const cv::Size kFlowWindow(15, 15);
constexpr int kFlowLevels = 3;
constexpr int kGrid = 8;              // kGrid x kGrid points per face
constexpr size_t kGridPoints = kGrid * kGrid;
constexpr size_t kMinFlowPoints = 10;
constexpr float kMaxFlowError = 10.f; // median forward-backward error, pixels
constexpr float kMinVisible = 0.5f;   // share of the box that must stay in the image
constexpr float kDuplicateIoU = 0.5f;

float median(std::vector<float>& values) {
    const auto mid = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

float area(const cv::Rect2f& r) {
    return r.width > 0 && r.height > 0 ? r.width * r.height : 0.f;
}

} // namespace

float iou(const cv::Rect2f& a, const cv::Rect2f& b) {
    const float inter = area(a & b);
    const float uni = area(a) + area(b) - inter;
    return uni > 0 ? inter / uni : 0.f;
}

void scaleFrame(const cv::Mat& src, const cv::Size& size, cv::Mat& dst) {
    // Shrinking by an odd whole factor k, bilinear sampling lands on the
    // centre pixel of each k x k block with weight one, which is the pixel
    // exact nearest-neighbour sampling picks without interpolating (1080p to
    // 640 wide is such a case).
    const int k = size.width > 0 ? src.cols / size.width : 0;
    const bool centres = k >= 3 && k % 2 == 1 && src.cols == k * size.width && src.rows == k * size.height &&
                         src.depth() == CV_8U;
    cv::resize(src, dst, size, 0, 0, centres ? cv::INTER_NEAREST_EXACT : cv::INTER_LINEAR);
}

FaceTracker::FaceTracker(const TrackerParams& params) : m_params(params) {}

void FaceTracker::followFlow(const cv::Size& imageSize, bool canFollow) {
    std::vector<Track*> moving;
    std::vector<cv::Point2f> points;
    for (Track& track : m_tracks) {
        if (!track.visible)
            continue;
        const cv::Rect2f box = track.box;
        if (!canFollow || box.width < 4 || box.height < 4) {
            track.visible = false;
            continue;
        }
        moving.push_back(&track);
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
                points.emplace_back(box.x + box.width * (0.15f + 0.7f * x / (kGrid - 1)),
                                    box.y + box.height * (0.15f + 0.7f * y / (kGrid - 1)));
    }
    if (moving.empty())
        return;

    // The points of all faces in one pass each way: every point is followed
    // on its own, and each pass works out the gradients of its first pyramid
    // once for all faces (the pyramids are kept without them).
    std::vector<cv::Point2f> next, back;
    std::vector<uchar> status, backStatus;
    std::vector<float> err;
    cv::calcOpticalFlowPyrLK(m_prevPyramid, m_pyramid, points, next, status, err, kFlowWindow, kFlowLevels);
    cv::calcOpticalFlowPyrLK(m_pyramid, m_prevPyramid, next, back, backStatus, err, kFlowWindow, kFlowLevels);

    for (size_t k = 0; k < moving.size(); ++k) {
        const size_t at = k * kGridPoints;
        const Flow flow{&points[at], &next[at], &back[at], &status[at], &backStatus[at]};
        moving[k]->visible = moveWithFlow(*moving[k], flow, imageSize);
    }
}

bool FaceTracker::moveWithFlow(Track& track, const Flow& flow, const cv::Size& imageSize) {
    const cv::Point2f* points = flow.points;
    const cv::Point2f* next = flow.next;
    const cv::Rect2f box = track.box;
    std::vector<float> fbError;
    std::vector<size_t> good;
    for (size_t i = 0; i < kGridPoints; ++i) {
        if (!flow.status[i] || !flow.backStatus[i])
            continue;
        good.push_back(i);
        fbError.push_back(static_cast<float>(cv::norm(flow.back[i] - points[i])));
    }
    if (good.size() < kMinFlowPoints)
        return false;
    std::vector<float> sortedError = fbError;
    const float medianError = median(sortedError);
    if (medianError > kMaxFlowError)
        return false;

    // Keep the more reliable half: points whose error is at most the median.
    std::vector<size_t> kept;
    std::vector<float> dx, dy;
    for (size_t k = 0; k < good.size(); ++k) {
        if (fbError[k] > medianError)
            continue;
        const size_t i = good[k];
        kept.push_back(i);
        dx.push_back(next[i].x - points[i].x);
        dy.push_back(next[i].y - points[i].y);
    }
    std::vector<float> ratios;
    ratios.reserve(kept.size() * (kept.size() - 1) / 2);
    for (size_t a = 0; a < kept.size(); ++a)
        for (size_t b = a + 1; b < kept.size(); ++b) {
            const double before = cv::norm(points[kept[a]] - points[kept[b]]);
            if (before > 1e-3)
                ratios.push_back(static_cast<float>(cv::norm(next[kept[a]] - next[kept[b]]) / before));
        }
    if (ratios.empty())
        return false;

    const float scale = std::clamp(median(ratios), 0.5f, 2.f);
    const float cx = box.x + box.width / 2 + median(dx);
    const float cy = box.y + box.height / 2 + median(dy);
    const cv::Rect2f moved(cx - box.width * scale / 2, cy - box.height * scale / 2, box.width * scale,
                           box.height * scale);
    const cv::Rect2f image(0.f, 0.f, static_cast<float>(imageSize.width), static_cast<float>(imageSize.height));
    if (area(moved & image) < kMinVisible * area(moved))
        return false;
    track.box = moved;
    return true;
}

void FaceTracker::joinDetections(const std::vector<FaceDetection>& detections) {
    // Greedy matching, best overlap first.
    std::vector<std::tuple<float, size_t, size_t>> pairs;
    for (size_t t = 0; t < m_tracks.size(); ++t)
        for (size_t d = 0; d < detections.size(); ++d) {
            const float overlap = iou(m_tracks[t].box, detections[d].box);
            if (overlap >= m_params.matchIoU)
                pairs.emplace_back(overlap, t, d);
        }
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });

    std::vector<bool> detectionUsed(detections.size(), false);
    for (const auto& [overlap, t, d] : pairs) {
        Track& track = m_tracks[t];
        if (track.detected || detectionUsed[d])
            continue;
        detectionUsed[d] = true;
        track.box = detections[d].box;
        track.lastDetectionScore = detections[d].score;
        track.framesSinceDetection = 0;
        track.visible = true;
        track.detected = true;
    }
    for (size_t d = 0; d < detections.size(); ++d) {
        if (detectionUsed[d])
            continue;
        Track track;
        track.id = m_nextId++;
        if (m_nextId == 0)
            m_nextId = 1; // 0 is never a track id
        track.box = detections[d].box;
        track.lastDetectionScore = detections[d].score;
        track.detected = true;
        m_tracks.push_back(track);
    }

    // A track the detector did not confirm that sits on a confirmed one has
    // drifted onto another face: stop following it.
    for (Track& track : m_tracks) {
        if (track.detected || !track.visible)
            continue;
        for (const Track& other : m_tracks)
            if (other.detected && iou(track.box, other.box) > kDuplicateIoU) {
                track.visible = false;
                break;
            }
    }
}

FrameTracks FaceTracker::update(const cv::Mat& gray, const std::vector<FaceDetection>* detections) {
    // Images only: a stream keeps two pyramids between its frames, and the
    // gradients would make each several times larger.
    cv::buildOpticalFlowPyramid(gray, m_pyramid, kFlowWindow, kFlowLevels, /*withDerivatives=*/false);
    const bool canFollow = !m_prevPyramid.empty() && m_prevPyramid[0].size() == m_pyramid[0].size();
    for (Track& track : m_tracks)
        track.detected = false;
    followFlow(gray.size(), canFollow);
    if (detections)
        joinDetections(*detections);

    FrameTracks out;
    const int skipFrames = std::max(1, m_params.skipFrames);
    const cv::Rect2f image(0.f, 0.f, static_cast<float>(gray.cols), static_cast<float>(gray.rows));
    auto it = m_tracks.begin();
    while (it != m_tracks.end()) {
        Track& track = *it;
        if (!track.detected)
            ++track.framesSinceDetection;
        if (detections && !track.detected && track.framesSinceDetection >= skipFrames) {
            if (track.reported)
                out.ended.push_back(track.id);
            it = m_tracks.erase(it);
            continue;
        }
        if (track.visible && !track.reported && ++track.framesSeen >= m_params.minimalTrackLength)
            track.reported = true;
        if (track.visible && track.reported)
            out.tracks.push_back({track.id, track.box & image, track.lastDetectionScore, track.detected});
        ++it;
    }
    std::swap(m_prevPyramid, m_pyramid);
    return out;
}

} // namespace detail
} // namespace tsdk

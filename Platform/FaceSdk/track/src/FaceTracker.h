#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace tsdk {
namespace detail {

// One face found by the detector, in the coordinates of the tracked image.
struct FaceDetection {
    cv::Rect2f box;
    float score = 0.f;
};

// One live track as reported for a frame.
struct TrackReport {
    uint32_t id = 0;
    cv::Rect2f box;
    float lastDetectionScore = 0.f;
    bool detected = false; // the detector confirmed it in this very frame
};

struct FrameTracks {
    std::vector<TrackReport> tracks;
    std::vector<uint32_t> ended;
};

struct TrackerParams {
    // A track ends once this many frames have passed since its last detection
    // (checked on frames where the detector ran).
    int skipFrames = 18;
    // A track is reported only after it has been seen in this many frames.
    int minimalTrackLength = 1;
    // A detection joins a track when their boxes overlap at least this much.
    float matchIoU = 0.3f;
};

// The tracking state of one stream: joins detections to tracks and carries the
// boxes through the frames between detections with pyramidal optical flow
// (median flow of a point grid, checked forward and backward).
// Not thread-safe: a stream feeds its frames one at a time, in order.
class FaceTracker {
public:
    explicit FaceTracker(const TrackerParams& params);

    // gray: the frame in 8-bit gray at the tracking scale. detections: the
    // detector's faces for this frame, or null when the detector did not run.
    FrameTracks update(const cv::Mat& gray, const std::vector<FaceDetection>* detections);

    size_t liveTracks() const { return m_tracks.size(); }

private:
    struct Track {
        uint32_t id = 0;
        cv::Rect2f box;
        float lastDetectionScore = 0.f;
        int framesSinceDetection = 0;
        int framesSeen = 0;
        bool visible = true;  // the flow still follows the face
        bool reported = false;
        bool detected = false;
    };

    // The grid points of one track, where the flow took them and back.
    struct Flow {
        const cv::Point2f* points;
        const cv::Point2f* next;
        const cv::Point2f* back;
        const uchar* status;
        const uchar* backStatus;
    };

    // Carries the visible tracks to this frame; those the flow loses (or all,
    // when !canFollow) stop being visible.
    void followFlow(const cv::Size& imageSize, bool canFollow);
    static bool moveWithFlow(Track& track, const Flow& flow, const cv::Size& imageSize);
    void joinDetections(const std::vector<FaceDetection>& detections);

    TrackerParams m_params;
    uint32_t m_nextId = 1;
    std::vector<Track> m_tracks;
    std::vector<cv::Mat> m_prevPyramid;
    std::vector<cv::Mat> m_pyramid;
};

float iou(const cv::Rect2f& a, const cv::Rect2f& b);

// Bilinear scaling of an 8-bit frame to size, as cv::resize with INTER_LINEAR
// gives it.
void scaleFrame(const cv::Mat& src, const cv::Size& size, cv::Mat& dst);

} // namespace detail
} // namespace tsdk

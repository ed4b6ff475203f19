#pragma once

// Records a track engine hands to its observer for every finished frame.

#include "fsdk/Image.h"
#include "fsdk/Types.h"

#include <cstdint>
#include <vector>

namespace tsdk {

using StreamId = uint32_t;
using FrameId = uint32_t;
using TrackId = uint32_t;

// Caller's record that travels with a pushed frame. The stream owns it from the
// push on, returns it as `userData` of the frame's result and deletes it
// through this destructor once the result has been delivered (or at once when
// the push is refused or the frame is dropped by a stop).
struct AdditionalFrameData {
    virtual ~AdditionalFrameData() = default;
};

enum EDetectionObject : uint32_t {
    EDetection_Face = 0,
    EDetection_Body = 1,
};

// One tracked object in one frame.
struct TrackInfo {
    fsdk::Rect rect;                // pixels of the pushed image
    TrackId trackId = 0;
    float lastDetectionScore = 0.f; // score of the track's latest detection
    bool isDetector = false;        // detected in this frame (false: carried by the tracker)
};

// The tracks of one object kind in one frame.
struct VisualCallbackData {
    EDetectionObject detectionObject = EDetection_Face;
    std::vector<TrackInfo> trackInfo;
    uint32_t nTrack = 0; // number of entries in trackInfo
};

enum class TrackEndReason : uint32_t {
    NotDetected = 0, // no detection for "skip-frames" frames
};

struct TrackEndCallbackData {
    EDetectionObject detectionObject = EDetection_Face;
    TrackId trackId = 0;
    TrackEndReason reason = TrackEndReason::NotDetected;
};

// The result of one frame of one stream. `tracks` holds one entry per object
// kind that has tracks in the frame (none for a frame without faces).
// `userData` stays owned by the stream, through the batch carrying the result.
struct TrackingResult {
    StreamId streamId = 0;
    FrameId frameId = 0;
    fsdk::Image image;                  // the pushed image, pixels shared
    AdditionalFrameData* userData = nullptr;
    std::vector<VisualCallbackData> tracks;
    std::vector<TrackEndCallbackData> trackEnd;
};

} // namespace tsdk

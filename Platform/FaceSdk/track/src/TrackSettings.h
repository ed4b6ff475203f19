#pragma once

#include "fsdk/ISettingsProvider.h"

namespace tsdk {
namespace detail {

// What a track engine reads from "trackengine.conf" (and the face engine's
// runtime settings), with the values used when a key is absent.
struct TrackSettings {
    int detectorStep = 3;         // "other" "detector-step": detect on every n-th frame
    int skipFrames = 18;          // "other" "skip-frames": frames without detection before a track ends
    int minimalTrackLength = 1;   // "other" "minimal-track-length": frames before a track is reported
    int framesBufferSize = 20;    // "other" "frames-buffer-size": queued frames per stream
    bool detectorScaling = true;  // "other" "detector-scaling": scale frames before detection
    int scaleResultSize = 640;    // "other" "scale-result-size": longer side of the scaled frame
    bool useFaceDetector = true;  // "detectors" "use-face-detector"
    int logSeverity = 3;          // "logging" "severity": 0 debug .. 3 errors only
    int numThreads = 4;           // face engine runtime "Runtime" "numThreads"

    // Reads the keys present in `settings`, clamping values that make no sense
    // (a step below 1 means every frame, a buffer below 1 holds one frame).
    static TrackSettings read(const fsdk::ISettingsProvider* settings, const fsdk::ISettingsProvider* runtime);
};

} // namespace detail
} // namespace tsdk

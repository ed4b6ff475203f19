#include "TrackSettings.h"

#include <algorithm>
#include <thread>

namespace tsdk {
namespace detail {

namespace {

int readInt(const fsdk::ISettingsProvider* settings, const char* section, const char* key, int fallback) {
    return settings ? settings->getValue(section, key).asInt(fallback) : fallback;
}

bool readBool(const fsdk::ISettingsProvider* settings, const char* section, const char* key, bool fallback) {
    return settings ? settings->getValue(section, key).asBool(fallback) : fallback;
}

} // namespace

TrackSettings TrackSettings::read(const fsdk::ISettingsProvider* settings, const fsdk::ISettingsProvider* runtime) {
    TrackSettings s;
    s.detectorStep = std::max(1, readInt(settings, "other", "detector-step", s.detectorStep));
    s.skipFrames = std::max(1, readInt(settings, "other", "skip-frames", s.skipFrames));
    s.minimalTrackLength = std::max(1, readInt(settings, "other", "minimal-track-length", s.minimalTrackLength));
    s.framesBufferSize = std::max(1, readInt(settings, "other", "frames-buffer-size", s.framesBufferSize));
    s.detectorScaling = readInt(settings, "other", "detector-scaling", s.detectorScaling ? 1 : 0) != 0;
    s.scaleResultSize = readInt(settings, "other", "scale-result-size", s.scaleResultSize);
    s.useFaceDetector = readBool(settings, "detectors", "use-face-detector", s.useFaceDetector);
    s.logSeverity = std::clamp(readInt(settings, "logging", "severity", s.logSeverity), 0, 3);

    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = readInt(runtime, "Runtime", "numThreads", s.numThreads);
    // One worker per core at least: a worker runs its passes on its own
    // thread, so fewer workers than cores would leave cores idle while
    // streams wait. Zero or less: one per core.
    s.numThreads = std::clamp(threads, hardware, 4 * hardware);
    return s;
}

} // namespace detail
} // namespace tsdk

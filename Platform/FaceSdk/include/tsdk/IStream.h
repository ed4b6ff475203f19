#pragma once

#include "fsdk/IRefCounted.h"
#include "fsdk/Image.h"
#include "tsdk/TrackingResult.h"

#include <cstdint>

namespace tsdk {

// One video stream of a track engine. Frames are queued and processed on the
// engine's threads; results reach the engine's observer in push order.
struct IStream : fsdk::IRefCounted {
    struct Statistics {
        uint64_t totalFramesCount = 0;     // every push call
        uint64_t pushedFramesCount = 0;    // accepted into the queue
        uint64_t processedFramesCount = 0; // tracked and handed to the observer
        uint64_t refusedFramesCount = 0;   // refused: queue full, stopped, bad image
        uint64_t droppedFramesCount = 0;   // accepted, then dropped by a stop
        uint64_t detectorFramesCount = 0;  // processed frames the detector ran on
    };

    virtual StreamId getId() const = 0;

    // Queues an R8G8B8 image (pixels shared, not copied) and returns at once.
    // The stream owns `data` from the call on, whatever it answers. False when
    // the queue holds "frames-buffer-size" frames already, the stream or its
    // engine is stopped, or the image is not a valid R8G8B8 image.
    virtual bool pushFrame(const fsdk::Image& frame, FrameId frameId, AdditionalFrameData* data) = 0;

    // Refuses further frames, drops the queued ones and waits for a frame in
    // progress; once it returns nothing more of this stream reaches the
    // observer (called from the observer itself, it cannot wait for the delivery
    // it runs in). True the first time, false when already stopped.
    virtual bool stop() = 0;

    virtual Statistics getStatistics() const = 0;
};

} // namespace tsdk

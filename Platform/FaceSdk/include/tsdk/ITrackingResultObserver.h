#pragma once

#include "fsdk/IRefCounted.h"
#include "fsdk/Ref.h"
#include "tsdk/TrackingResult.h"

#include <vector>

namespace tsdk {

// Finished frames of one or more streams, handed to the observer in one call.
// The per-frame records (`userData`) live as long as the batch.
struct ITrackingResultBatch : fsdk::IRefCounted {
    // Streams with results in this batch, each once.
    virtual std::vector<StreamId> getStreamIds() const = 0;
    // The finished frames of one stream, in the order they were pushed; empty
    // for a stream the batch does not carry.
    virtual std::vector<FrameId> getFrameIds(StreamId streamId) const = 0;
    // The result of one frame; a result with null `userData` and no tracks when
    // the batch has no such frame.
    virtual TrackingResult getTrackingResult(StreamId streamId, FrameId frameId) const = 0;
};

// Receiver of a track engine's results. `ready` runs on the engine's threads,
// one call at a time per engine; a stream's frames arrive in push order.
struct ITrackingResultObserver {
    virtual void ready(fsdk::Ref<ITrackingResultBatch> result) = 0;
    virtual ~ITrackingResultObserver() = default;
};

} // namespace tsdk

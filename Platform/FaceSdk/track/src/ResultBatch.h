#pragma once

#include <memory>
#include <vector>

#include "fsdk/RefCountedImpl.h"
#include "tsdk/ITrackingResultObserver.h"

namespace tsdk {
namespace detail {

// A processed frame waiting for delivery; it owns the caller's record.
struct FinishedFrame {
    TrackingResult result; // result.userData points at data
    std::unique_ptr<AdditionalFrameData> data;
};

// Frames of several streams handed to the observer in one call; each
// stream's frames in processing order. Immutable once built.
class ResultBatch final : public fsdk::RefCountedImpl<ITrackingResultBatch> {
public:
    // frames: in delivery order; a stream's frames keep their relative order.
    explicit ResultBatch(std::vector<FinishedFrame>&& frames);

    std::vector<StreamId> getStreamIds() const override;
    std::vector<FrameId> getFrameIds(StreamId streamId) const override;
    TrackingResult getTrackingResult(StreamId streamId, FrameId frameId) const override;

private:
    struct StreamFrames {
        StreamId id;
        std::vector<FinishedFrame> frames;
    };
    const StreamFrames* find(StreamId streamId) const;

    std::vector<StreamFrames> m_streams;
};

} // namespace detail
} // namespace tsdk

/*
 * Groups finished frames by stream and answers the observer's queries over them. The constructor
 * moves each frame into the bucket of its stream id, and every getter walks those buckets through
 * find, so a lookup costs a pass over the streams and then over that stream's frames.
 */
#include "ResultBatch.h"

#include <algorithm>

namespace tsdk {
namespace detail {

ResultBatch::ResultBatch(std::vector<FinishedFrame>&& frames) {
    for (FinishedFrame& frame : frames) {
        const StreamId id = frame.result.streamId;
        // A linear search keeps the buckets in order of each stream's first frame, which is the
        // order getStreamIds reports; a stream's frames stay in input order.
        auto it = std::find_if(m_streams.begin(), m_streams.end(), [id](const StreamFrames& s) { return s.id == id; });
        if (it == m_streams.end())
            it = m_streams.insert(m_streams.end(), StreamFrames{id, {}});
        it->frames.push_back(std::move(frame));
    }
}

const ResultBatch::StreamFrames* ResultBatch::find(StreamId streamId) const {
    for (const StreamFrames& s : m_streams)
        if (s.id == streamId)
            return &s;
    return nullptr;
}

std::vector<StreamId> ResultBatch::getStreamIds() const {
    std::vector<StreamId> ids;
    ids.reserve(m_streams.size());
    for (const StreamFrames& s : m_streams)
        ids.push_back(s.id);
    return ids;
}

std::vector<FrameId> ResultBatch::getFrameIds(StreamId streamId) const {
    std::vector<FrameId> ids;
    if (const StreamFrames* s = find(streamId))
        for (const FinishedFrame& f : s->frames)
            ids.push_back(f.result.frameId);
    return ids;
}

TrackingResult ResultBatch::getTrackingResult(StreamId streamId, FrameId frameId) const {
    if (const StreamFrames* s = find(streamId))
        for (const FinishedFrame& f : s->frames)
            if (f.result.frameId == frameId)
                return f.result;
    // An unknown stream or frame id still gives a result: a default one that carries only the two
    // asked ids.
    TrackingResult none;
    none.streamId = streamId;
    none.frameId = frameId;
    return none;
}

} // namespace detail
} // namespace tsdk

// Receiver of one track engine's results: routes each stream's finished
// frames to the observer that opened the stream.
#pragma once

#include <map>
#include <mutex>

#include "tsdk/ITrackingResultObserver.h"

namespace VAZiridor {

class Observer;

// Threads: AddObserver (observer construction) and RemoveObserver (Stop) run
// on host threads, ready on the engine's threads. m_mutex guards the map and
// stays held while a stream's frames are handed to its observer, so once
// RemoveObserver has returned no delivery to that observer is running or can
// begin. Lock order: m_mutex, then the observer's queue mutex; never the
// other way round.
class BatchObserver : public tsdk::ITrackingResultObserver {
public:
    BatchObserver() = default;
    ~BatchObserver() override = default;
    BatchObserver(const BatchObserver&) = delete;
    BatchObserver& operator=(const BatchObserver&) = delete;

    // Maps streamId to observer (not owned), replacing an existing entry.
    void AddObserver(tsdk::StreamId streamId, Observer* observer);
    // Erases the entry of streamId, waiting for a delivery to it in progress.
    void RemoveObserver(tsdk::StreamId streamId);

    void ready(fsdk::Ref<tsdk::ITrackingResultBatch> result) override;

private:
    // Hands one stream's frames of the batch to its observer.
    void deliver(const tsdk::ITrackingResultBatch& result, tsdk::StreamId streamId);

    std::mutex m_mutex;
    std::map<tsdk::StreamId, Observer*> m_streamsMap;
};

}  // namespace VAZiridor

/*
 * Routes batches of tracking results from the track engine to the observers of their streams.
 * AddObserver and RemoveObserver edit a stream-to-observer map under one mutex. ready walks the
 * batch's streams and calls deliver for each; deliver looks up the observer and hands it every
 * frame's result while still holding that mutex. Failures are caught for each stream and again
 * around the whole walk, and are logged.
 */
#include "BatchObserver.h"

#include <exception>
#include <string>

#include <fmt/format.h>

#include "Observer.h"
#include "SdkLogger.h"

namespace VAZiridor {

namespace {

// Never throws: a message that cannot be built is dropped.
void LogFailure(tsdk::StreamId streamId, const char* what) noexcept {
    // fmt::format and the logger may throw; the empty catch-all swallows that so the noexcept
    // promise holds, which matters because this runs inside ready's catch handlers.
    try {
        const std::string msg =
            what != nullptr
                ? fmt::format("Failed to deliver tracking results of stream {}. What: {}", streamId, what)
                : fmt::format("Failed to deliver tracking results of stream {}.", streamId);
        SdkLogger::LogToOurFiles(ZEL8::LOG_ERROR, msg.c_str());
    } catch (...) {
    }
}

}  // namespace

void BatchObserver::AddObserver(tsdk::StreamId streamId, Observer* observer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streamsMap[streamId] = observer;
}

void BatchObserver::RemoveObserver(tsdk::StreamId streamId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Erasing an id that was never added, or was already removed, does nothing.
    m_streamsMap.erase(streamId);
}

void BatchObserver::ready(fsdk::Ref<tsdk::ITrackingResultBatch> result) {
    // A null batch carries nothing to deliver.
    if (!result) {
        return;
    }
    // This runs on the engine's thread: nothing may leave it as an exception.
    // A failure while one stream's frames are handed over drops only the rest
    // of that stream's frames in this batch.
    try {
        // If getStreamIds itself throws, the outer handlers catch it and no stream of this batch
        // is delivered.
        for (const tsdk::StreamId streamId : result->getStreamIds()) {
            try {
                deliver(*result, streamId);
            } catch (const std::exception& ex) {
                LogFailure(streamId, ex.what());
            } catch (...) {
                LogFailure(streamId, nullptr);
            }
        }
    } catch (const std::exception& ex) {
        const std::string msg = fmt::format("Failed to deliver tracking results. What: {}", ex.what());
        SdkLogger::LogToOurFiles(ZEL8::LOG_ERROR, msg.c_str());
    } catch (...) {
        SdkLogger::LogToOurFiles(ZEL8::LOG_ERROR, "Failed to deliver tracking results.");
    }
}

void BatchObserver::deliver(const tsdk::ITrackingResultBatch& result, tsdk::StreamId streamId) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto found = m_streamsMap.find(streamId);
    if (found == m_streamsMap.end()) {
        // Released before formatting and logging, so a slow log does not hold up AddObserver or
        // RemoveObserver.
        lock.unlock();
        const std::string msg = fmt::format("Common observer for stream {} is not found.", streamId);
        SdkLogger::LogToOurFiles(ZEL8::LOG_ERROR, msg.c_str());
        return;
    }
    Observer* const observer = found->second;
    // The lock stays held across every Ready call. Ready must not call AddObserver or
    // RemoveObserver on this object, or it would deadlock on the non-recursive mutex. If Ready
    // throws, the unique_lock still unlocks and the remaining frames of this stream are skipped.
    for (const tsdk::FrameId frameId : result.getFrameIds(streamId)) {
        observer->Ready(result.getTrackingResult(streamId, frameId));
    }
}

}  // namespace VAZiridor

/*
 * Test helpers for the track engine. Record objects ride on frames as user data and report their
 * destruction to a ReleaseLedger, so a test can find records that were never released or were
 * released more than once. RecordingObserver turns each result batch into one SeenFrame per stream
 * and frame, and wakes any thread waiting in waitFrames(). The ledger and the observer each guard
 * their map with a mutex, because engine threads write while the test thread reads. The ledger
 * must outlive every Record, since each Record keeps a reference to it and calls it from its
 * destructor.
 */
#pragma once

// Helpers shared by the track engine tests: per-frame records that report
// their release, an observer that records what arrives, settings.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "fsdk/ISettingsProvider.h"
#include "tsdk/ITrackEngine.h"

namespace tsdk::test {

// Counts how often each record was released.
class ReleaseLedger {
public:
    // This may run on an engine thread. operator[] starts an unseen id at zero, so the first
    // release stores 1.
    void released(int id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_releases[id];
    }
    int releases(int id) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_releases.find(id);
        // Looks up with find instead of operator[], so asking about an id that was never released
        // does not insert it and does not change count().
        return it == m_releases.end() ? 0 : it->second;
    }
    // Ids released more than once.
    std::vector<int> twice() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> ids;
        for (const auto& [id, n] : m_releases)
            if (n > 1)
                ids.push_back(id);
        return ids;
    }
    // Counts distinct ids released at least once, not the total number of releases. An id released
    // three times adds 1 here.
    size_t count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_releases.size();
    }

private:
    mutable std::mutex m_mutex;
    std::map<int, int> m_releases;
};

struct Record final : AdditionalFrameData {
    Record(int id_, ReleaseLedger& ledger_) : id(id_), ledger(ledger_) {}
    // The destructor is the only path into the ledger, so a release is recorded exactly when the
    // record object is destroyed, on whatever thread destroys it.
    ~Record() override { ledger.released(id); }
    const int id;
    ReleaseLedger& ledger;
};

struct SeenFrame {
    FrameId frameId = 0;
    // Stays -1 when the frame's user data is null or is not a Record.
    int recordId = -1;
    fsdk::Image image;
    std::vector<TrackInfo> faces;
    std::vector<TrackId> ended;
};

// Records every frame that reaches it; after close() any further call counts
// as a late delivery.
class RecordingObserver final : public ITrackingResultObserver {
public:
    void ready(fsdk::Ref<ITrackingResultBatch> batch) override {
        // m_closed is atomic and is read before the lock is taken. A late batch is counted and is
        // still stored below like any other.
        if (m_closed)
            ++m_late;
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_batches;
        for (StreamId s : batch->getStreamIds())
            for (FrameId f : batch->getFrameIds(s)) {
                const TrackingResult r = batch->getTrackingResult(s, f);
                SeenFrame seen;
                seen.frameId = r.frameId;
                // dynamic_cast of a null pointer yields null, so frames with no user data fall
                // through and keep recordId -1.
                if (const auto* record = dynamic_cast<const Record*>(r.userData))
                    seen.recordId = record->id;
                seen.image = r.image;
                for (const VisualCallbackData& v : r.tracks)
                    if (v.detectionObject == EDetection_Face)
                        for (uint32_t i = 0; i < v.nTrack; ++i)
                            seen.faces.push_back(v.trackInfo[i]);
                for (const TrackEndCallbackData& e : r.trackEnd)
                    seen.ended.push_back(e.trackId);
                // operator[] creates a stream's list on its first frame. frames() and waitFrames()
                // use operator[] too, so asking about an unseen stream gives an empty list instead
                // of an error.
                m_frames[s].push_back(std::move(seen));
            }
        // Each waiter re-checks its own stream's count under the mutex, so waking all of them once
        // per batch is enough even when they wait on different streams.
        m_cv.notify_all();
    }

    bool waitFrames(StreamId stream, size_t n, std::chrono::seconds timeout = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Returns false if the timeout passes before the stream holds n frames. With n of 0 it
        // returns true at once.
        return m_cv.wait_for(lock, timeout, [&] { return m_frames[stream].size() >= n; });
    }
    std::vector<SeenFrame> frames(StreamId stream) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy, so the caller can inspect the frames without holding the lock while
        // ready() keeps appending.
        return m_frames[stream];
    }
    size_t total() {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const auto& [id, frames] : m_frames)
            n += frames.size();
        return n;
    }
    int batches() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_batches;
    }
    void close() { m_closed = true; }
    int late() const { return m_late; }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<StreamId, std::vector<SeenFrame>> m_frames;
    int m_batches = 0;
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_late{0};
};

// Each entry is ((section, name), value) and is applied in list order. Every value is stored as an
// int.
inline fsdk::ISettingsProviderPtr makeSettings(
    std::initializer_list<std::pair<std::pair<const char*, const char*>, int>> values) {
    auto created = fsdk::createSettingsProvider(nullptr);
    fsdk::ISettingsProviderPtr settings = created.getValue();
    for (const auto& [key, value] : values)
        settings->setValue(key.first, key.second, fsdk::ISettingsProvider::Value(value));
    return settings;
}


} // namespace tsdk::test

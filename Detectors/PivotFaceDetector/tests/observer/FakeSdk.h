// A scripted face SDK for the observer's tests, installed through the SDK's
// factory seams: estimators answer what the script says, and the track engine
// keeps pushed frames until the test delivers them, on the test's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "fsdk/FaceEngine.h"
#include "tsdk/ITrackEngine.h"

namespace fakesdk {

using fsdk::FSDKError;

// What the fake estimators answer; Ok values by default.
struct Script {
    FSDKError landmarks = FSDKError::Ok;
    bool transformationValid = true;
    FSDKError warp = FSDKError::Ok;
    FSDKError quality = FSDKError::Ok;
    float qualityValue = 0.75f;
    FSDKError headPose = FSDKError::Ok;
    fsdk::HeadPoseEstimation angles;
    FSDKError attributes = FSDKError::Ok;
    fsdk::IAttributeEstimator::EstimationResult attributeValues;
    FSDKError emotions = FSDKError::Ok;
    fsdk::EmotionsEstimation emotionValues;
    FSDKError descriptorCreation = FSDKError::Ok;
    bool descriptorNull = false;
    FSDKError extraction = FSDKError::Ok;
    FSDKError medicalMask = FSDKError::Ok;
    fsdk::MedicalMaskExtended maskResult = fsdk::MedicalMaskExtended::NoMask;
    bool streamNull = false;  // the track engine gives no stream

    // Calls seen by the fakes.
    int emotionCalls = 0;
    uint32_t attributeRequest = 0;
    std::vector<fsdk::Detection> landmarkDetections;
    std::vector<fsdk::Detection> qualityDetections;
    std::vector<fsdk::Detection> headPoseDetections;
};

Script& TheScript();

class FakeStream;

// Per-frame records pushed to a fake stream and not yet delivered.
struct Pending {
    tsdk::FrameId frameId = 0;
    fsdk::Image image;
    tsdk::AdditionalFrameData* data = nullptr;
};

class FakeStream : public fsdk::RefCountedImpl<tsdk::IStream> {
public:
    explicit FakeStream(tsdk::StreamId id) : m_id(id) {}
    ~FakeStream() override;

    tsdk::StreamId getId() const override { return m_id; }
    bool pushFrame(const fsdk::Image& frame, tsdk::FrameId frameId, tsdk::AdditionalFrameData* data) override;
    bool stop() override;
    Statistics getStatistics() const override;

    // Answers of the next pushes, front first; accepted when empty.
    std::deque<bool> answers;
    int stopCalls = 0;
    std::vector<tsdk::FrameId> pushedIds;  // every push, refused ones included
    // Takes the accepted frames not yet delivered.
    std::vector<Pending> Take();

private:
    const tsdk::StreamId m_id;
    mutable std::mutex m_mutex;
    std::vector<Pending> m_pending;
    Statistics m_stats;
};

// One frame result in a batch: tracks and ended tracks beside the pushed frame.
struct FrameContent {
    std::vector<tsdk::VisualCallbackData> tracks;
    std::vector<tsdk::TrackEndCallbackData> trackEnd;
};

class FakeBatch : public fsdk::RefCountedImpl<tsdk::ITrackingResultBatch> {
public:
    ~FakeBatch() override;
    // Adds a stream's frame; the batch owns its record from now on.
    void Add(tsdk::StreamId stream, Pending frame, FrameContent content = {});

    std::vector<tsdk::StreamId> getStreamIds() const override;
    std::vector<tsdk::FrameId> getFrameIds(tsdk::StreamId streamId) const override;
    tsdk::TrackingResult getTrackingResult(tsdk::StreamId streamId, tsdk::FrameId frameId) const override;

    // Called at the start of every getTrackingResult, on the delivering thread.
    std::function<void()> onResult;

private:
    std::vector<tsdk::StreamId> m_order;
    std::map<tsdk::StreamId, std::vector<tsdk::TrackingResult>> m_results;
};

class FakeTrackEngine : public fsdk::RefCountedImpl<tsdk::ITrackEngine> {
public:
    tsdk::IStream* createStream(void* params) override;
    void setTrackingResultObserver(tsdk::ITrackingResultObserver* o) override { observer = o; }
    void stop() override { ++stopCalls; }

    // Hands a batch to the observer on the calling thread.
    void Deliver(fsdk::Ref<tsdk::ITrackingResultBatch> batch) { observer->ready(std::move(batch)); }

    tsdk::ITrackingResultObserver* observer = nullptr;
    std::vector<fsdk::Ref<FakeStream>> streams;
    int stopCalls = 0;
};

// Installs the seams for the lifetime of the object; the last track engine
// made is reachable through TrackEngine().
class Installed {
public:
    Installed();
    ~Installed();
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

    FakeTrackEngine* TrackEngine() const { return m_lastTrackEngine; }

private:
    FakeTrackEngine* m_lastTrackEngine = nullptr;
};

}  // namespace fakesdk

/*
 * Stands in for the face SDK: each estimator fake records what it was given in the shared Script
 * and answers with the error and values the test put there, and the face engine hands out new
 * fakes on every create call. FakeStream queues accepted frames, with their extra data, until the
 * test calls Take, which also counts them as processed. The test then builds a FakeBatch and
 * delivers it itself. Installed resets the Script and registers both engine factories for its
 * lifetime, so it must be constructed before any engine is created.
 */
#include "FakeSdk.h"

#include <algorithm>
#include <cstring>

#include "fsdk/Sizer.h"

namespace fakesdk {

namespace {

using fsdk::Result;
// Shorthand for an SDK result carrying a value; each fake below returns it with the scripted error
// and a payload.
template <class P>
using Rv = fsdk::ResultValue<FSDKError, P>;

// Records every detection it is given, then either returns the scripted error or places five
// points proportionally inside the first detection's rectangle.
struct Landmarks : fsdk::RefCountedImpl<fsdk::IFaceLandmarksDetector> {
    Result<FSDKError> detectLandmarks5(const fsdk::Image&, fsdk::Span<const fsdk::Detection> detections,
                                       fsdk::Span<fsdk::Landmarks5> landmarks) const noexcept override {
        // Detections are logged before the error check, so a test can inspect the boxes even when
        // it scripts a failure.
        for (const auto& d : detections) {
            TheScript().landmarkDetections.push_back(d);
        }
        if (TheScript().landmarks != FSDKError::Ok) {
            return TheScript().landmarks;
        }
        // Eyes, nose and mouth of a face filling the detection.
        const fsdk::FloatRect r = detections[0].m_rect;
        // For a rect at (100, 50) sized 200x100, this first point lands at (160, 90) and the
        // second at (240, 90).
        landmarks[0].landmarks[0] = {r.x + 0.3f * r.width, r.y + 0.4f * r.height};
        landmarks[0].landmarks[1] = {r.x + 0.7f * r.width, r.y + 0.4f * r.height};
        landmarks[0].landmarks[2] = {r.x + 0.5f * r.width, r.y + 0.6f * r.height};
        landmarks[0].landmarks[3] = {r.x + 0.35f * r.width, r.y + 0.8f * r.height};
        landmarks[0].landmarks[4] = {r.x + 0.65f * r.width, r.y + 0.8f * r.height};
        return FSDKError::Ok;
    }
    // Only the five-point form is faked; the 68-point call always fails.
    Result<FSDKError> detectLandmarks68(const fsdk::Image&, fsdk::Span<const fsdk::Detection>,
                                        fsdk::Span<fsdk::Landmarks68>) const noexcept override {
        return FSDKError::UnsupportedFunctionality;
    }
};

struct Warper : fsdk::RefCountedImpl<fsdk::IWarper> {
    // Validity comes only from the script, whatever the detection and landmarks are.
    fsdk::Transformation createTransformation(const fsdk::Detection&, const fsdk::Landmarks5&) const noexcept override {
        fsdk::Transformation t;
        t.isValid = TheScript().transformationValid;
        return t;
    }
    Result<FSDKError> warp(const fsdk::Image&, const fsdk::Transformation&, fsdk::Image& out) const noexcept override {
        if (TheScript().warp != FSDKError::Ok) {
            return TheScript().warp;
        }
        // The output is a fresh 250x250 RGB image, the same edge as getWarpSize reports, with no
        // pixels copied from the input.
        out = fsdk::Image(250, 250, fsdk::Format::R8G8B8);
        return FSDKError::Ok;
    }
    Result<FSDKError> warp(const fsdk::Landmarks5&, const fsdk::Transformation&,
                           fsdk::Landmarks5&) const noexcept override {
        return FSDKError::UnsupportedFunctionality;
    }
    Result<FSDKError> warp(const fsdk::Landmarks68&, const fsdk::Transformation&,
                           fsdk::Landmarks68&) const noexcept override {
        return FSDKError::UnsupportedFunctionality;
    }
    int getWarpSize() const noexcept override { return 250; }
};

struct Quality : fsdk::RefCountedImpl<fsdk::IAGSEstimator> {
    // Logs the detection and returns the scripted error and score as one result, so a failing
    // estimate can still carry a value.
    Rv<float> estimate(const fsdk::Image&, const fsdk::Detection& d) const noexcept override {
        TheScript().qualityDetections.push_back(d);
        return Rv<float>(TheScript().quality, TheScript().qualityValue);
    }
};

struct HeadPose : fsdk::RefCountedImpl<fsdk::IHeadPoseEstimator> {
    // The scripted angles are written to out before the status is returned, so out is set even on
    // a failure.
    Result<FSDKError> estimate(const fsdk::Image&, const fsdk::Detection& d,
                               fsdk::HeadPoseEstimation& out) const noexcept override {
        TheScript().headPoseDetections.push_back(d);
        out = TheScript().angles;
        return TheScript().headPose;
    }
    Result<FSDKError> estimate(const fsdk::Landmarks68&, fsdk::HeadPoseEstimation&) const noexcept override {
        return FSDKError::UnsupportedFunctionality;
    }
};

struct Attributes : fsdk::RefCountedImpl<fsdk::IAttributeEstimator> {
    Result<FSDKError> estimate(const fsdk::Image&, uint32_t request,
                               EstimationResult& out) const noexcept override {
        // Only the most recent request is kept; each call overwrites it.
        TheScript().attributeRequest = request;
        out = TheScript().attributeValues;
        return TheScript().attributes;
    }
};

struct Emotions : fsdk::RefCountedImpl<fsdk::IEmotionsEstimator> {
    Result<FSDKError> estimate(const fsdk::Image&, fsdk::EmotionsEstimation& out) const noexcept override {
        // A count rather than a record, so a test can check that emotions were or were not asked
        // for.
        ++TheScript().emotionCalls;
        out = TheScript().emotionValues;
        return TheScript().emotions;
    }
};

struct MedicalMask : fsdk::RefCountedImpl<fsdk::IMedicalMaskEstimator> {
    Result<FSDKError> estimate(const fsdk::Image&, fsdk::MedicalMaskEstimation&) const noexcept override {
        return FSDKError::UnsupportedFunctionality;
    }
    // The extended form is the one answered from the script; the plain form is unsupported.
    Result<FSDKError> estimate(const fsdk::Image&, fsdk::MedicalMaskEstimationExtended& out) const noexcept override {
        out.result = TheScript().maskResult;
        return TheScript().medicalMask;
    }
};

// Serializes to the eight bytes "FAKEDESC".
struct Descriptor : fsdk::RefCountedImpl<fsdk::IDescriptor> {
    // Reports the same eight bytes that save writes, so a buffer sized from getSize fits exactly.
    void getSize(fsdk::Sizer& sizer, uint32_t) const noexcept override { sizer << std::size_t{8}; }
    Result<Error> load(fsdk::IArchive*, uint32_t) noexcept override { return Error::Ok; }
    Result<Error> save(fsdk::IArchive* archive, uint32_t) const noexcept override {
        // A failed archive write is the only way save can fail.
        return archive->write("FAKEDESC", 8) ? Error::Ok : Error::ArchiveWrite;
    }
    uint32_t getModelVersion() const noexcept override { return 59; }
    // Reports no float data, and get/set both refuse, so only the serialized bytes are usable.
    uint32_t getDescriptorLength() const noexcept override { return 0; }
    bool getDescriptor(float*, uint32_t) const noexcept override { return false; }
    bool setDescriptor(const float*, uint32_t) noexcept override { return false; }
};

struct Extractor : fsdk::RefCountedImpl<fsdk::IDescriptorExtractor> {
    // Leaves the descriptor untouched and returns the scripted error with a fixed score of 1.
    Rv<float> extractFromWarpedImage(const fsdk::Image&, fsdk::IDescriptor*) const noexcept override {
        return Rv<float>(TheScript().extraction, 1.0f);
    }
    uint32_t getModelVersion() const noexcept override { return 59; }
};

struct FaceEngine : fsdk::RefCountedImpl<fsdk::IFaceEngine> {
    // Wraps a new fake in the requested smart pointer with an Ok status; every factory call yields
    // a separate instance, though all of them share TheScript.
    template <class Fake, class P>
    static Rv<P> Make() {
        return Rv<P>(FSDKError::Ok, P(fsdk::acquire(new Fake())));
    }
    // Detection and matching are not faked; callers get UnsupportedFunctionality.
    Rv<fsdk::IDetectorPtr> createDetector(fsdk::ObjectDetectorClassType, fsdk::SensorType,
                                          const fsdk::LaunchOptions*) noexcept override {
        return Rv<fsdk::IDetectorPtr>(FSDKError::UnsupportedFunctionality);
    }
    Rv<fsdk::IFaceLandmarksDetectorPtr> createFaceLandmarksDetector(uint32_t,
                                                                    const fsdk::LaunchOptions*) noexcept override {
        return Make<Landmarks, fsdk::IFaceLandmarksDetectorPtr>();
    }
    Rv<fsdk::IHeadPoseEstimatorPtr> createHeadPoseEstimator(const fsdk::LaunchOptions*) noexcept override {
        return Make<HeadPose, fsdk::IHeadPoseEstimatorPtr>();
    }
    Rv<fsdk::IAGSEstimatorPtr> createAGSEstimator(const fsdk::LaunchOptions*) noexcept override {
        return Make<Quality, fsdk::IAGSEstimatorPtr>();
    }
    Rv<fsdk::IAttributeEstimatorPtr> createAttributeEstimator(const fsdk::LaunchOptions*) noexcept override {
        return Make<Attributes, fsdk::IAttributeEstimatorPtr>();
    }
    Rv<fsdk::IMedicalMaskEstimatorPtr> createMedicalMaskEstimator(const fsdk::LaunchOptions*) noexcept override {
        return Make<MedicalMask, fsdk::IMedicalMaskEstimatorPtr>();
    }
    Rv<fsdk::IEmotionsEstimatorPtr> createEmotionsEstimator(const fsdk::LaunchOptions*) noexcept override {
        return Make<Emotions, fsdk::IEmotionsEstimatorPtr>();
    }
    Rv<fsdk::IDescriptorPtr> createDescriptor(uint32_t) noexcept override {
        // A scripted error is checked first, so it wins over descriptorNull when both are set.
        if (TheScript().descriptorCreation != FSDKError::Ok) {
            return Rv<fsdk::IDescriptorPtr>(TheScript().descriptorCreation);
        }
        if (TheScript().descriptorNull) {
            // An Ok status with a null pointer, for exercising callers that must check the value
            // and not only the status.
            return Rv<fsdk::IDescriptorPtr>(FSDKError::Ok, nullptr);
        }
        return Make<Descriptor, fsdk::IDescriptorPtr>();
    }
    Rv<fsdk::IDescriptorExtractorPtr> createExtractor(uint32_t, const fsdk::LaunchOptions*) noexcept override {
        return Make<Extractor, fsdk::IDescriptorExtractorPtr>();
    }
    Rv<fsdk::IDescriptorMatcherPtr> createMatcher(uint32_t) noexcept override {
        return Rv<fsdk::IDescriptorMatcherPtr>(FSDKError::UnsupportedFunctionality);
    }
    Rv<fsdk::IWarperPtr> createWarper() noexcept override { return Make<Warper, fsdk::IWarperPtr>(); }

    // The providers are held by reference-counted Refs, so the engine keeps them alive until they
    // are replaced or the engine is destroyed.
    Result<FSDKError> setSettingsProvider(fsdk::ISettingsProvider* p) noexcept override {
        m_settings.assign(p);
        return FSDKError::Ok;
    }
    Result<FSDKError> setRuntimeSettingsProvider(fsdk::ISettingsProvider* p) noexcept override {
        m_runtime.assign(p);
        return FSDKError::Ok;
    }
    fsdk::ISettingsProvider* getSettingsProvider() const noexcept override { return m_settings.get(); }
    fsdk::ISettingsProvider* getRuntimeSettingsProvider() const noexcept override { return m_runtime.get(); }

    fsdk::Ref<fsdk::ISettingsProvider> m_settings;
    fsdk::Ref<fsdk::ISettingsProvider> m_runtime;
};

}  // namespace

// A function-local static, created on first use and shared by every fake in the process;
// Installed's constructor resets it to defaults.
Script& TheScript() {
    static Script script;
    return script;
}

// Frames pushed but never taken still own their extra data; it is freed here.
FakeStream::~FakeStream() {
    for (Pending& p : m_pending) {
        delete p.data;
    }
}

// The mutex guards the queue and the statistics against a test thread calling Take or
// getStatistics concurrently.
bool FakeStream::pushFrame(const fsdk::Image& frame, tsdk::FrameId frameId, tsdk::AdditionalFrameData* data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Logged before the answer is known, so refused pushes appear too.
    pushedIds.push_back(frameId);
    ++m_stats.totalFramesCount;
    bool accept = true;
    // Scripted answers are consumed one per push; once they run out, every push is accepted.
    if (!answers.empty()) {
        accept = answers.front();
        answers.pop_front();
    }
    if (!accept) {
        // The stream owns the record whatever it answers.
        ++m_stats.refusedFramesCount;
        delete data;
        return false;
    }
    ++m_stats.pushedFramesCount;
    m_pending.push_back(Pending{frameId, frame, data});
    return true;
}

bool FakeStream::stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // True only for the first call; later calls are counted and return false.
    return ++stopCalls == 1;
}

tsdk::IStream::Statistics FakeStream::getStatistics() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stats;
}

// Swaps the queue out under the lock, leaving it empty for the next pushes.
std::vector<Pending> FakeStream::Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Pending> taken;
    taken.swap(m_pending);
    // This is the only place processed grows, so pushed minus processed is the number of frames
    // waiting to be taken.
    m_stats.processedFramesCount += taken.size();
    return taken;
}

FakeBatch::~FakeBatch() {
    // The batch owns every added record's user data, including the copies it handed out through
    // getTrackingResult.
    for (auto& [stream, results] : m_results) {
        for (tsdk::TrackingResult& r : results) {
            delete r.userData;
        }
    }
}

void FakeBatch::Add(tsdk::StreamId stream, Pending frame, FrameContent content) {
    // A stream's first Add fixes its position in m_order, because the map itself iterates by id;
    // Add(102) then Add(100) gives stream ids {102, 100}.
    if (m_results.find(stream) == m_results.end()) {
        m_order.push_back(stream);
    }
    tsdk::TrackingResult r;
    r.streamId = stream;
    r.frameId = frame.frameId;
    r.image = frame.image;
    r.userData = frame.data;
    r.tracks = std::move(content.tracks);
    r.trackEnd = std::move(content.trackEnd);
    m_results[stream].push_back(std::move(r));
}

// Streams are returned in order of first appearance.
std::vector<tsdk::StreamId> FakeBatch::getStreamIds() const { return m_order; }

// An unknown stream yields an empty list rather than an error.
std::vector<tsdk::FrameId> FakeBatch::getFrameIds(tsdk::StreamId streamId) const {
    std::vector<tsdk::FrameId> ids;
    const auto found = m_results.find(streamId);
    if (found != m_results.end()) {
        for (const tsdk::TrackingResult& r : found->second) {
            ids.push_back(r.frameId);
        }
    }
    return ids;
}

// The hook fires before the lookup, so a test can act, for example push or stop, while the
// observer is mid-delivery.
tsdk::TrackingResult FakeBatch::getTrackingResult(tsdk::StreamId streamId, tsdk::FrameId frameId) const {
    if (onResult) {
        onResult();
    }
    const auto found = m_results.find(streamId);
    if (found != m_results.end()) {
        for (const tsdk::TrackingResult& r : found->second) {
            if (r.frameId == frameId) {
                // The returned copy shares the userData pointer with the stored record; the batch
                // still frees it.
                return r;
            }
        }
    }
    // An unknown stream or frame gives a default-constructed result.
    return {};
}

tsdk::IStream* FakeTrackEngine::createStream(void* params) {
    // Any non-null params, or a scripted streamNull, makes creation fail.
    if (params != nullptr || TheScript().streamNull) {
        return nullptr;
    }
    // Ids start at 100 and keep counting across every engine in the process, so two streams never
    // share an id.
    static tsdk::StreamId nextId = 100;
    auto stream = fsdk::acquire(new FakeStream(nextId++));
    // The engine keeps its own reference so the test can reach the stream and script its answers.
    streams.push_back(stream);
    // One reference goes to the caller.
    stream->retain();
    return stream.get();
}

Installed::Installed() {
    // Each installation starts from default answers and empty call logs.
    TheScript() = Script{};
    fsdk::setFaceEngineFactory([](const char*, const char*, const char*) {
        return Rv<fsdk::IFaceEnginePtr>(FSDKError::Ok, fsdk::IFaceEnginePtr(fsdk::acquire(new FaceEngine())));
    });
    // Captures this to remember the last engine made; the factory is cleared in the destructor, so
    // it is not called after this object is gone.
    tsdk::setTrackEngineFactory([this](fsdk::IFaceEngine*, const fsdk::ISettingsProviderPtr&, vsdk::IVehicleEngine*,
                                       const fsdk::LaunchOptions*) {
        auto* engine = new FakeTrackEngine();
        m_lastTrackEngine = engine;
        return Rv<tsdk::ITrackEnginePtr>(FSDKError::Ok, tsdk::ITrackEnginePtr(fsdk::acquire(engine)));
    });
}

Installed::~Installed() {
    // Empty factories undo the installation for later tests.
    fsdk::setFaceEngineFactory({});
    tsdk::setTrackEngineFactory({});
}

}  // namespace fakesdk

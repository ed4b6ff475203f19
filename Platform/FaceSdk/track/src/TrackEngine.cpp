/*
 * Implements the public engine and stream objects as thin wrappers over one shared EngineCore,
 * plus the entry point that builds an engine. createTrackEngine calls the factory set by
 * setTrackEngineFactory if there is one, and otherwise createOwnTrackEngine, which reads the
 * settings, creates a face detector and puts both into an EngineCore. Every Stream holds the core
 * and its own StreamState by shared_ptr, so the core stays alive while any engine or stream object
 * does. Destroying a Stream closes it in the core; destroying the engine stops the core.
 */
#include "tsdk/ITrackEngine.h"

#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include "EngineCore.h"
#include "fsdk/RefCountedImpl.h"

namespace tsdk {

namespace {

using detail::EngineCore;
using detail::StreamState;

class Stream final : public fsdk::RefCountedImpl<IStream> {
public:
    Stream(std::shared_ptr<EngineCore> core, std::shared_ptr<StreamState> state)
        : m_core(std::move(core)), m_state(std::move(state)) {}

    ~Stream() override { m_core->closeStream(m_state); }

    StreamId getId() const override { return m_state->id(); }

    bool pushFrame(const fsdk::Image& frame, FrameId frameId, AdditionalFrameData* data) override {
        // Ownership of the caller's record is taken before anything can throw, so the record is
        // destroyed rather than leaked when push fails with an exception.
        std::unique_ptr<AdditionalFrameData> owned(data);
        try {
            return m_core->push(m_state, frame, frameId, std::move(owned));
        } catch (const std::exception& e) {
            m_core->log()(detail::Log::Error, "stream {}: push failed: {}", m_state->id(), e.what());
            return false;
        }
    }

    bool stop() override { return m_core->stopStream(*m_state); }

    Statistics getStatistics() const override { return m_state->statistics(); }

private:
    const std::shared_ptr<EngineCore> m_core;
    const std::shared_ptr<StreamState> m_state;
};

class TrackEngine final : public fsdk::RefCountedImpl<ITrackEngine> {
public:
    explicit TrackEngine(std::shared_ptr<EngineCore> core) : m_core(std::move(core)) {}

    ~TrackEngine() override { m_core->stop(); }

    IStream* createStream(void* params) override {
        // Any non-null params makes creation fail; streams are only made with their defaults.
        if (params)
            return nullptr;
        try {
            std::shared_ptr<StreamState> state = m_core->openStream();
            // A null state from openStream gives a null stream as well.
            return state ? new Stream(m_core, std::move(state)) : nullptr;
        } catch (const std::exception& e) {
            m_core->log()(detail::Log::Error, "stream not created: {}", e.what());
            return nullptr;
        }
    }

    void setTrackingResultObserver(ITrackingResultObserver* observer) override { m_core->setObserver(observer); }

    void stop() override { m_core->stop(); }

private:
    const std::shared_ptr<EngineCore> m_core;
};

fsdk::ResultValue<fsdk::FSDKError, ITrackEnginePtr> createOwnTrackEngine(fsdk::IFaceEngine* faceEngine,
                                                                         const fsdk::ISettingsProviderPtr& settings,
                                                                         vsdk::IVehicleEngine* vehicleEngine,
                                                                         const fsdk::LaunchOptions* launchOptions) {
    using fsdk::FSDKError;
    // A face engine is required, and a vehicle engine is refused rather than ignored.
    if (!faceEngine)
        return FSDKError::InvalidInput;
    if (vehicleEngine)
        return FSDKError::UnsupportedFunctionality;

    // The thread count comes from the face engine's runtime provider; every other value comes from
    // the track settings.
    const detail::TrackSettings s = detail::TrackSettings::read(settings.get(), faceEngine->getRuntimeSettingsProvider());
    const detail::Log log(s.logSeverity);
    // The launch options reach the detector; tracking itself runs on the CPU.

    auto detector = faceEngine->createDetector(fsdk::FACE_DET_DEFAULT, fsdk::SensorType::Visible, launchOptions);
    if (detector.isError()) {
        log(detail::Log::Error, "face detector not created: {}", detector.what());
        return detector.getError();
    }
    // A detector result that reports success but holds a null detector is treated as an internal
    // error.
    if (!detector.getValue())
        return FSDKError::Internal;

    auto core = std::make_shared<EngineCore>(faceEngine, s, std::move(detector).getValue());
    log(detail::Log::Info,
        "created: detector-step {}, skip-frames {}, minimal-track-length {}, frames-buffer-size {}, "
        "scale-result-size {}, threads {}",
        s.detectorStep, s.skipFrames, s.minimalTrackLength, s.framesBufferSize,
        s.detectorScaling ? s.scaleResultSize : 0, s.numThreads);
    return {FSDKError::Ok, fsdk::make_ref<TrackEngine>(std::move(core))};
}

// Both the mutex and the replacement factory are function-local statics, so they exist on first
// use, whatever the static initialisation order is.
std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

TrackEngineFactory& factory() {
    static TrackEngineFactory replacement;
    return replacement;
}

} // namespace

fsdk::ResultValue<fsdk::FSDKError, ITrackEnginePtr> createTrackEngine(fsdk::IFaceEngine* faceEngine,
                                                                      const fsdk::ISettingsProviderPtr& settings,
                                                                      vsdk::IVehicleEngine* vehicleEngine,
                                                                      const fsdk::LaunchOptions* launchOptions) noexcept {
    try {
        // The factory is copied under the lock and called after it is released, so a replacement
        // that itself calls setTrackEngineFactory does not deadlock on factoryMutex.
        TrackEngineFactory replacement;
        {
            std::lock_guard<std::mutex> lock(factoryMutex());
            replacement = factory();
        }
        if (replacement)
            return replacement(faceEngine, settings, vehicleEngine, launchOptions);
        return createOwnTrackEngine(faceEngine, settings, vehicleEngine, launchOptions);
    } catch (const std::bad_alloc&) {
        return fsdk::FSDKError::Internal;
    } catch (const std::exception& e) {
        fsdk::log::print(fsdk::log::SV_ERROR, (std::string("TrackEngine: not created: ") + e.what()).c_str());
        return fsdk::FSDKError::Internal;
    } catch (...) {
        return fsdk::FSDKError::Internal;
    }
}

TrackEngineFactory setTrackEngineFactory(TrackEngineFactory replacement) {
    std::lock_guard<std::mutex> lock(factoryMutex());
    // The previous factory is handed back so the caller can restore it; setting an empty one makes
    // createTrackEngine build its own engine again.
    TrackEngineFactory previous = std::move(factory());
    factory() = std::move(replacement);
    return previous;
}

} // namespace tsdk

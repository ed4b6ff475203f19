/*
 * Builds, shares and releases the SDK objects behind an Engines holder. Under a process-wide
 * mutex, the constructor posts one task to a shared dynamic thread pool and waits for it. That
 * task sets up logging, then creates or reuses the face engine, the track-engine bundle and the
 * estimator set, in that order. Each step forms a key from the settings it uses and reuses the
 * live object in its static pool of weak references. The order is required because the track
 * engine and the estimators are made from the face engine. The destructor releases the three
 * shares on the same pool, or on the calling thread when posting fails.
 */
#include "Engines.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include <boost/filesystem/path.hpp>
#include <fmt/format.h>

#include "SdkLogger.h"
#include "TypesImpl.h"

namespace VAZiridor {

namespace {

// Serialises whole constructions, pool creation included.
std::mutex& ConstructionMutex() {
    // A function-local static is initialised once, on first use, and C++11 makes that
    // initialisation thread-safe.
    static std::mutex mutex;
    return mutex;
}

void LogInfo(const std::string& text) { SdkLogger::LogToOurFiles(ZEL8::LOG_INFO, text.c_str()); }

// The SDK's factories answer a code and a reference: a code other than Ok
// throws `whatMessage` with the SDK's text; a null reference throws
// `nullMessage`.
template <class R>
auto TakeOrThrow(R&& result, const char* whatMessage, const char* nullMessage) {
    // whatMessage is formatted at run time with the SDK's text as its only argument, so it should
    // hold a single {}; a string that asks for more arguments throws fmt::format_error instead.
    if (result.isError()) {
        throw std::runtime_error(fmt::format(fmt::runtime(whatMessage), result.what()));
    }
    auto value = std::move(result.getValue());
    if (!value) {
        throw std::runtime_error(nullMessage);
    }
    return value;
}

// The pointer refers into the optional, so the optional must outlive the call that receives it.
const fsdk::LaunchOptions* OrNull(const std::optional<fsdk::LaunchOptions>& options) {
    return options ? &*options : nullptr;
}

std::string SdkDataPath(const Configurations& config) {
    // For installPath "/opt/x" this gives "/opt/x/FaceSdk/gpu/data".
    return (boost::filesystem::path(config.installPath) / "FaceSdk/gpu" / "data").string();
}

using Value = fsdk::ISettingsProvider::Value;

}  // namespace

ZelRiDezaz::PDynamicThreadPool Engines::sm_threadPool;
std::map<std::string, fsdk::WeakRef<fsdk::IFaceEngine>> Engines::sm_faceEnginePool;
std::map<std::string, std::weak_ptr<Engines::Tracker>> Engines::sm_trackEnginePool;
std::map<std::string, std::weak_ptr<Engines::Estimators>> Engines::sm_estimatorsPool;

Engines::Tracker::Tracker(fsdk::Ref<tsdk::ITrackEngine> trackingEngine_,
                          fsdk::Ref<fsdk::ISettingsProvider> trackingConf_)
    : trackingEngine(std::move(trackingEngine_)), trackingConf(std::move(trackingConf_)) {
    // From here on the engine delivers results on its own threads.
    trackingEngine->setTrackingResultObserver(&batchObserver);
}

Engines::Tracker::~Tracker() {
    // No result reaches batchObserver once stop has returned.
    trackingEngine->stop();
}

Engines::Engines(const Configurations& config) {
    std::unique_lock<std::mutex> lock(ConstructionMutex());
    // Checked under ConstructionMutex, so two first constructions cannot both create the pool;
    // once created, it is kept for the whole process.
    if (!sm_threadPool) {
        sm_threadPool = ZelRiDezaz::CreateDynamicThreadPool(nullptr, "PivotFaceDetector", 256, 1, 1, true);
    }
    // The task refers to this holder and to config: both outlive it since we wait.
    auto result = sm_threadPool->PostTask([this, &config]() -> std::exception_ptr {
        try {
            SdkLogger::InitLogger(config.logger, "observer");
            CreateFaceEngine(config);
            CreateTracker(config);
            CreateEstimators(config);
            // The two face-engine providers are null here when the face engine was shared.
            SdkLogger::LogConfigFiles(m_faceEngineConfig, m_runtimeConfig, m_tracker->trackingConf);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    // get blocks until the task has finished, which keeps `this` and `config` valid for the whole
    // lambda.
    const std::exception_ptr error = result.get();
    if (error) {
        // The lock goes first, then whatever the attempt filled, here on this
        // thread, as the exception leaves.
        lock.unlock();
        std::rethrow_exception(error);
    }
}

Engines::~Engines() {
    // The estimators and the track engine were made from faceEngine, so they are released before
    // it. Resetting m_tracker may stop the track engine when this was its last holder.
    auto teardown = [this] {
        estimators.reset();
        m_tracker.reset();
        faceEngine.reset();
    };
    // posted is set only after PostTask returns. If the wait throws after a successful post, the
    // teardown is not run a second time on this thread.
    bool posted = false;
    try {
        // Null only when the library's statics are already gone.
        if (sm_threadPool) {
            auto done = sm_threadPool->PostTask(teardown);
            posted = true;
            // The wait keeps `this` alive for as long as the lambda can run.
            done.wait();
        }
    } catch (...) {
        // Refused by the pool (or the wait failed): fall through.
    }
    if (!posted) {
        // Nothing may leak: tear down here instead.
        teardown();
    }
    // m_runtimeConfig and m_faceEngineConfig go with the members, on this thread.
}

std::array<std::size_t, 3> Engines::PoolSizes() {
    // The lock keeps a concurrent construction's operator[] insertions from racing these size
    // reads. Entries are never erased, so expired keys are counted too.
    std::lock_guard<std::mutex> lock(ConstructionMutex());
    return {sm_faceEnginePool.size(), sm_trackEnginePool.size(), sm_estimatorsPool.size()};
}

void Engines::CreateFaceEngine(const Configurations& config) {
    // Checked before anything is created: a target of 0 or below would divide
    // by a zero side below and give the track engine a nonsense scale.
    if (config.downscalingTarget <= 0) {
        throw std::runtime_error(
            fmt::format("Invalid downscaling target {}: it must be a positive number of pixels",
                        config.downscalingTarget));
    }

    // Example key:
    // "threads4,w1920,h1080,roiW1280,roiH720,downscalingTarget640,minFaceSize5,DetAlg2". The
    // device is not part of the key, so holders that differ only in device share one face engine
    // and the runtime settings of whichever holder created it.
    const std::string hash =
        fmt::format("threads{},w{},h{},roiW{},roiH{},downscalingTarget{},minFaceSize{},DetAlg{}", config.numThreads,
                    config.frameSize.width, config.frameSize.height, config.roi.width, config.roi.height,
                    config.downscalingTarget, config.minFaceSize, static_cast<int32_t>(config.detecionAlg));
    // operator[] inserts an empty weak reference the first time a key is seen. The std::map node
    // is stable, so `entry` stays valid until it is assigned below. If creation fails, the entry
    // stays empty or expired, and lock() returns null for the next holder.
    fsdk::WeakRef<fsdk::IFaceEngine>& entry = sm_faceEnginePool[hash];
    if (fsdk::Ref<fsdk::IFaceEngine> shared = entry.lock()) {
        faceEngine = std::move(shared);
        LogInfo(fmt::format("Using shared faceengine, shared props: {}", hash));
        return;
    }
    faceEngine = nullptr;
    LogInfo(fmt::format("Creating new faceengine, shared props: {}", hash));

    const std::string sdkDataPath = SdkDataPath(config);
    {
        // Each provider result lives in its own block; only the reference is kept in the member.
        auto provider = fsdk::createSettingsProvider((sdkDataPath + "/faceengine.conf").c_str());
        if (provider.isError()) {
            throw std::runtime_error("Unable to create settings provider for faceengine.conf");
        }
        m_faceEngineConfig = provider.getValue();
    }
    {
        auto provider = fsdk::createSettingsProvider((sdkDataPath + "/runtime.conf").c_str());
        if (provider.isError()) {
            throw std::runtime_error("Unable to create settings provider for runtime.conf");
        }
        m_runtimeConfig = provider.getValue();
    }
    // A provider is judged by its code alone; guard the writes all the same.
    if (!m_faceEngineConfig || !m_runtimeConfig) {
        throw std::runtime_error(!m_faceEngineConfig ? "Unable to create settings provider for faceengine.conf"
                                                     : "Unable to create settings provider for runtime.conf");
    }

    m_runtimeConfig->setValue("Runtime", "numThreads", Value(config.numThreads));
    // The number of compute streams is set to the same value as the thread count.
    m_runtimeConfig->setValue("Runtime", "numComputeStreams", Value(config.numThreads));
    m_runtimeConfig->setValue("Runtime", "deviceClass",
                              Value(config.deviceInfo.type == DeviceType::GPU ? "gpu" : "cpu"));
    m_runtimeConfig->setValue("Runtime", "defaultGpuDevice", Value(config.deviceInfo.id));
    m_runtimeConfig->setValue("Runtime", "programCacheSize", Value(1024));

    // For example, a ROI of 1920x1080 with a target of 640 becomes 640x360 (1080*640/1920), and
    // 720x1280 becomes 360x640. The products are taken in int64 so that large sides times the
    // target cannot overflow.
    const int32_t w = config.roi.width;
    const int32_t h = config.roi.height;
    const int32_t t = config.downscalingTarget;
    int32_t finalWidth = w;
    int32_t finalHeight = h;
    // When the target is at least the longer ROI side, the frame keeps its size. A square ROI
    // smaller than the target takes the else branch below.
    if (t >= std::max(w, h)) {
        LogInfo(fmt::format("No downscaling, frame will be as is: ({}x{})", w, h));
    } else {
        if (w > h) {
            finalWidth = t;
            finalHeight = static_cast<int32_t>(static_cast<int64_t>(h) * t / w);
        } else {
            finalWidth = static_cast<int32_t>(static_cast<int64_t>(w) * t / h);
            finalHeight = t;
        }
        LogInfo(fmt::format("Will apply downscaling, frame will be: ({}x{})", finalWidth, finalHeight));
    }
    // minFaceSize is a percentage of the final height, capped at that height. For example, 5% of
    // 360 gives 18, and any value above 100 gives 360.
    const int32_t minFaceSize = static_cast<int32_t>(
        std::min<int64_t>(static_cast<int64_t>(config.minFaceSize) * finalHeight / 100, finalHeight));
    LogInfo(fmt::format("Minumum face size in pixels: {}", minFaceSize));

    m_faceEngineConfig->setValue("FaceDetV1::Settings", "minFaceSize", Value(minFaceSize));
    m_faceEngineConfig->setValue("FaceDetV2::Settings", "minFaceSize", Value(minFaceSize));
    m_faceEngineConfig->setValue("FaceDetV3::Settings", "minFaceSize", Value(minFaceSize));
    m_faceEngineConfig->setValue("DescriptorFactory::Settings", "model", Value(EXTRACTOR_ALG));

    const std::map<DetectionAlg, std::string> detectionAlgMap = {
        {DetectionAlg::V1, "FaceDetV1"}, {DetectionAlg::V2, "FaceDetV2"}, {DetectionAlg::V3, "FaceDetV3"}};
    // at throws std::out_of_range for any algorithm outside the three mapped ones; the
    // constructor's task catches that and rethrows it to the caller.
    m_faceEngineConfig->setValue("system", "defaultDetectorType", Value(detectionAlgMap.at(config.detecionAlg)));

    const int32_t verbose = SdkLogger::IsVerboseLogging() ? 4 : 0;
    m_faceEngineConfig->setValue("system", "verboseLogging", Value(verbose));
    m_runtimeConfig->setValue("Runtime", "verboseLogging", Value(verbose));

    // The engine is created from the data path only; the adjusted settings are attached right
    // after.
    faceEngine = TakeOrThrow(fsdk::createFaceEngine(sdkDataPath.c_str(), nullptr, nullptr),
                             "Failed to create face engine instance. What: {}", "Failed to create face engine instance.");
    // The engine is made from the data folder alone and takes the changed
    // settings only now.
    faceEngine->setSettingsProvider(m_faceEngineConfig.get());
    faceEngine->setRuntimeSettingsProvider(m_runtimeConfig.get());

    // The object is published to the pool only after it was created and configured successfully.
    entry = faceEngine;
}

void Engines::CreateTracker(const Configurations& config) {
    // Example key:
    // "device1-0,detectorStep7,detectionsSkipped0,minimalTrackLength1,roiW1280,roiH720,scale-result-size640".
    const std::string hash = fmt::format(
        "device{}-{},detectorStep{},detectionsSkipped{},minimalTrackLength{},roiW{},roiH{},scale-result-size{}",
        static_cast<int32_t>(config.deviceInfo.type), config.deviceInfo.id, config.detectorStep,
        config.detectionsSkipped, config.minimalTrackLength, config.roi.width, config.roi.height,
        config.downscalingTarget);
    std::weak_ptr<Tracker>& entry = sm_trackEnginePool[hash];
    if (std::shared_ptr<Tracker> shared = entry.lock()) {
        m_tracker = std::move(shared);
        LogInfo(fmt::format("Using shared trackengine, shared props: {}", hash));
        return;
    }
    m_tracker = nullptr;
    LogInfo(fmt::format("Creating new trackengine, shared props: {}", hash));

    // CPU leaves the options empty, so the factory receives a null pointer. GPU selects the GPU.
    // Every other device type selects NPU_ASCEND.
    std::optional<fsdk::LaunchOptions> launchOptions;
    if (config.deviceInfo.type == DeviceType::GPU) {
        launchOptions = fsdk::LaunchOptions{fsdk::DeviceClass::GPU, true, config.deviceInfo.id};
    } else if (config.deviceInfo.type != DeviceType::CPU) {
        launchOptions = fsdk::LaunchOptions{fsdk::DeviceClass::NPU_ASCEND, true, config.deviceInfo.id};
    }

    const std::string trackEngineConfPath = SdkDataPath(config) + "/trackengine.conf";
    auto provider = fsdk::createSettingsProvider(trackEngineConfPath.c_str());
    // Unlike the face-engine providers, this provider is checked for both an error code and a null
    // value in one test.
    if (provider.isError() || !provider.getValue()) {
        throw std::runtime_error("Unable to create settings provider for trackengine.conf");
    }
    fsdk::Ref<fsdk::ISettingsProvider> trackEngineConf = provider.getValue();

    trackEngineConf->setValue("other", "detector-step", Value(config.detectorStep));
    trackEngineConf->setValue("other", "skip-frames", Value(config.detectionsSkipped));
    trackEngineConf->setValue("other", "minimal-track-length", Value(config.minimalTrackLength));
    trackEngineConf->setValue("other", "tracker-type", Value("kitTracker"));
    trackEngineConf->setValue("other", "frames-buffer-size", Value(20));
    trackEngineConf->setValue("other", "detector-scaling", Value(1));
    // This equals the longer side of the frame computed in CreateFaceEngine. A 1920x1080 ROI with
    // a target of 640 gives 640; with a target of 2000 it gives 1920.
    const int32_t scaleResultSize =
        std::min(std::max(config.roi.width, config.roi.height), config.downscalingTarget);
    trackEngineConf->setValue("other", "scale-result-size", Value(scaleResultSize));
    LogInfo(fmt::format("scale-result-size will be: {}", scaleResultSize));
    trackEngineConf->setValue("detectors", "use-face-detector", Value(true));
    trackEngineConf->setValue("face", "face-landmarks-detection", Value(0));
    trackEngineConf->setValue("human", "inactive-tracks-lifetime", Value(50));
    const bool verbose = SdkLogger::IsVerboseLogging();
    trackEngineConf->setValue("logging", "severity", Value(verbose ? 0 : 3));
    trackEngineConf->setValue("logging", "mode", Value("l2c"));

    // faceEngine must already be set by CreateFaceEngine, which the constructor's task runs first.
    fsdk::Ref<tsdk::ITrackEngine> engine =
        TakeOrThrow(tsdk::createTrackEngine(faceEngine.get(), trackEngineConf, nullptr, OrNull(launchOptions)),
                    "Failed to create tracker engine instance. What: {}", "Failed to create tracker engine instance.");
    // The Tracker constructor registers its batchObserver, so results may arrive from here on; the
    // pool entry is published only after that.
    m_tracker = std::make_shared<Tracker>(std::move(engine), std::move(trackEngineConf));
    entry = m_tracker;
}

void Engines::CreateEstimators(const Configurations& config) {
    // The key holds only the device. A later holder on the same device reuses estimators that were
    // created from another holder's face engine.
    const std::string hash =
        fmt::format("device{}-{}", static_cast<int32_t>(config.deviceInfo.type), config.deviceInfo.id);
    std::weak_ptr<Estimators>& entry = sm_estimatorsPool[hash];
    if (std::shared_ptr<Estimators> shared = entry.lock()) {
        estimators = std::move(shared);
        LogInfo(fmt::format("Using shared estimators, shared props: {}", hash));
        return;
    }
    estimators = nullptr;
    LogInfo(fmt::format("Creating new estimators, shared props: {}", hash));

    // In the holder at once, so a failure below leaves the filled part there.
    estimators = std::make_shared<Estimators>();
    Estimators& set = *estimators;

    // Attributes and emotions always run on the CPU, whatever the configured device.
    const std::optional<fsdk::LaunchOptions> launchOptionsCpu =
        fsdk::LaunchOptions{fsdk::DeviceClass::CPU_AUTO, true, -1};
    std::optional<fsdk::LaunchOptions> launchOptions;
    std::optional<fsdk::LaunchOptions> launchOptionsNpu;
    // For CPU and HuaweiNPU, launchOptions stays empty, so landmarks, quality, head pose and
    // medical mask get null options. Only the extractor moves to the NPU.
    if (config.deviceInfo.type == DeviceType::GPU) {
        launchOptions = fsdk::LaunchOptions{fsdk::DeviceClass::GPU, true, config.deviceInfo.id};
    } else if (config.deviceInfo.type == DeviceType::HuaweiNPU) {
        // The extractor goes to the NPU like the track engine of this device.
        launchOptionsNpu = fsdk::LaunchOptions{fsdk::DeviceClass::NPU_ASCEND, true, config.deviceInfo.id};
    }

    set.landmarks = TakeOrThrow(faceEngine->createFaceLandmarksDetector(0, OrNull(launchOptions)),
                                "Failed to create face landmarks detector instance. What: {}",
                                "Failed to create face landmarks detector instance.");
    set.warper = TakeOrThrow(faceEngine->createWarper(), "Failed to create warper instance. What: {}",
                             "Failed to create warper instance.");
    set.quality = TakeOrThrow(faceEngine->createAGSEstimator(OrNull(launchOptions)),
                              "Failed to create quality estimator instance. What: {}",
                              "Failed to create quality estimator instance.");
    set.headPose = TakeOrThrow(faceEngine->createHeadPoseEstimator(OrNull(launchOptions)),
                               "Failed to create head pose estimator instance. What: {}",
                               "Failed to create head pose estimator instance.");
    // The NPU options win when set; otherwise the extractor gets the same options as the other
    // device-bound estimators.
    set.extractor = TakeOrThrow(
        faceEngine->createExtractor(0, launchOptionsNpu ? OrNull(launchOptionsNpu) : OrNull(launchOptions)),
        "Failed to create extractor instance. What: {}", "Failed to create extractor instance.");
    set.attributes = TakeOrThrow(faceEngine->createAttributeEstimator(OrNull(launchOptionsCpu)),
                                 "Failed to create attributes estimator instance. What: {}",
                                 "Failed to create attributes estimator instance.");
    set.emotions = TakeOrThrow(faceEngine->createEmotionsEstimator(OrNull(launchOptionsCpu)),
                               "Failed to create emotions estimator instance. What: {}",
                               "Failed to create emotions estimator instance.");
    set.medicalMask = TakeOrThrow(faceEngine->createMedicalMaskEstimator(OrNull(launchOptions)),
                                  "Failed to create medical mask estimator instance. What: {}",
                                  "Failed to create medical mask estimator instance.");

    // The set is published only after every member was created successfully.
    entry = estimators;
}

}  // namespace VAZiridor

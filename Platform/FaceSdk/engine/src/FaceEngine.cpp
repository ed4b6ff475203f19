#include "fsdk/IFaceEngine.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <opencv2/core/ocl.hpp>
#include <opencv2/dnn.hpp>

#include <facenets/Models.h>

#include "CvImage.h"
#include "Descriptor.h"
#include "Detector.h"
#include "Estimators.h"
#include "PixelRecycler.h"
#include "SettingsProvider.h"

namespace fsdk {
namespace detail {
namespace {

namespace fs = std::filesystem;

int intSetting(ISettingsProvider* p, const char* section, const char* key, int fallback) {
    return p ? p->getValue(section, key).asInt(fallback) : fallback;
}
float floatSetting(ISettingsProvider* p, const char* section, const char* key, float fallback) {
    return p ? p->getValue(section, key).asFloat(fallback) : fallback;
}
std::string textSetting(ISettingsProvider* p, const char* section, const char* key, const std::string& fallback) {
    return p ? p->getValue(section, key).asString(fallback) : fallback;
}

// Changes of the SDK's own providers are counted (settingsRevision); those of
// another implementation are not, so what is read from one is never kept.
bool isOwnProvider(ISettingsProvider* provider) noexcept {
    return dynamic_cast<SettingsProvider*>(provider) != nullptr;
}

const char* const kDetectorSections[4] = {nullptr, "FaceDetV1::Settings", "FaceDetV2::Settings",
                                          "FaceDetV3::Settings"};
constexpr int kDefaultTiles[4] = {1, 1, 2, 4};

// Threads: any thread creates objects and swaps providers. m_mutex guards the
// two providers and is never held while a created object runs; the descriptor
// model of per-comparison descriptors is read through m_modelCache without it.
class FaceEngine final : public RefCountedImpl<IFaceEngine> {
public:
    FaceEngine(std::string dataPath, ISettingsProviderPtr conf, ISettingsProviderPtr runtime)
        : m_dataPath(std::move(dataPath)),
          m_defaultConf(conf),
          m_defaultRuntime(runtime),
          m_conf(std::move(conf)),
          m_runtime(std::move(runtime)),
          m_logger(std::make_shared<Logger>()) {
        m_confCounted = isOwnProvider(m_conf.get());
        // Before any object of any engine runs a pass; once per process.
        facenets::runPassesOnCallerThread();
        applySettings();
        const EngineConfig c = snapshot();
        m_logger->write(log::SV_INFO, "Face engine {}: data folder {}, models {}", getVersionString(), m_dataPath,
                        c.modelsFolder);
    }

    ResultValue<FSDKError, IDetectorPtr> createDetector(ObjectDetectorClassType type, SensorType sensor,
                                                        const LaunchOptions* options) noexcept override {
        if (sensor != SensorType::Visible)
            return FSDKError::UnsupportedFunctionality;
        if (type < FACE_DET_DEFAULT || type > FACE_DET_V3)
            return FSDKError::InvalidInput;
        return create<IDetector>("face detector", options, [type](const EngineConfig& c, const Placement& p) {
            return make_ref<FaceDetector>(c, type == FACE_DET_DEFAULT ? c.defaultDetector : type, p);
        });
    }

    ResultValue<FSDKError, IFaceLandmarksDetectorPtr> createFaceLandmarksDetector(
        uint32_t modelVersion, const LaunchOptions* options) noexcept override {
        if (modelVersion != 0)
            return FSDKError::UnsupportedModelVersion;
        return create<IFaceLandmarksDetector>("landmarks detector", options, [](const EngineConfig& c,
                                                                                 const Placement& p) {
            return make_ref<LandmarksDetector>(c, p);
        });
    }

    ResultValue<FSDKError, IHeadPoseEstimatorPtr> createHeadPoseEstimator(
        const LaunchOptions* options) noexcept override {
        return create<IHeadPoseEstimator>("head pose estimator", options,
                                          [](const EngineConfig& c, const Placement& p) {
                                              return make_ref<HeadPoseEstimator>(c, p);
                                          });
    }

    ResultValue<FSDKError, IAGSEstimatorPtr> createAGSEstimator(const LaunchOptions* options) noexcept override {
        return create<IAGSEstimator>("AGS estimator", options, [](const EngineConfig&, const Placement&) {
            return make_ref<AGSEstimator>();
        });
    }

    ResultValue<FSDKError, IAttributeEstimatorPtr> createAttributeEstimator(
        const LaunchOptions* options) noexcept override {
        return create<IAttributeEstimator>("attribute estimator", options,
                                           [](const EngineConfig& c, const Placement& p) {
                                               return make_ref<AttributeEstimator>(c, p);
                                           });
    }

    ResultValue<FSDKError, IMedicalMaskEstimatorPtr> createMedicalMaskEstimator(
        const LaunchOptions* options) noexcept override {
        return create<IMedicalMaskEstimator>("medical mask estimator", options,
                                             [](const EngineConfig&, const Placement&) {
                                                 return make_ref<MedicalMaskEstimator>();
                                             });
    }

    ResultValue<FSDKError, IEmotionsEstimatorPtr> createEmotionsEstimator(
        const LaunchOptions* options) noexcept override {
        return create<IEmotionsEstimator>("emotions estimator", options,
                                          [](const EngineConfig& c, const Placement& p) {
                                              return make_ref<EmotionsEstimator>(c, p);
                                          });
    }

    ResultValue<FSDKError, IDescriptorPtr> createDescriptor(uint32_t modelVersion) noexcept override {
        uint32_t version = 0;
        const FSDKError e = resolveModel(modelVersion, version);
        if (e != FSDKError::Ok)
            return e;
        try {
            return {FSDKError::Ok, IDescriptorPtr(make_ref<Descriptor>(version, kDescriptorLength))};
        } catch (...) {
            return FSDKError::Internal;
        }
    }

    ResultValue<FSDKError, IDescriptorExtractorPtr> createExtractor(uint32_t modelVersion,
                                                                    const LaunchOptions* options) noexcept override {
        uint32_t version = 0;
        const FSDKError e = resolveModel(modelVersion, version);
        if (e != FSDKError::Ok)
            return e;
        return create<IDescriptorExtractor>("descriptor extractor", options,
                                            [version](const EngineConfig& c, const Placement& p) {
                                                return make_ref<DescriptorExtractor>(c, version, p);
                                            });
    }

    ResultValue<FSDKError, IDescriptorMatcherPtr> createMatcher(uint32_t modelVersion) noexcept override {
        uint32_t version = 0;
        const FSDKError e = resolveModel(modelVersion, version);
        if (e != FSDKError::Ok)
            return e;
        try {
            return {FSDKError::Ok, IDescriptorMatcherPtr(make_ref<DescriptorMatcher>(version))};
        } catch (...) {
            return FSDKError::Internal;
        }
    }

    ResultValue<FSDKError, IWarperPtr> createWarper() noexcept override {
        try {
            const EngineConfig c = snapshot();
            if (c.warpSize < 32 || c.warpSize > 1024) {
                m_logger->write(log::SV_ERROR, "Warper size {} is outside 32..1024", c.warpSize);
                return FSDKError::InvalidConfig;
            }
            return {FSDKError::Ok, IWarperPtr(make_ref<Warper>(c))};
        } catch (...) {
            return FSDKError::Internal;
        }
    }

    Result<FSDKError> setSettingsProvider(ISettingsProvider* provider) noexcept override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_conf = provider ? ISettingsProviderPtr(provider) : m_defaultConf;
            m_confCounted = isOwnProvider(m_conf.get());
        }
        noteSettingsChange();
        applySettings();
        return FSDKError::Ok;
    }

    Result<FSDKError> setRuntimeSettingsProvider(ISettingsProvider* provider) noexcept override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_runtime = provider ? ISettingsProviderPtr(provider) : m_defaultRuntime;
        }
        applySettings();
        return FSDKError::Ok;
    }

    ISettingsProvider* getSettingsProvider() const noexcept override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_conf.get();
    }

    ISettingsProvider* getRuntimeSettingsProvider() const noexcept override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_runtime.get();
    }

private:
    EngineConfig snapshot() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        ISettingsProvider* conf = m_conf.get();
        ISettingsProvider* rt = m_runtime.get();
        EngineConfig c;
        c.logger = m_logger;
        c.numComputeStreams = intSetting(rt, "Runtime", "numComputeStreams", 1);
        c.deviceClass = textSetting(rt, "Runtime", "deviceClass", "cpu");
        c.defaultGpuDevice = intSetting(rt, "Runtime", "defaultGpuDevice", 0);

        const std::string detector = textSetting(conf, "system", "defaultDetectorType", "FaceDetV3");
        c.defaultDetector = detector == "FaceDetV1"   ? FACE_DET_V1
                            : detector == "FaceDetV2" ? FACE_DET_V2
                                                      : FACE_DET_V3;
        for (int t = FACE_DET_V1; t <= FACE_DET_V3; ++t) {
            DetectorSettings& d = c.detectors[t];
            d.minFaceSize = std::max(0, intSetting(conf, kDetectorSections[t], "minFaceSize", 20));
            d.scoreThreshold = std::clamp(floatSetting(conf, kDetectorSections[t], "scoreThreshold", 0.55f), 0.f, 1.f);
            d.nmsThreshold = std::clamp(floatSetting(conf, kDetectorSections[t], "nmsThreshold", 0.3f), 0.f, 1.f);
            d.maxTiles = std::clamp(intSetting(conf, kDetectorSections[t], "maxTiles", kDefaultTiles[t]), 1, 8);
        }
        c.warpSize = intSetting(conf, "Warper::Settings", "size", 250);

        std::string models = textSetting(conf, "system", "modelsPath", "");
        if (!models.empty()) {
            fs::path p(models);
            if (p.is_relative())
                p = fs::path(m_dataPath) / p;
            c.modelsFolder = p.string();
        } else if (facenets::modelsPresent((fs::path(m_dataPath) / "models").string())) {
            c.modelsFolder = (fs::path(m_dataPath) / "models").string();
        } else {
            c.modelsFolder = facenets::assetsModelFolder();
        }
        return c;
    }

    void applySettings() noexcept {
        try {
            int verbose = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                verbose = std::max(intSetting(m_conf.get(), "system", "verboseLogging", 0),
                                   intSetting(m_runtime.get(), "Runtime", "verboseLogging", 0));
            }
            m_logger->setLevel(verbose);
            m_logger->write(log::SV_DEBUG, "Settings applied: verboseLogging {}", verbose);
        } catch (...) {
        }
    }

    // The configured descriptor model. Descriptors are made per comparison
    // from many threads: while no settings changed since the last read (and
    // the provider is the SDK's own, whose changes are counted) this is one
    // atomic load, no lock and no settings look-up.
    uint32_t descriptorModel() const {
        const uint64_t revision = settingsRevision();
        const uint64_t cached = m_modelCache.load(std::memory_order_acquire);
        if (cached >> kModelBits == revision)
            return static_cast<uint32_t>(cached & kModelMask);
        uint32_t model = 0;
        bool counted = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            model = static_cast<uint32_t>(
                std::max(0, intSetting(m_conf.get(), "DescriptorFactory::Settings", "model", kDescriptorModelVersion)));
            counted = m_confCounted;
        }
        if (counted && model <= kModelMask && revision < (uint64_t{1} << (64 - kModelBits)))
            m_modelCache.store(revision << kModelBits | model, std::memory_order_release);
        return model;
    }

    FSDKError resolveModel(uint32_t requested, uint32_t& version) const {
        try {
            version = requested ? requested : descriptorModel();
        } catch (...) {
            return FSDKError::Internal;
        }
        if (version != kDescriptorModelVersion) {
            m_logger->write(log::SV_ERROR, "Descriptor model {} is not available; this SDK has model {}", version,
                            kDescriptorModelVersion);
            return FSDKError::UnsupportedModelVersion;
        }
        return FSDKError::Ok;
    }

    template <class I, class Make>
    ResultValue<FSDKError, Ref<I>> create(const char* what, const LaunchOptions* options, Make make) noexcept {
        try {
            const EngineConfig c = snapshot();
            Placement placement;
            const FSDKError e = resolvePlacement(c, options, placement);
            if (e != FSDKError::Ok) {
                m_logger->write(log::SV_ERROR, "Cannot create {}: {}", what, toString(e));
                return e;
            }
            try {
                Ref<I> object = make(c, placement);
                m_logger->write(log::SV_DEBUG, "Created {} on {} ({} instances)", what, placement.device,
                                placement.instances);
                return {FSDKError::Ok, std::move(object)};
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception& ex) {
                m_logger->write(log::SV_ERROR, "Cannot create {}: model not loaded from {}: {}", what,
                                c.modelsFolder, ex.what());
                return FSDKError::ModelNotLoaded;
            }
        } catch (...) {
            return FSDKError::Internal;
        }
    }

    // While engines exist, frames kept for reuse (process-wide) and idle for
    // 2 s go back on the recycler's thread. Streams end with their engine
    // (the last detector of a camera setup gone): all kept frames go back
    // when it closes, and the thread with the last engine; other engines'
    // streams map what they need again. Destroyed last, after the engine's
    // own images.
    const PixelRecycler::Hold m_framesKept{PixelRecycler::instance()};
    const std::string m_dataPath;
    const ISettingsProviderPtr m_defaultConf;
    const ISettingsProviderPtr m_defaultRuntime;
    mutable std::mutex m_mutex;
    ISettingsProviderPtr m_conf;     // guarded by m_mutex
    bool m_confCounted = false;      // m_conf is the SDK's own provider; guarded by m_mutex
    // The revision a model was read at and the model, in one word; 0 (no
    // revision is 0) until the first read.
    static constexpr int kModelBits = 24;
    static constexpr uint64_t kModelMask = (uint64_t{1} << kModelBits) - 1;
    mutable std::atomic<uint64_t> m_modelCache{0};
    ISettingsProviderPtr m_runtime;  // guarded by m_mutex
    const std::shared_ptr<Logger> m_logger;
};

FSDKError loadProvider(const std::string& path, ISettingsProviderPtr& out) {
    auto r = createOwnSettingsProvider(path.c_str());
    if (r.isError())
        return r.getError() == FSDKError::InvalidPath ? FSDKError::InvalidPath : FSDKError::InvalidConfig;
    out = r.getValue();
    return FSDKError::Ok;
}

ResultValue<FSDKError, IFaceEnginePtr> createOwnFaceEngine(const char* dataPath, const char* configPath,
                                                           const char* runtimeConfigPath) noexcept {
    try {
        std::error_code ec;
        if (!dataPath || !*dataPath || !fs::is_directory(dataPath, ec)) {
            log::print(log::SV_ERROR, "Face engine: the data folder does not exist");
            return FSDKError::InvalidPath;
        }
        const fs::path data(dataPath);
        ISettingsProviderPtr conf, runtime;
        FSDKError e = loadProvider(configPath ? configPath : (data / "faceengine.conf").string(), conf);
        if (e == FSDKError::Ok)
            e = loadProvider(runtimeConfigPath ? runtimeConfigPath : (data / "runtime.conf").string(), runtime);
        if (e != FSDKError::Ok) {
            const std::string text = std::string("Face engine: cannot load its settings: ") + toString(e);
            log::print(log::SV_ERROR, text.c_str());
            return e;
        }
        return {FSDKError::Ok, IFaceEnginePtr(make_ref<FaceEngine>(dataPath, conf, runtime))};
    } catch (...) {
        return FSDKError::Internal;
    }
}

std::mutex g_factoryMutex;
FaceEngineFactory g_factory;

}  // namespace

FSDKError resolvePlacement(const EngineConfig& config, const LaunchOptions* options, Placement& out) {
    DeviceClass device = DeviceClass::CPU_AUTO;
    int id = config.defaultGpuDevice;
    bool concurrent = true;
    if (options) {
        device = options->deviceClass;
        id = options->deviceId;
        concurrent = options->runConcurrently;
    } else if (config.deviceClass == "gpu") {
        device = DeviceClass::GPU;
    } else if (config.deviceClass == "npu") {
        device = DeviceClass::NPU_ASCEND;
    } else if (config.deviceClass != "cpu") {
        config.logger->write(log::SV_ERROR, "Unknown deviceClass \"{}\"", config.deviceClass);
        return FSDKError::InvalidDevice;
    }

    Placement p;
    // Net copies are made only as calls overlap; one per core at least, since
    // each pass keeps one core busy and more callers than copies would queue.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    p.instances = concurrent ? std::max({1, config.numComputeStreams, cores}) : 1;
    switch (device) {
    case DeviceClass::CPU:
    case DeviceClass::CPU_AVX2:
    case DeviceClass::CPU_AUTO: p.device = "cpu"; break;
    case DeviceClass::GPU:
    case DeviceClass::GPU_INT8:
    case DeviceClass::GPU_MOBILE:
    case DeviceClass::NPU_ASCEND:
        if (id < 0) {
            config.logger->write(log::SV_ERROR, "Device id {} is not valid", id);
            return FSDKError::InvalidDevice;
        }
        if (device != DeviceClass::NPU_ASCEND && cv::ocl::haveOpenCL()) {
            p.runner.target = cv::dnn::DNN_TARGET_OPENCL;
            p.device = "OpenCL";
        } else {
            // No accelerator in this build: the nets run on the CPU.
            config.logger->write(log::SV_WARN, "Device class {} device {} not available; running on the CPU",
                                 static_cast<int>(device), id);
            p.device = "cpu";
        }
        break;
    default:
        config.logger->write(log::SV_ERROR, "Device class {} is not supported", static_cast<int>(device));
        return FSDKError::InvalidDevice;
    }
    out = p;
    return FSDKError::Ok;
}

}  // namespace detail

FaceEngineFactory setFaceEngineFactory(FaceEngineFactory factory) {
    std::lock_guard<std::mutex> lock(detail::g_factoryMutex);
    FaceEngineFactory previous = std::move(detail::g_factory);
    detail::g_factory = std::move(factory);
    return previous;
}

ResultValue<FSDKError, IFaceEnginePtr> createFaceEngine(const char* dataPath, const char* configPath,
                                                        const char* runtimeConfigPath) noexcept {
    FaceEngineFactory factory;
    {
        std::lock_guard<std::mutex> lock(detail::g_factoryMutex);
        factory = detail::g_factory;
    }
    if (factory) {
        try {
            return factory(dataPath, configPath, runtimeConfigPath);
        } catch (...) {
            return FSDKError::Internal;
        }
    }
    return detail::createOwnFaceEngine(dataPath, configPath, runtimeConfigPath);
}

}  // namespace fsdk

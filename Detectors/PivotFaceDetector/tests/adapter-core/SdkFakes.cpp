/*
 * Implements the fake face engine's factories and the release journal that the fakes' Tracked base
 * writes to. Each named factory goes through Make, which records the call and its launch options
 * and then answers as the test's Answer map says: an error, an empty pointer, or a new fake. The
 * estimator fakes fail every estimation call with FSDKError::Internal, so tests exercise only
 * their creation, ownership and release. Journal entries and the alive count are function-local
 * statics, and one mutex guards the entry list.
 */
#include "SdkFakes.h"

namespace fakes {

namespace {

// A function-local static is built on its first call, so Journal works from any translation unit
// without depending on the order in which statics are initialised.
std::mutex& JournalMutex() {
    static std::mutex mutex;
    return mutex;
}

// Shared by Add and Take; every access must hold JournalMutex.
std::vector<Release>& Entries() {
    static std::vector<Release> entries;
    return entries;
}

using fsdk::FSDKError;
using fsdk::Result;

// Both landmark calls fail, so nothing downstream ever receives landmark data from this fake.
struct Landmarks : Tracked<fsdk::IFaceLandmarksDetector> {
    Landmarks() : Tracked("landmarks") {}
    Result<FSDKError> detectLandmarks5(const fsdk::Image&, fsdk::Span<const fsdk::Detection>,
                                       fsdk::Span<fsdk::Landmarks5>) const noexcept override {
        return FSDKError::Internal;
    }
    Result<FSDKError> detectLandmarks68(const fsdk::Image&, fsdk::Span<const fsdk::Detection>,
                                        fsdk::Span<fsdk::Landmarks68>) const noexcept override {
        return FSDKError::Internal;
    }
};

// createTransformation returns a value-initialised Transformation and every warp fails; only
// getWarpSize gives a usable answer.
struct Warper : Tracked<fsdk::IWarper> {
    Warper() : Tracked("warper") {}
    fsdk::Transformation createTransformation(const fsdk::Detection&, const fsdk::Landmarks5&) const noexcept override {
        return {};
    }
    Result<FSDKError> warp(const fsdk::Image&, const fsdk::Transformation&, fsdk::Image&) const noexcept override {
        return FSDKError::Internal;
    }
    Result<FSDKError> warp(const fsdk::Landmarks5&, const fsdk::Transformation&,
                           fsdk::Landmarks5&) const noexcept override {
        return FSDKError::Internal;
    }
    Result<FSDKError> warp(const fsdk::Landmarks68&, const fsdk::Transformation&,
                           fsdk::Landmarks68&) const noexcept override {
        return FSDKError::Internal;
    }
    int getWarpSize() const noexcept override { return 250; }
};

// Failing answers carry no value, so callers must check the error before reading the result.
struct Quality : Tracked<fsdk::IAGSEstimator> {
    Quality() : Tracked("quality") {}
    Rv<float> estimate(const fsdk::Image&, const fsdk::Detection&) const noexcept override {
        return Rv<float>(FSDKError::Internal);
    }
};

struct HeadPose : Tracked<fsdk::IHeadPoseEstimator> {
    HeadPose() : Tracked("headPose") {}
    Result<FSDKError> estimate(const fsdk::Image&, const fsdk::Detection&,
                               fsdk::HeadPoseEstimation&) const noexcept override {
        return FSDKError::Internal;
    }
    Result<FSDKError> estimate(const fsdk::Landmarks68&, fsdk::HeadPoseEstimation&) const noexcept override {
        return FSDKError::Internal;
    }
};

struct Attributes : Tracked<fsdk::IAttributeEstimator> {
    Attributes() : Tracked("attributes") {}
    Result<FSDKError> estimate(const fsdk::Image&, uint32_t,
                               fsdk::IAttributeEstimator::EstimationResult&) const noexcept override {
        return FSDKError::Internal;
    }
};

struct Emotions : Tracked<fsdk::IEmotionsEstimator> {
    Emotions() : Tracked("emotions") {}
    Result<FSDKError> estimate(const fsdk::Image&, fsdk::EmotionsEstimation&) const noexcept override {
        return FSDKError::Internal;
    }
};

struct MedicalMask : Tracked<fsdk::IMedicalMaskEstimator> {
    MedicalMask() : Tracked("medicalMask") {}
    Result<FSDKError> estimate(const fsdk::Image&, fsdk::MedicalMaskEstimation&) const noexcept override {
        return FSDKError::Internal;
    }
    Result<FSDKError> estimate(const fsdk::Image&, fsdk::MedicalMaskEstimationExtended&) const noexcept override {
        return FSDKError::Internal;
    }
};

// Extraction fails, but getModelVersion still answers, so code that only queries the version works
// against this fake.
struct Extractor : Tracked<fsdk::IDescriptorExtractor> {
    Extractor() : Tracked("extractor") {}
    Rv<float> extractFromWarpedImage(const fsdk::Image&, fsdk::IDescriptor*) const noexcept override {
        return Rv<float>(FSDKError::Internal);
    }
    uint32_t getModelVersion() const noexcept override { return 59; }
};

}  // namespace

// Stores the calling thread's id with the name, so tests can check which thread released a fake.
void Journal::Add(const std::string& name) {
    std::lock_guard<std::mutex> lock(JournalMutex());
    Entries().push_back({name, std::this_thread::get_id()});
}

// Swapping under the lock empties the shared list in one step. Entries added after it go to the
// next Take: after three releases Take returns three entries, and an immediate second Take returns
// none.
std::vector<Release> Journal::Take() {
    std::lock_guard<std::mutex> lock(JournalMutex());
    std::vector<Release> taken;
    taken.swap(Entries());
    return taken;
}

// Tracked's constructor increments this and its destructor decrements it, so it reads 0 only when
// no fake is alive; being atomic, it needs no mutex.
std::atomic<int>& Journal::Alive() {
    static std::atomic<int> alive{0};
    return alive;
}

// The call and its options are recorded before the answer is chosen, so Error and Null calls also
// appear in calls and options. calls keeps repeats, but options keeps only the last call per name.
// With answers {"warper": Null}, createWarper records "warper", stores nullopt and returns Ok with
// an empty IWarperPtr; no Warper is built, so Alive is unchanged.
template <class Fake, class P>
Rv<P> FakeFaceEngine::Make(const std::string& name, const fsdk::LaunchOptions* launchOptions) {
    calls.push_back(name);
    // Copies the pointee, so the caller's pointer is not kept; a null pointer is stored as
    // nullopt.
    options[name] = launchOptions ? std::optional<fsdk::LaunchOptions>(*launchOptions) : std::nullopt;
    const auto it = m_answers.find(name);
    // A name missing from the map is answered with a new object.
    const Answer answer = it == m_answers.end() ? Answer::Object : it->second;
    switch (answer) {
    case Answer::Error:
        return Rv<P>(FSDKError::ModelNotLoaded);
    case Answer::Null:
        return Rv<P>(FSDKError::Ok, P());
    case Answer::Object:
        break;
    }
    // The fake is built only on this path, and its Tracked base counts it alive from this point.
    return Rv<P>(FSDKError::Ok, P(fsdk::acquire(new Fake())));
}

// This bypasses Make, so the call is neither recorded nor affected by the Answer map;
// createDescriptor and createMatcher behave the same way.
Rv<fsdk::IDetectorPtr> FakeFaceEngine::createDetector(fsdk::ObjectDetectorClassType, fsdk::SensorType,
                                                     const fsdk::LaunchOptions*) noexcept {
    return Rv<fsdk::IDetectorPtr>(FSDKError::UnsupportedFunctionality);
}
Rv<fsdk::IFaceLandmarksDetectorPtr> FakeFaceEngine::createFaceLandmarksDetector(
    uint32_t, const fsdk::LaunchOptions* options) noexcept {
    return Make<Landmarks, fsdk::IFaceLandmarksDetectorPtr>("landmarks", options);
}
Rv<fsdk::IHeadPoseEstimatorPtr> FakeFaceEngine::createHeadPoseEstimator(const fsdk::LaunchOptions* options) noexcept {
    return Make<HeadPose, fsdk::IHeadPoseEstimatorPtr>("headPose", options);
}
Rv<fsdk::IAGSEstimatorPtr> FakeFaceEngine::createAGSEstimator(const fsdk::LaunchOptions* options) noexcept {
    return Make<Quality, fsdk::IAGSEstimatorPtr>("quality", options);
}
Rv<fsdk::IAttributeEstimatorPtr> FakeFaceEngine::createAttributeEstimator(
    const fsdk::LaunchOptions* options) noexcept {
    return Make<Attributes, fsdk::IAttributeEstimatorPtr>("attributes", options);
}
Rv<fsdk::IMedicalMaskEstimatorPtr> FakeFaceEngine::createMedicalMaskEstimator(
    const fsdk::LaunchOptions* options) noexcept {
    return Make<MedicalMask, fsdk::IMedicalMaskEstimatorPtr>("medicalMask", options);
}
Rv<fsdk::IEmotionsEstimatorPtr> FakeFaceEngine::createEmotionsEstimator(const fsdk::LaunchOptions* options) noexcept {
    return Make<Emotions, fsdk::IEmotionsEstimatorPtr>("emotions", options);
}
Rv<fsdk::IDescriptorPtr> FakeFaceEngine::createDescriptor(uint32_t) noexcept {
    return Rv<fsdk::IDescriptorPtr>(FSDKError::UnsupportedFunctionality);
}
Rv<fsdk::IDescriptorExtractorPtr> FakeFaceEngine::createExtractor(uint32_t,
                                                                  const fsdk::LaunchOptions* options) noexcept {
    return Make<Extractor, fsdk::IDescriptorExtractorPtr>("extractor", options);
}
Rv<fsdk::IDescriptorMatcherPtr> FakeFaceEngine::createMatcher(uint32_t) noexcept {
    return Rv<fsdk::IDescriptorMatcherPtr>(FSDKError::UnsupportedFunctionality);
}
Rv<fsdk::IWarperPtr> FakeFaceEngine::createWarper() noexcept {
    // The warper factory takes no options, so options["warper"] is always nullopt after this call.
    return Make<Warper, fsdk::IWarperPtr>("warper", nullptr);
}

// The call is recorded in the same list as the factories, so tests can check that providers were
// set before the estimators were made. The Ref keeps the provider for getSettingsProvider.
fsdk::Result<fsdk::FSDKError> FakeFaceEngine::setSettingsProvider(fsdk::ISettingsProvider* provider) noexcept {
    calls.push_back("setSettingsProvider");
    m_settings = fsdk::Ref<fsdk::ISettingsProvider>(provider);
    return FSDKError::Ok;
}

// Same as setSettingsProvider, but for the runtime provider, with its own entry in calls.
fsdk::Result<fsdk::FSDKError> FakeFaceEngine::setRuntimeSettingsProvider(fsdk::ISettingsProvider* provider) noexcept {
    calls.push_back("setRuntimeSettingsProvider");
    m_runtime = fsdk::Ref<fsdk::ISettingsProvider>(provider);
    return FSDKError::Ok;
}

}  // namespace fakes

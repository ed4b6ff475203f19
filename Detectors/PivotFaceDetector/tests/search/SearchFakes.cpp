/*
 * Implements the fake SDK objects that the searcher's tests put behind the face engine factory.
 * Their answers come from one process-wide Script guarded by ScriptMutex(), and their lifetimes go
 * into the Journal. Each fake object derives from Tracked, and the engine does the same by hand:
 * it counts itself alive and, when destroyed, writes "release <name>" with the destroying thread.
 * FakeFaceEngine logs each factory call with its arguments in calls, then asks Make, which looks
 * the object's name up in the script to return an error, an empty pointer or a new fake. The
 * detector writes its inputs back into the script, while the warper, extractor and matcher read
 * their answers from a Snapshot.
 */
#include "SearchFakes.h"

#include <cstring>

#include <fmt/format.h>

namespace searchfakes {

namespace {

using fsdk::FSDKError;
using fsdk::Result;

// A function-local static, so the mutex exists before the first Add from any thread; it guards
// only Entries, since Alive is atomic.
std::mutex& JournalMutex() {
    static std::mutex mutex;
    return mutex;
}

// Releases in the order Add was called, until Take empties them.
std::vector<Release>& Entries() {
    static std::vector<Release> entries;
    return entries;
}

// Bookkeeping base shared by every fake SDK object, parameterised on the SDK interface the fake
// implements.
template <class I>
class Tracked : public fsdk::RefCountedImpl<I> {
public:
    explicit Tracked(std::string name) : m_name(std::move(name)) { ++Journal::Alive(); }
    // The release is journaled from the destructor, so the recorded thread is whichever thread
    // destroyed the object; the tests compare it with the caller's thread.
    ~Tracked() override {
        Journal::Add("release " + m_name);
        --Journal::Alive();
    }

private:
    const std::string m_name;
};

// Copies the whole script, detectedPixels included, under the lock, so the caller reads a
// consistent set of fields without holding it.
Script Snapshot() {
    std::lock_guard<std::mutex> lock(ScriptMutex());
    return TheScript();
}

// Serialized form: the four bytes "FAKE".
struct Descriptor : Tracked<fsdk::IDescriptor> {
    Descriptor() : Tracked("descriptor") {}
    // Four bytes, the length that save writes and load reads.
    void getSize(fsdk::Sizer& sizer, uint32_t) const noexcept override { sizer << size_t{4}; }
    // A short read gives ArchiveRead; four bytes other than the signature give Signature.
    Result<Error> load(fsdk::IArchive* archive, uint32_t) noexcept override {
        char bytes[4];
        if (!archive->read(bytes, 4)) return Error::ArchiveRead;
        return std::memcmp(bytes, "FAKE", 4) == 0 ? Error::Ok : Error::Signature;
    }
    Result<Error> save(fsdk::IArchive* archive, uint32_t) const noexcept override {
        return archive->write("FAKE", 4) ? Error::Ok : Error::ArchiveWrite;
    }
    uint32_t getModelVersion() const noexcept override { return 59; }
    // The fake carries no float data: length 0, and both get and set fail.
    uint32_t getDescriptorLength() const noexcept override { return 0; }
    bool getDescriptor(float*, uint32_t) const noexcept override { return false; }
    bool setDescriptor(const float*, uint32_t) noexcept override { return false; }
};

struct Detector : Tracked<fsdk::IDetector> {
    Detector() : Tracked("detector") {}
    // Records the inputs and copies the script in one locked step, so the answer follows the same
    // script state that the recording went into.
    fsdk::ResultValue<FSDKError, fsdk::Face> detectOne(const fsdk::Image& image, const fsdk::Rect& rect,
                                                       uint32_t type) noexcept override {
        Script script;
        {
            std::lock_guard<std::mutex> lock(ScriptMutex());
            Script& s = TheScript();
            ++s.detectCalls;
            s.detectedImageSize = image.getSize();
            s.detectedImageHadPixels = !image.isNull();
            const auto* bytes = static_cast<const uint8_t*>(image.getData());
            // For a null image the range is empty (bytes to bytes), so detectedPixels is cleared;
            // otherwise getDataSize() bytes are copied.
            s.detectedPixels.assign(bytes, image.isNull() ? bytes : bytes + image.getDataSize());
            s.detectedRect = rect;
            s.detectedType = type;
            script = s;
        }
        // The inputs are recorded even when the script makes the call fail.
        if (script.detectError != FSDKError::Ok) return script.detectError;
        // faceValid false still returns Ok, but with a default-constructed Face.
        if (!script.faceValid) return {FSDKError::Ok, fsdk::Face()};
        // A fixed detection scored 0.9, sized by the given image.
        fsdk::Face face(image, fsdk::Detection(fsdk::FloatRect(1, 1, 4, 4), image.getWidth(), image.getHeight(), 0.9f));
        // With landmarks false, landmarks5 is left as the Face was constructed.
        if (script.landmarks) face.landmarks5 = fsdk::Landmarks5();
        return {FSDKError::Ok, face};
    }
    // Batch detection and redetection always fail, so code under test can use only detectOne.
    Result<FSDKError> detect(const fsdk::Image&, const fsdk::Rect&, uint32_t, uint32_t,
                             std::vector<fsdk::Face>&) noexcept override {
        return FSDKError::UnsupportedFunctionality;
    }
    fsdk::ResultValue<FSDKError, fsdk::Face> redetectOne(const fsdk::Image&, const fsdk::Detection&,
                                                         uint32_t) noexcept override {
        return FSDKError::UnsupportedFunctionality;
    }
};

struct Warper : Tracked<fsdk::IWarper> {
    Warper() : Tracked("warper") {}
    // Only isValid comes from the script; the other fields keep their defaults.
    fsdk::Transformation createTransformation(const fsdk::Detection&, const fsdk::Landmarks5&) const noexcept override {
        fsdk::Transformation t;
        t.isValid = Snapshot().transformationValid;
        return t;
    }
    Result<FSDKError> warp(const fsdk::Image& image, const fsdk::Transformation&,
                           fsdk::Image& out) const noexcept override {
        const FSDKError error = Snapshot().warpError;
        // On Ok the output is a clone of the input; on an error it is left untouched.
        if (error == FSDKError::Ok) out = image.clone();
        return error;
    }
    Result<FSDKError> warp(const fsdk::Landmarks5&, const fsdk::Transformation&, fsdk::Landmarks5&) const noexcept override {
        return FSDKError::UnsupportedFunctionality;
    }
    Result<FSDKError> warp(const fsdk::Landmarks68&, const fsdk::Transformation&,
                           fsdk::Landmarks68&) const noexcept override {
        return FSDKError::UnsupportedFunctionality;
    }
    int getWarpSize() const noexcept override { return 250; }
};

struct Quality : Tracked<fsdk::IAGSEstimator> {
    Quality() : Tracked("quality") {}
    // Creating the estimator can succeed, but every estimate fails.
    fsdk::ResultValue<FSDKError, float> estimate(const fsdk::Image&, const fsdk::Detection&) const noexcept override {
        return FSDKError::UnsupportedFunctionality;
    }
};

struct Extractor : Tracked<fsdk::IDescriptorExtractor> {
    Extractor() : Tracked("extractor") {}
    fsdk::ResultValue<FSDKError, float> extractFromWarpedImage(const fsdk::Image&,
                                                               fsdk::IDescriptor*) const noexcept override {
        // Whatever error the script gives is returned with a fixed score of 1; the descriptor
        // argument is never written.
        const FSDKError error = Snapshot().extractError;
        return {error, 1.f};
    }
    uint32_t getModelVersion() const noexcept override { return 59; }
};

struct Matcher : Tracked<fsdk::IDescriptorMatcher> {
    Matcher() : Tracked("matcher") {}
    fsdk::ResultValue<FSDKError, fsdk::MatchingResult> match(const fsdk::IDescriptor*,
                                                             const fsdk::IDescriptor*) const noexcept override {
        // The same fixed result comes back whatever the descriptors are; only the error varies.
        const FSDKError error = Snapshot().matchError;
        return {error, fsdk::MatchingResult{0.5f, 0.75f}};
    }
    uint32_t getModelVersion() const noexcept override { return 59; }
};

// Creation answers by object name. A name missing from create means Object, so an empty map builds
// everything. Example: with create = {{"warper", Null}}, createWarper returns Ok with an empty
// pointer while the detector is still built. The lock is released before the fake is constructed.
template <class Fake, class P>
fsdk::ResultValue<FSDKError, P> Make(const std::string& name) {
    Answer answer = Answer::Object;
    {
        std::lock_guard<std::mutex> lock(ScriptMutex());
        const auto& create = TheScript().create;
        const auto it = create.find(name);
        if (it != create.end()) answer = it->second;
    }
    switch (answer) {
    case Answer::Error:
        // Always ModelNotLoaded, which the failure cases expect as "What: Model not loaded".
        return FSDKError::ModelNotLoaded;
    case Answer::Null:
        return {FSDKError::Ok, P()};
    case Answer::Object:
        break;
    }
    return {FSDKError::Ok, P(fsdk::acquire(new Fake()))};
}

// Records only whether launch options were passed, not their contents.
std::string Options(const fsdk::LaunchOptions* options) { return options == nullptr ? "null" : "set"; }

}  // namespace

void Journal::Add(const std::string& name) {
    std::lock_guard<std::mutex> lock(JournalMutex());
    Entries().push_back({name, std::this_thread::get_id()});
}

// Swaps the list out, leaving it empty; the fixture calls this in SetUp to drop entries from
// earlier tests.
std::vector<Release> Journal::Take() {
    std::lock_guard<std::mutex> lock(JournalMutex());
    std::vector<Release> taken;
    taken.swap(Entries());
    return taken;
}

// Raised by every fake and by the engine on construction and lowered on destruction; the fixture's
// TearDown expects 0.
std::atomic<int>& Journal::Alive() {
    static std::atomic<int> alive{0};
    return alive;
}

// Returns the script unguarded; callers must hold ScriptMutex() while reading or writing it.
Script& TheScript() {
    static Script script;
    return script;
}

std::mutex& ScriptMutex() {
    static std::mutex mutex;
    return mutex;
}

FakeFaceEngine::FakeFaceEngine(std::string dataPath_) : dataPath(std::move(dataPath_)) { ++Journal::Alive(); }

// The engine's release is journaled like the fakes' releases; in a full teardown the tests expect
// it last.
FakeFaceEngine::~FakeFaceEngine() {
    Journal::Add("release faceengine");
    --Journal::Alive();
}

// Type and sensor are logged as integers, e.g. "createDetector 0 0 null" for zero values and no
// options.
FakeFaceEngine::Rv<fsdk::IDetectorPtr> FakeFaceEngine::createDetector(fsdk::ObjectDetectorClassType type,
                                                                      fsdk::SensorType sensor,
                                                                      const fsdk::LaunchOptions* options) noexcept {
    calls.push_back(fmt::format("createDetector {} {} {}", static_cast<int>(type), static_cast<int>(sensor),
                                Options(options)));
    return Make<Detector, fsdk::IDetectorPtr>("detector");
}
// This and the other unsupported factories are logged but never consult the script, so a test
// cannot make them succeed.
FakeFaceEngine::Rv<fsdk::IFaceLandmarksDetectorPtr> FakeFaceEngine::createFaceLandmarksDetector(
    uint32_t, const fsdk::LaunchOptions*) noexcept {
    calls.push_back("createFaceLandmarksDetector");
    return FSDKError::UnsupportedFunctionality;
}
FakeFaceEngine::Rv<fsdk::IHeadPoseEstimatorPtr> FakeFaceEngine::createHeadPoseEstimator(
    const fsdk::LaunchOptions*) noexcept {
    calls.push_back("createHeadPoseEstimator");
    return FSDKError::UnsupportedFunctionality;
}
FakeFaceEngine::Rv<fsdk::IAGSEstimatorPtr> FakeFaceEngine::createAGSEstimator(
    const fsdk::LaunchOptions* options) noexcept {
    calls.push_back("createAGSEstimator " + Options(options));
    return Make<Quality, fsdk::IAGSEstimatorPtr>("quality");
}
FakeFaceEngine::Rv<fsdk::IAttributeEstimatorPtr> FakeFaceEngine::createAttributeEstimator(
    const fsdk::LaunchOptions*) noexcept {
    calls.push_back("createAttributeEstimator");
    return FSDKError::UnsupportedFunctionality;
}
FakeFaceEngine::Rv<fsdk::IMedicalMaskEstimatorPtr> FakeFaceEngine::createMedicalMaskEstimator(
    const fsdk::LaunchOptions*) noexcept {
    calls.push_back("createMedicalMaskEstimator");
    return FSDKError::UnsupportedFunctionality;
}
FakeFaceEngine::Rv<fsdk::IEmotionsEstimatorPtr> FakeFaceEngine::createEmotionsEstimator(
    const fsdk::LaunchOptions*) noexcept {
    calls.push_back("createEmotionsEstimator");
    return FSDKError::UnsupportedFunctionality;
}
// The next queued answer is popped before the version check, so a rejected call still uses one up.
// Example: with descriptors {Error, Null}, the first call gives InvalidDescriptor, the second Ok
// with an empty pointer, and later calls give a real Descriptor. Unlike the other factories, this
// one is not logged in calls.
FakeFaceEngine::Rv<fsdk::IDescriptorPtr> FakeFaceEngine::createDescriptor(uint32_t modelVersion) noexcept {
    Answer answer = Answer::Object;
    {
        std::lock_guard<std::mutex> lock(ScriptMutex());
        auto& answers = TheScript().descriptors;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
    }
    // Any nonzero model version is rejected, whatever the script says.
    if (modelVersion != 0) return FSDKError::UnsupportedModelVersion;
    switch (answer) {
    case Answer::Error:
        return FSDKError::InvalidDescriptor;
    case Answer::Null:
        return {FSDKError::Ok, fsdk::IDescriptorPtr()};
    case Answer::Object:
        break;
    }
    return {FSDKError::Ok, fsdk::IDescriptorPtr(fsdk::acquire(new Descriptor()))};
}
FakeFaceEngine::Rv<fsdk::IDescriptorExtractorPtr> FakeFaceEngine::createExtractor(
    uint32_t modelVersion, const fsdk::LaunchOptions* options) noexcept {
    calls.push_back(fmt::format("createExtractor {} {}", modelVersion, Options(options)));
    return Make<Extractor, fsdk::IDescriptorExtractorPtr>("extractor");
}
FakeFaceEngine::Rv<fsdk::IDescriptorMatcherPtr> FakeFaceEngine::createMatcher(uint32_t modelVersion) noexcept {
    calls.push_back(fmt::format("createMatcher {}", modelVersion));
    return Make<Matcher, fsdk::IDescriptorMatcherPtr>("matcher");
}
FakeFaceEngine::Rv<fsdk::IWarperPtr> FakeFaceEngine::createWarper() noexcept {
    calls.push_back("createWarper");
    return Make<Warper, fsdk::IWarperPtr>("warper");
}

// The provider is kept so the tests can read the settings back through getSettingsProvider; it
// always succeeds.
fsdk::Result<FSDKError> FakeFaceEngine::setSettingsProvider(fsdk::ISettingsProvider* provider) noexcept {
    calls.push_back("setSettingsProvider");
    m_settings = fsdk::Ref<fsdk::ISettingsProvider>(provider);
    return FSDKError::Ok;
}

fsdk::Result<FSDKError> FakeFaceEngine::setRuntimeSettingsProvider(fsdk::ISettingsProvider* provider) noexcept {
    calls.push_back("setRuntimeSettingsProvider");
    m_runtime = fsdk::Ref<fsdk::ISettingsProvider>(provider);
    return FSDKError::Ok;
}

}  // namespace searchfakes

// Fake face-engine and track-engine objects for the engines' tests, installed
// through the SDK's factory seams. Every fake counts itself alive and writes
// its release, with the releasing thread, into a journal.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fsdk/FaceEngine.h"
#include "tsdk/ITrackEngine.h"

namespace fakes {

struct Release {
    std::string name;
    std::thread::id thread;
};

// Thread-safe record of releases and of fakes alive.
class Journal {
public:
    static void Add(const std::string& name);
    static std::vector<Release> Take();
    static std::atomic<int>& Alive();
};

template <class I>
class Tracked : public fsdk::RefCountedImpl<I> {
public:
    explicit Tracked(std::string name) : m_name(std::move(name)) { ++Journal::Alive(); }
    ~Tracked() override {
        Journal::Add("release " + m_name);
        --Journal::Alive();
    }

private:
    const std::string m_name;
};

template <class P>
using Rv = fsdk::ResultValue<fsdk::FSDKError, P>;

// How a creation step of the fake face engine answers.
enum class Answer { Object, Error, Null };

// Factory names: "landmarks", "warper", "quality", "headPose", "extractor",
// "attributes", "emotions", "medicalMask".
class FakeFaceEngine : public Tracked<fsdk::IFaceEngine> {
public:
    explicit FakeFaceEngine(std::map<std::string, Answer> answers)
        : Tracked("faceengine"), m_answers(std::move(answers)) {}

    Rv<fsdk::IDetectorPtr> createDetector(fsdk::ObjectDetectorClassType, fsdk::SensorType,
                                                    const fsdk::LaunchOptions*) noexcept override;
    Rv<fsdk::IFaceLandmarksDetectorPtr> createFaceLandmarksDetector(
        uint32_t, const fsdk::LaunchOptions* options) noexcept override;
    Rv<fsdk::IHeadPoseEstimatorPtr> createHeadPoseEstimator(
        const fsdk::LaunchOptions* options) noexcept override;
    Rv<fsdk::IAGSEstimatorPtr> createAGSEstimator(const fsdk::LaunchOptions* options) noexcept override;
    Rv<fsdk::IAttributeEstimatorPtr> createAttributeEstimator(
        const fsdk::LaunchOptions* options) noexcept override;
    Rv<fsdk::IMedicalMaskEstimatorPtr> createMedicalMaskEstimator(
        const fsdk::LaunchOptions* options) noexcept override;
    Rv<fsdk::IEmotionsEstimatorPtr> createEmotionsEstimator(
        const fsdk::LaunchOptions* options) noexcept override;
    Rv<fsdk::IDescriptorPtr> createDescriptor(uint32_t) noexcept override;
    Rv<fsdk::IDescriptorExtractorPtr> createExtractor(uint32_t,
                                                                 const fsdk::LaunchOptions* options) noexcept override;
    Rv<fsdk::IDescriptorMatcherPtr> createMatcher(uint32_t) noexcept override;
    Rv<fsdk::IWarperPtr> createWarper() noexcept override;

    fsdk::Result<fsdk::FSDKError> setSettingsProvider(fsdk::ISettingsProvider* provider) noexcept override;
    fsdk::Result<fsdk::FSDKError> setRuntimeSettingsProvider(fsdk::ISettingsProvider* provider) noexcept override;
    fsdk::ISettingsProvider* getSettingsProvider() const noexcept override { return m_settings.get(); }
    fsdk::ISettingsProvider* getRuntimeSettingsProvider() const noexcept override { return m_runtime.get(); }

    // Options each factory was given (nullopt: a null pointer), and the order
    // of the calls, settings included.
    std::map<std::string, std::optional<fsdk::LaunchOptions>> options;
    std::vector<std::string> calls;

private:
    template <class Fake, class P>
    Rv<P> Make(const std::string& name, const fsdk::LaunchOptions* launchOptions);

    std::map<std::string, Answer> m_answers;
    fsdk::Ref<fsdk::ISettingsProvider> m_settings;
    fsdk::Ref<fsdk::ISettingsProvider> m_runtime;
};

class FakeTrackEngine : public Tracked<tsdk::ITrackEngine> {
public:
    FakeTrackEngine(fsdk::IFaceEngine* faceEngine, const fsdk::LaunchOptions* launchOptions)
        : Tracked("trackengine"),
          faceEngine(faceEngine),
          options(launchOptions ? std::optional<fsdk::LaunchOptions>(*launchOptions) : std::nullopt) {}

    tsdk::IStream* createStream(void*) override { return nullptr; }
    void setTrackingResultObserver(tsdk::ITrackingResultObserver* o) override { observer = o; }
    void stop() override { Journal::Add("stop trackengine"); }

    fsdk::IFaceEngine* const faceEngine;  // the engine it was made over; not owned
    const std::optional<fsdk::LaunchOptions> options;
    tsdk::ITrackingResultObserver* observer = nullptr;
};

}  // namespace fakes

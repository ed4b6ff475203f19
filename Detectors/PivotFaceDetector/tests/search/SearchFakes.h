// A fake face engine for the searcher's tests, installed through the SDK's
// factory seam. Its objects answer as the test's Script says, count themselves
// alive and write their release, with the releasing thread, into a journal.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fsdk/FaceEngine.h"

namespace searchfakes {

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

enum class Answer { Object, Error, Null };

// How the fake objects answer. Read by the fakes on any thread; set by the
// test before it makes a searcher.
struct Script {
    // Creation answers by object name: "detector", "warper", "quality",
    // "extractor", "matcher".
    std::map<std::string, Answer> create;
    // Answers of successive createDescriptor calls; Object once they run out.
    std::deque<Answer> descriptors;

    fsdk::FSDKError detectError = fsdk::FSDKError::Ok;
    bool faceValid = true;
    bool landmarks = true;
    bool transformationValid = true;
    fsdk::FSDKError warpError = fsdk::FSDKError::Ok;
    fsdk::FSDKError extractError = fsdk::FSDKError::Ok;
    fsdk::FSDKError matchError = fsdk::FSDKError::Ok;

    // What the detector was given, last call.
    int detectCalls = 0;
    fsdk::Size detectedImageSize;
    bool detectedImageHadPixels = false;
    std::vector<uint8_t> detectedPixels;  // its bytes, row after row
    fsdk::Rect detectedRect;
    uint32_t detectedType = 0;
};

// The script the fakes follow, guarded by ScriptMutex().
Script& TheScript();
std::mutex& ScriptMutex();

class FakeFaceEngine : public fsdk::RefCountedImpl<fsdk::IFaceEngine> {
public:
    explicit FakeFaceEngine(std::string dataPath);
    ~FakeFaceEngine() override;

    template <class P>
    using Rv = fsdk::ResultValue<fsdk::FSDKError, P>;

    Rv<fsdk::IDetectorPtr> createDetector(fsdk::ObjectDetectorClassType type, fsdk::SensorType sensor,
                                          const fsdk::LaunchOptions* options) noexcept override;
    Rv<fsdk::IFaceLandmarksDetectorPtr> createFaceLandmarksDetector(uint32_t,
                                                                    const fsdk::LaunchOptions*) noexcept override;
    Rv<fsdk::IHeadPoseEstimatorPtr> createHeadPoseEstimator(const fsdk::LaunchOptions*) noexcept override;
    Rv<fsdk::IAGSEstimatorPtr> createAGSEstimator(const fsdk::LaunchOptions* options) noexcept override;
    Rv<fsdk::IAttributeEstimatorPtr> createAttributeEstimator(const fsdk::LaunchOptions*) noexcept override;
    Rv<fsdk::IMedicalMaskEstimatorPtr> createMedicalMaskEstimator(const fsdk::LaunchOptions*) noexcept override;
    Rv<fsdk::IEmotionsEstimatorPtr> createEmotionsEstimator(const fsdk::LaunchOptions*) noexcept override;
    Rv<fsdk::IDescriptorPtr> createDescriptor(uint32_t modelVersion) noexcept override;
    Rv<fsdk::IDescriptorExtractorPtr> createExtractor(uint32_t modelVersion,
                                                      const fsdk::LaunchOptions* options) noexcept override;
    Rv<fsdk::IDescriptorMatcherPtr> createMatcher(uint32_t modelVersion) noexcept override;
    Rv<fsdk::IWarperPtr> createWarper() noexcept override;

    fsdk::Result<fsdk::FSDKError> setSettingsProvider(fsdk::ISettingsProvider* provider) noexcept override;
    fsdk::Result<fsdk::FSDKError> setRuntimeSettingsProvider(fsdk::ISettingsProvider* provider) noexcept override;
    fsdk::ISettingsProvider* getSettingsProvider() const noexcept override { return m_settings.get(); }
    fsdk::ISettingsProvider* getRuntimeSettingsProvider() const noexcept override { return m_runtime.get(); }

    const std::string dataPath;
    // Calls in order, settings included, each with the arguments that matter.
    std::vector<std::string> calls;

private:
    fsdk::Ref<fsdk::ISettingsProvider> m_settings;
    fsdk::Ref<fsdk::ISettingsProvider> m_runtime;
};

}  // namespace searchfakes

/*
 * FakeDetectorControl keeps all of the test's shared state behind one mutex and one condition
 * variable. FakeDetector forwards every detect call to that control, and FakeFaceEngine hands out
 * such detectors. A test can therefore set the faces, make detection fail, and hold detection
 * calls to watch how the engine behaves while they are blocked.
 */
#pragma once

// A face engine whose detector the test controls: it reports the boxes the
// test sets and can hold each detection until the test lets it go.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "fsdk/IFaceEngine.h"
#include "fsdk/RefCountedImpl.h"

namespace tsdk::test {

class FakeDetectorControl {
public:
    void setFaces(std::vector<fsdk::FloatRect> faces) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_faces = std::move(faces);
    }
    // The flag is atomic and set without the mutex; detect reads it only after its wait, so a
    // change made while a call is held shows up in that call.
    void setFailing(bool failing) { m_failing = failing; }

    // While closed, detect() waits; entered() counts the calls that arrived.
    void close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }
    // The count is the total since construction and is never reset by close or open, so the
    // threshold must include earlier calls.
    void waitEntered(int calls) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_entered >= calls; });
    }
    int entered() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entered;
    }
    // Size of the last image the detector was given.
    fsdk::Size lastSize() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastSize;
    }

    // The call counts itself and notifies before it waits, so waitEntered sees a held call; the
    // one condition variable wakes both waitEntered and held calls.
    fsdk::Result<fsdk::FSDKError> detect(const fsdk::Image& image, std::vector<fsdk::Face>& faces) {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_entered;
        m_lastSize = image.getSize();
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_open; });
        // A failing call leaves the caller's faces vector as it was.
        if (m_failing)
            return fsdk::FSDKError::Internal;
        faces.clear();
        for (const fsdk::FloatRect& r : m_faces)
            faces.emplace_back(image, fsdk::Detection(r, image.getWidth(), image.getHeight(), 0.9f));
        return fsdk::FSDKError::Ok;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<fsdk::FloatRect> m_faces;
    // Open from the start, so detection never blocks until a test calls close.
    bool m_open = true;
    int m_entered = 0;
    fsdk::Size m_lastSize;
    std::atomic<bool> m_failing{false};
};

class FakeDetector final : public fsdk::RefCountedImpl<fsdk::IDetector> {
public:
    explicit FakeDetector(FakeDetectorControl& control) : m_control(control) {}

    // Only the multi-face detect works; the single-face and redetect calls always fail with
    // UnsupportedFunctionality.
    fsdk::ResultValue<fsdk::FSDKError, fsdk::Face> detectOne(const fsdk::Image&, const fsdk::Rect&,
                                                             uint32_t) noexcept override {
        return fsdk::FSDKError::UnsupportedFunctionality;
    }
    fsdk::Result<fsdk::FSDKError> detect(const fsdk::Image& image, const fsdk::Rect&, uint32_t, uint32_t,
                                         std::vector<fsdk::Face>& faces) noexcept override {
        // The search rectangle and the two counts are ignored: the set faces are returned as they
        // are.
        return m_control.detect(image, faces);
    }
    fsdk::ResultValue<fsdk::FSDKError, fsdk::Face> redetectOne(const fsdk::Image&, const fsdk::Detection&,
                                                               uint32_t) noexcept override {
        return fsdk::FSDKError::UnsupportedFunctionality;
    }

private:
    // Held by reference, so the control must outlive every detector and engine made from it.
    FakeDetectorControl& m_control;
};

class FakeFaceEngine final : public fsdk::RefCountedImpl<fsdk::IFaceEngine> {
public:
    FakeFaceEngine(FakeDetectorControl& control, fsdk::ISettingsProviderPtr runtime)
        : m_control(control), m_runtime(std::move(runtime)) {}

    // Setting detectorError makes createDetector fail with that error; detectorsCreated counts
    // only successful creations.
    fsdk::FSDKError detectorError = fsdk::FSDKError::Ok;
    int detectorsCreated = 0;

    // The detector type, sensor and launch options are ignored.
    fsdk::ResultValue<fsdk::FSDKError, fsdk::IDetectorPtr> createDetector(fsdk::ObjectDetectorClassType,
                                                                        fsdk::SensorType,
                                                                        const fsdk::LaunchOptions*) noexcept override {
        if (detectorError != fsdk::FSDKError::Ok)
            return detectorError;
        ++detectorsCreated;
        return {fsdk::FSDKError::Ok, fsdk::make_ref<FakeDetector>(m_control)};
    }
    fsdk::ResultValue<fsdk::FSDKError, fsdk::IFaceLandmarksDetectorPtr> createFaceLandmarksDetector(
        uint32_t, const fsdk::LaunchOptions*) noexcept override {
        return fsdk::FSDKError::UnsupportedFunctionality;
    }
    fsdk::ResultValue<fsdk::FSDKError, fsdk::IHeadPoseEstimatorPtr> createHeadPoseEstimator(
        const fsdk::LaunchOptions*) noexcept override {
        return fsdk::FSDKError::UnsupportedFunctionality;
    }
    fsdk::ResultValue<fsdk::FSDKError, fsdk::IAGSEstimatorPtr> createAGSEstimator(
        const fsdk::LaunchOptions*) noexcept override {
        return fsdk::FSDKError::UnsupportedFunctionality;
    }
    fsdk::ResultValue<fsdk::FSDKError, fsdk::IAttributeEstimatorPtr> createAttributeEstimator(
        const fsdk::LaunchOptions*) noexcept override {
        return fsdk::FSDKError::UnsupportedFunctionality;
    }
    fsdk::ResultValue<fsdk::FSDKError, fsdk::IMedicalMaskEstimatorPtr> createMedicalMaskEstimator(
        const fsdk::LaunchOptions*) noexcept override {
        return fsdk::FSDKError::UnsupportedFunctionality;
    }
    fsdk::ResultValue<fsdk::FSDKError, fsdk::IEmotionsEstimatorPtr> createEmotionsEstimator(
        const fsdk::LaunchOptions*) noexcept override {
        return fsdk::FSDKError::UnsupportedFunctionality;
    }
    fsdk::ResultValue<fsdk::FSDKError, fsdk::IDescriptorPtr> createDescriptor(uint32_t) noexcept override {
        return fsdk::FSDKError::UnsupportedFunctionality;
    }
    fsdk::ResultValue<fsdk::FSDKError, fsdk::IDescriptorExtractorPtr> createExtractor(
        uint32_t, const fsdk::LaunchOptions*) noexcept override {
        return fsdk::FSDKError::UnsupportedFunctionality;
    }
    fsdk::ResultValue<fsdk::FSDKError, fsdk::IDescriptorMatcherPtr> createMatcher(uint32_t) noexcept override {
        return fsdk::FSDKError::UnsupportedFunctionality;
    }
    fsdk::ResultValue<fsdk::FSDKError, fsdk::IWarperPtr> createWarper() noexcept override {
        return fsdk::FSDKError::UnsupportedFunctionality;
    }
    // The settings provider is accepted and dropped; getSettingsProvider always returns null.
    fsdk::Result<fsdk::FSDKError> setSettingsProvider(fsdk::ISettingsProvider*) noexcept override {
        return fsdk::FSDKError::Ok;
    }
    fsdk::Result<fsdk::FSDKError> setRuntimeSettingsProvider(fsdk::ISettingsProvider* provider) noexcept override {
        // A track engine created afterwards reads its thread count from this provider, through
        // getRuntimeSettingsProvider.
        m_runtime = fsdk::share(provider);
        return fsdk::FSDKError::Ok;
    }
    fsdk::ISettingsProvider* getSettingsProvider() const noexcept override { return nullptr; }
    fsdk::ISettingsProvider* getRuntimeSettingsProvider() const noexcept override { return m_runtime.get(); }

private:
    FakeDetectorControl& m_control;
    fsdk::ISettingsProviderPtr m_runtime;
};

} // namespace tsdk::test

#pragma once

#include <cstdint>
#include <functional>

#include "fsdk/Def.h"
#include "fsdk/FSDKError.h"
#include "fsdk/IDescriptor.h"
#include "fsdk/IDetector.h"
#include "fsdk/IEstimators.h"
#include "fsdk/IFaceLandmarksDetector.h"
#include "fsdk/IRefCounted.h"
#include "fsdk/ISettingsProvider.h"
#include "fsdk/IWarper.h"
#include "fsdk/LaunchOptions.h"
#include "fsdk/Ref.h"
#include "fsdk/Result.h"

namespace fsdk {

// The descriptor model of this SDK (128 values); model version 0 in the
// factories means the "model" setting of "DescriptorFactory::Settings".
constexpr uint32_t kDescriptorModelVersion = 59;
constexpr uint32_t kDescriptorLength = 128;

// Root object of the SDK: creates detectors, estimators and descriptors.
// Objects follow the settings the engine holds when they are created; a
// later settings change does not alter them. Thread-safe.
struct IFaceEngine : IRefCounted {
    virtual ResultValue<FSDKError, IDetectorPtr> createDetector(ObjectDetectorClassType type = FACE_DET_DEFAULT,
                                                                SensorType sensor = SensorType::Visible,
                                                                const LaunchOptions* options = nullptr) noexcept = 0;
    // modelVersion 0: the SDK's landmarks model.
    virtual ResultValue<FSDKError, IFaceLandmarksDetectorPtr> createFaceLandmarksDetector(
        uint32_t modelVersion = 0, const LaunchOptions* options = nullptr) noexcept = 0;
    virtual ResultValue<FSDKError, IHeadPoseEstimatorPtr> createHeadPoseEstimator(
        const LaunchOptions* options = nullptr) noexcept = 0;
    virtual ResultValue<FSDKError, IAGSEstimatorPtr> createAGSEstimator(
        const LaunchOptions* options = nullptr) noexcept = 0;
    virtual ResultValue<FSDKError, IAttributeEstimatorPtr> createAttributeEstimator(
        const LaunchOptions* options = nullptr) noexcept = 0;
    virtual ResultValue<FSDKError, IMedicalMaskEstimatorPtr> createMedicalMaskEstimator(
        const LaunchOptions* options = nullptr) noexcept = 0;
    virtual ResultValue<FSDKError, IEmotionsEstimatorPtr> createEmotionsEstimator(
        const LaunchOptions* options = nullptr) noexcept = 0;
    // An empty descriptor of the model (0: the configured model).
    virtual ResultValue<FSDKError, IDescriptorPtr> createDescriptor(uint32_t modelVersion = 0) noexcept = 0;
    virtual ResultValue<FSDKError, IDescriptorExtractorPtr> createExtractor(
        uint32_t modelVersion = 0, const LaunchOptions* options = nullptr) noexcept = 0;
    virtual ResultValue<FSDKError, IDescriptorMatcherPtr> createMatcher(uint32_t modelVersion = 0) noexcept = 0;
    virtual ResultValue<FSDKError, IWarperPtr> createWarper() noexcept = 0;

    // The engine keeps a reference to the provider ("faceengine.conf" and
    // "runtime.conf" settings); null restores the files it was created from.
    virtual Result<FSDKError> setSettingsProvider(ISettingsProvider* provider) noexcept = 0;
    virtual Result<FSDKError> setRuntimeSettingsProvider(ISettingsProvider* provider) noexcept = 0;
    virtual ISettingsProvider* getSettingsProvider() const noexcept = 0;
    virtual ISettingsProvider* getRuntimeSettingsProvider() const noexcept = 0;
};

using IFaceEnginePtr = Ref<IFaceEngine>;

// Creates a face engine. dataPath is the SDK data folder holding
// "faceengine.conf" and "runtime.conf"; configPath and runtimeConfigPath,
// when not null, name other files. InvalidPath when the folder or a file is
// missing, InvalidConfig when a file cannot be parsed. Models are found
// through the "modelsPath" setting of "system" (default: $PIVOT_ASSETS, else
// /var/cache/pivot-face) and loaded when an object needing them is created.
FSDK_API ResultValue<FSDKError, IFaceEnginePtr> createFaceEngine(const char* dataPath,
                                                                 const char* configPath = nullptr,
                                                                 const char* runtimeConfigPath = nullptr) noexcept;

// Seam for tests: replaces what createFaceEngine does; an empty function
// restores the SDK's own. Returns the previous replacement (empty when none).
using FaceEngineFactory = std::function<ResultValue<FSDKError, IFaceEnginePtr>(
    const char* dataPath, const char* configPath, const char* runtimeConfigPath)>;
FSDK_API FaceEngineFactory setFaceEngineFactory(FaceEngineFactory factory);

}  // namespace fsdk

#pragma once

#include <memory>
#include <string>

#include <facenets/RunnerOptions.h>

#include "Logging.h"
#include "fsdk/FSDKError.h"
#include "fsdk/IDetector.h"
#include "fsdk/LaunchOptions.h"

namespace fsdk::detail {

// Settings of one face detector type ("FaceDetV1::Settings" ...).
struct DetectorSettings {
    int minFaceSize = 20;          // pixels of the image given
    float scoreThreshold = 0.55f;  // "scoreThreshold"
    float nmsThreshold = 0.3f;     // "nmsThreshold"
    int maxTiles = 1;              // tiles per side for small faces
};

// What an object needs from its engine's settings, read when it is created.
struct EngineConfig {
    std::string modelsFolder;
    std::shared_ptr<Logger> logger;

    // "Runtime" section of runtime.conf.
    int numComputeStreams = 1;
    std::string deviceClass = "cpu";
    int defaultGpuDevice = 0;

    // faceengine.conf.
    ObjectDetectorClassType defaultDetector = FACE_DET_V3;
    DetectorSettings detectors[4];  // indexed by ObjectDetectorClassType (0 unused)
    int warpSize = 250;
};

// How an object runs its nets.
struct Placement {
    facenets::RunnerOptions runner;
    int instances = 1;  // nets that may run at once
    const char* device = "cpu";
};

// The placement for launch options (null: the runtime settings); an error for
// an unknown device class or a negative GPU device.
FSDKError resolvePlacement(const EngineConfig& config, const LaunchOptions* options, Placement& out);

}  // namespace fsdk::detail

#pragma once

// A real face engine configured the way the adapter does by default: the
// data folder's settings with the detector type and minimum face size
// changed in memory.

#include <string>

#include "fsdk/IFaceEngine.h"

namespace tsdk::test {

struct FaceEngineSetup {
    std::string dataDir;
    const char* detectorType = "FaceDetV2";
    int minFaceSize = 72; // 20 % of a 640x360 processed frame
    int threads = 4;
};

inline fsdk::ResultValue<fsdk::FSDKError, fsdk::IFaceEnginePtr> createFaceEngine(const FaceEngineSetup& setup) {
    auto conf = fsdk::createSettingsProvider((setup.dataDir + "/faceengine.conf").c_str());
    auto runtime = fsdk::createSettingsProvider((setup.dataDir + "/runtime.conf").c_str());
    if (conf.isError())
        return conf.getError();
    if (runtime.isError())
        return runtime.getError();
    runtime.getValue()->setValue("Runtime", "numThreads", setup.threads);
    runtime.getValue()->setValue("Runtime", "numComputeStreams", setup.threads);
    for (const char* section : {"FaceDetV1::Settings", "FaceDetV2::Settings", "FaceDetV3::Settings"})
        conf.getValue()->setValue(section, "minFaceSize", setup.minFaceSize);
    conf.getValue()->setValue("system", "defaultDetectorType", setup.detectorType);

    auto engine = fsdk::createFaceEngine(setup.dataDir.c_str());
    if (engine.isError())
        return engine;
    engine.getValue()->setSettingsProvider(conf.getValue().get());
    engine.getValue()->setRuntimeSettingsProvider(runtime.getValue().get());
    return engine;
}

} // namespace tsdk::test

// The plug-in's module: holds the host services detectors need and creates
// detectors by type name.
#pragma once

#include <string>

#include "BaseModule.h"
#include "ZEL8/Analytics.h"
#include "ZEL8/MFF.h"
#include "ZEL8/Services.h"

class Module : public BaseModule {
public:
    // The services stay the host's; they must outlive the module and every
    // detector it creates.
    Module(ZEL8::ILogger* logger, const char* name,
           ZEL8::Analytics::ITargetEnumeratorFactory* targetEnumeratorFactory,
           ZEL8::MFF::IBlobFrameFactory* blobFrameFactory);

    // Null on every failure (logged); the host releases the detector with Destroy().
    ZEL8::Analytics::IDetector* CreateDetector(const char* detectorType,
                                               ZEL8::Analytics::IDetectorEventFactory* eventFactory) override;

private:
    // Builds the detector of one type; throws for a type it does not know.
    ZEL8::Analytics::IDetector* MakeDetector(const std::string& detectorType,
                                             ZEL8::Analytics::IDetectorEventFactory* eventFactory) const;

    ZEL8::Analytics::ITargetEnumeratorFactory* const m_targetEnumeratorFactory;  // the host's
    ZEL8::MFF::IBlobFrameFactory* const m_blobFrameFactory;                      // the host's
};

/*
 * Exports the module's C entry points. InitializeModule collects three host services from the
 * provider and creates the single Module; GetModule hands out a raw pointer to it, and
 * FinalizeModule deletes it. The two face-search factories both forward to CreateFaceSearchEngine
 * and differ only in the logger they pass. Any pointer taken from GetModule is valid only between
 * a successful InitializeModule and the next FinalizeModule.
 */
#include "DetectorAPI.h"

#include <memory>
#include <string>

#include "FaceSearch.h"
#include "Module.h"

namespace {

constexpr const char* kLogFile = "Detectors/PivotFaceDetector/src/DetectorAPI";

// The one module of the process. The host calls InitializeModule and
// FinalizeModule while no other call into the module is in flight, so no lock.
std::unique_ptr<Module> s_module;

// Writes only when the logger's level is at or below `level`. `logger` is dereferenced without a
// check, so callers pass it only after testing it for null.
void Log(ZEL8::ILogger* logger, int32_t level, int line, const char* function, const char* text) {
    if (logger->GetLogLevel() <= level) {
        logger->Log(level, kLogFile, line, function, text);
    }
}

}  // namespace

ZEL8::PLUGIN::IPluginModule* GetModule() {
    return s_module.get();
}

// Every early return leaves s_module as it was. A failed call therefore creates nothing, and a
// repeated call leaves the existing module in place.
ZEL8::TErrorCode InitializeModule(ZEL8::IServiceProvider* provider, const char* installPath) {
    if (provider == nullptr) {
        return ZEL8::EInvalidParams;
    }
    // Services are asked for before the module check, in this order.
    auto* logger = static_cast<ZEL8::ILogger*>(provider->QueryService(ZEL8::ILogger::ContractName));
    if (logger == nullptr) {
        return ZEL8::EInvalidParams;  // nowhere to log to
    }
    auto* targetEnumeratorFactory = static_cast<ZEL8::Analytics::ITargetEnumeratorFactory*>(
        provider->QueryService(ZEL8::Analytics::ITargetEnumeratorFactory::ContractName));
    if (targetEnumeratorFactory == nullptr) {
        Log(logger, ZEL8::LOG_ERROR, __LINE__, "InitializeModule",
            "Could not obtain ITargetEnumeratorFactory from service provider");
        return ZEL8::EInvalidParams;
    }
    auto* blobFrameFactory = static_cast<ZEL8::MFF::IBlobFrameFactory*>(
        provider->QueryService(ZEL8::MFF::IBlobFrameFactory::ContractName));
    if (blobFrameFactory == nullptr) {
        Log(logger, ZEL8::LOG_ERROR, __LINE__, "InitializeModule",
            "Could not obtain IBlobFrameFactory from service provider");
        return ZEL8::EInvalidParams;
    }
    // This check follows the service lookups, so a repeated call still queries the provider. A
    // missing service on a repeated call reports EInvalidParams rather than EInvalidOperation.
    if (s_module) {
        Log(logger, ZEL8::LOG_ERROR, __LINE__, "InitializeModule", "Module already has been initialized");
        return ZEL8::EInvalidOperation;
    }
    // This comes after the existing-module check, so a second call with a null path reports
    // EInvalidOperation.
    if (installPath == nullptr) {
        Log(logger, ZEL8::LOG_ERROR, __LINE__, "InitializeModule", "Install path is null");
        return ZEL8::EInvalidParams;
    }
    s_module = std::make_unique<Module>(logger, installPath, targetEnumeratorFactory, blobFrameFactory);
    Log(logger, ZEL8::LOG_DEBUG, __LINE__, "InitializeModule", "Module was created");
    return ZEL8::ENotError;
}

void FinalizeModule() {
    // Destroys the Module, after which pointers taken from GetModule dangle. reset on an empty
    // pointer does nothing.
    s_module.reset();
}

ZEL8::TErrorCode CreateFaceSearch(ZEL8::Analytics::IFaceSearch** faceSearch, const char* engineName,
                                  const char* installPath, ZEL8::MFF::IBlobFrameFactory* blobFrameFactory) {
    // The older entry point passes a null logger.
    return CreateFaceSearchEngine(faceSearch, engineName, installPath, blobFrameFactory, nullptr);
}

ZEL8::TErrorCode CreateFaceSearchV2(ZEL8::Analytics::IFaceSearch** faceSearch, const char* engineName,
                                    const char* installPath, ZEL8::MFF::IBlobFrameFactory* blobFrameFactory,
                                    ZEL8::ILogger* logger) {
    return CreateFaceSearchEngine(faceSearch, engineName, installPath, blobFrameFactory, logger);
}

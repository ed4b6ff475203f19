// Entry points of the plug-in module, looked up by name by the host. The
// version script binds them to the node SB_3.12.1; every other symbol stays
// local.
#pragma once

#include "ZEL8/Analytics.h"
#include "ZEL8/MFF.h"
#include "ZEL8/Services.h"

#define PIVOT_MODULE_EXPORT __attribute__((visibility("default")))

extern "C" {

// The module, or null before InitializeModule and after FinalizeModule.
PIVOT_MODULE_EXPORT ZEL8::PLUGIN::IPluginModule* GetModule();

// 0 created; 9 a module already exists; 10 a required host service is
// missing. `provider` must not be null.
PIVOT_MODULE_EXPORT ZEL8::TErrorCode InitializeModule(ZEL8::IServiceProvider* provider, const char* installPath);

// Deletes the module; does nothing when there is none.
PIVOT_MODULE_EXPORT void FinalizeModule();

// Face-search engine "OspFaceSearch"; `*faceSearch` is written only on success.
PIVOT_MODULE_EXPORT ZEL8::TErrorCode CreateFaceSearch(ZEL8::Analytics::IFaceSearch** faceSearch,
                                                      const char* engineName, const char* installPath,
                                                      ZEL8::MFF::IBlobFrameFactory* blobFrameFactory);

// As CreateFaceSearch, logging through `logger` (may be null).
PIVOT_MODULE_EXPORT ZEL8::TErrorCode CreateFaceSearchV2(ZEL8::Analytics::IFaceSearch** faceSearch,
                                                        const char* engineName, const char* installPath,
                                                        ZEL8::MFF::IBlobFrameFactory* blobFrameFactory,
                                                        ZEL8::ILogger* logger);

}  // extern "C"

#pragma once

#include <cstdint>

#include "fsdk/Def.h"

namespace fsdk {

// Error codes of the SDK's operations. Ok is 0.
enum class FSDKError : uint32_t {
    Ok = 0,
    Internal,                  // "Internal error"
    InvalidInput,              // "Invalid input"
    InvalidImage,              // "Invalid image"
    InvalidImageFormat,        // "Invalid image format"
    InvalidImageSize,          // "Invalid image size"
    InvalidRect,               // "Invalid rectangle"
    InvalidDetection,          // "Invalid detection"
    InvalidLandmarks5,         // "Invalid landmarks 5"
    InvalidLandmarks68,        // "Invalid landmarks 68"
    InvalidTransformation,     // "Invalid transformation"
    InvalidDescriptor,         // "Invalid descriptor"
    IncompatibleDescriptors,   // "Incompatible descriptors"
    InvalidSpanSize,           // "Invalid span size"
    InvalidSettingsProvider,   // "Invalid settings provider"
    InvalidConfig,             // "Invalid config"
    InvalidPath,               // "Invalid path"
    InvalidDevice,             // "Invalid device"
    UnsupportedModelVersion,   // "Unsupported model version"
    ModelNotLoaded,            // "Model not loaded"
    UnsupportedFunctionality,  // "Unsupported functionality"
};

FSDK_API const char* toString(FSDKError error) noexcept;

}  // namespace fsdk

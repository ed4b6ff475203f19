#include "fsdk/FSDKError.h"
#include "fsdk/ISerializableObject.h"
#include "fsdk/ISettingsProvider.h"
#include "fsdk/Image.h"

namespace fsdk {

const char* getVersionString() noexcept {
    return "5.0.0";
}

const char* toString(FSDKError error) noexcept {
    switch (error) {
    case FSDKError::Ok: return "Ok";
    case FSDKError::Internal: return "Internal error";
    case FSDKError::InvalidInput: return "Invalid input";
    case FSDKError::InvalidImage: return "Invalid image";
    case FSDKError::InvalidImageFormat: return "Invalid image format";
    case FSDKError::InvalidImageSize: return "Invalid image size";
    case FSDKError::InvalidRect: return "Invalid rectangle";
    case FSDKError::InvalidDetection: return "Invalid detection";
    case FSDKError::InvalidLandmarks5: return "Invalid landmarks 5";
    case FSDKError::InvalidLandmarks68: return "Invalid landmarks 68";
    case FSDKError::InvalidTransformation: return "Invalid transformation";
    case FSDKError::InvalidDescriptor: return "Invalid descriptor";
    case FSDKError::IncompatibleDescriptors: return "Incompatible descriptors";
    case FSDKError::InvalidSpanSize: return "Invalid span size";
    case FSDKError::InvalidSettingsProvider: return "Invalid settings provider";
    case FSDKError::InvalidConfig: return "Invalid config";
    case FSDKError::InvalidPath: return "Invalid path";
    case FSDKError::InvalidDevice: return "Invalid device";
    case FSDKError::UnsupportedModelVersion: return "Unsupported model version";
    case FSDKError::ModelNotLoaded: return "Model not loaded";
    case FSDKError::UnsupportedFunctionality: return "Unsupported functionality";
    }
    return "Unknown error";
}

const char* toString(ISerializableObject::Error error) noexcept {
    switch (error) {
    case ISerializableObject::Error::Ok: return "Ok";
    case ISerializableObject::Error::Size: return "Size error";
    case ISerializableObject::Error::Signature: return "Signature error";
    case ISerializableObject::Error::ArchiveRead: return "Error during archive reading";
    case ISerializableObject::Error::InputArchive: return "Input archive is nullptr";
    case ISerializableObject::Error::ArchiveWrite: return "Error during archive writing";
    }
    return "Unknown error";
}

const char* toString(Image::Error error) noexcept {
    switch (error) {
    case Image::Error::Ok: return "Ok";
    case Image::Error::InvalidWidth: return "Invalid width";
    case Image::Error::InvalidHeight: return "Invalid height";
    case Image::Error::InvalidDataPtr: return "Invalid data pointer";
    case Image::Error::InvalidDataSize: return "Invalid data size";
    case Image::Error::InvalidImage: return "Invalid image";
    case Image::Error::InvalidArchive: return "Invalid archive";
    case Image::Error::InvalidPath: return "Invalid path";
    case Image::Error::InvalidType: return "Invalid image type";
    case Image::Error::InvalidFormat: return "Invalid image format";
    case Image::Error::InvalidMemory: return "Invalid memory residence";
    case Image::Error::InvalidRect: return "Invalid rectangle";
    case Image::Error::InvalidConversion: return "Invalid format conversion";
    case Image::Error::FailedToSave: return "Failed to save image";
    case Image::Error::FailedToLoad: return "Failed to load image";
    case Image::Error::FailedToWrite: return "Failed to write to archive";
    case Image::Error::OutOfMemory: return "Out of memory";
    }
    return "Unknown error";
}

const char* toString(ISettingsProvider::Error error) noexcept {
    switch (error) {
    case ISettingsProvider::Error::Ok: return "Ok";
    case ISettingsProvider::Error::IOError: return "Failed to read or write the file";
    case ISettingsProvider::Error::FileNotFound: return "File not found";
    case ISettingsProvider::Error::InvalidPath: return "Invalid path";
    case ISettingsProvider::Error::InvalidDocument: return "Invalid settings document";
    }
    return "Unknown error";
}

}  // namespace fsdk

/*
 * Loads the face-recognition adapter library, creates its searcher and exposes it to the host as a
 * face search engine that builds a descriptor from an image and compares two descriptors.
 * CreateFaceSearchEngine checks the engine name and constructs the engine. BuildDescriptor and
 * CompareDescriptors turn host buffers into searcher calls and map searcher codes and exceptions
 * to host result codes. The searcher's code lives in the plugin library, so the plugin handle must
 * outlive it, which the destructor's order keeps. The host frees the engine through Destroy.
 */
#include "FaceSearch.h"

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

constexpr const char* kLogFile = "Detectors/PivotFaceDetector/src/FaceSearch";

// Skips the call when the logger is null or its level is above this message's level.
void LogTo(ZEL8::ILogger* logger, int32_t level, int line, const char* function, const std::string& text) {
    if (logger != nullptr && logger->GetLogLevel() <= level) {
        logger->Log(level, kLogFile, line, function, text.c_str());
    }
}

// Calls the buffer's Destroy on every way out.
struct DestroyBuffer {
    // Deleter for unique_ptr, so an owned image is destroyed on every return and on exceptions.
    void operator()(ZEL8::MFF::IMultimediaBuffer* buffer) const { buffer->Destroy(); }
};

}  // namespace

const ZEL8::ContractEntry<FaceSearch> kFaceSearchContracts[] = {
    ZEL8::Contract<FaceSearch, ZEL8::IContract>(),
    ZEL8::Contract<FaceSearch, ZEL8::IDestroyable>(),
    ZEL8::Contract<FaceSearch, ZEL8::Analytics::IFaceSearch>(),
};
const ZEL8::ContractTable<FaceSearch> FaceSearch::Contracts{kFaceSearchContracts};

FaceSearch::FaceSearch(const char* installPath, ZEL8::MFF::IBlobFrameFactory* blobFrameFactory,
                       ZEL8::ILogger* logger)
    : m_blobFrameFactory(blobFrameFactory), m_logger(logger), m_plugin(GetPlugin(kAdapterLibraryName)) {
    try {
        auto& createSearcher = m_plugin->Get<VAZiridor::CreateSearcherFn>("CreateSearcher");
        // The searcher comes from the factory function the loaded library exports, and its code
        // stays in that library.
        m_searcher.reset(createSearcher(logger, installPath));
    } catch (const std::exception& e) {
        // Copied while the library is open: the exception object and the code
        // behind its what() may belong to it, and it closes as we unwind.
        throw std::runtime_error(e.what());
    } catch (...) {
        // Any other exception is replaced by NonStandardFailure, for the same reason the standard
        // ones are copied.
        throw NonStandardFailure{};
    }
    // A null searcher from the factory also fails construction.
    if (!m_searcher) {
        throw std::runtime_error("Failed to initialize vl searcher.");
    }
}

FaceSearch::~FaceSearch() {
    // The searcher goes first: its code belongs to the library that m_plugin holds open.
    m_searcher.reset();
    m_plugin.reset();
}

void FaceSearch::Destroy() {
    delete this;
}

void FaceSearch::Log(int32_t level, int line, const char* function, const char* text) const {
    LogTo(m_logger, level, line, function, text);
}

// Takes over a non-null image even when it returns an error: a null descriptor pointer or a buffer
// without the blob contract still destroys the image.
ZEL8::result_t FaceSearch::BuildDescriptor(ZEL8::MFF::IBlobBuffer** descriptor, ZEL8::MFF::IMultimediaBuffer* image) {
    if (image == nullptr) {
        return ZEL8::EInvalidParams;
    }
    // Ours from here on: destroyed on every way out.
    const std::unique_ptr<ZEL8::MFF::IMultimediaBuffer, DestroyBuffer> owned(image);
    if (descriptor == nullptr) {
        return ZEL8::EInvalidParams;
    }
    try {
        auto* blob = static_cast<ZEL8::MFF::IBlobBuffer*>(image->QueryContract(ZEL8::MFF::IBlobBuffer::ContractName));
        if (blob == nullptr) {
            return ZEL8::EInvalidParams;
        }
        // A searcher failure returns the searcher's own code unchanged, and *descriptor is then
        // left untouched.
        auto [code, built] = m_searcher->GetDescriptor(blob->GetBuffer(), blob->GetBufferSize());
        if (code != ZEL8::ENotError) {
            return code;
        }
        if (!built) {
            throw std::runtime_error("The searcher answered success without a descriptor.");
        }
        const uint32_t size = built->Size();
        ZEL8::MFF::IBlobBuffer* out =
            m_blobFrameFactory == nullptr ? nullptr : m_blobFrameFactory->CreateBlobFrame(0, "FaceDescriptor", size);
        *descriptor = out;  // the host's from here on, null included
        if (out == nullptr) {
            Log(ZEL8::LOG_ERROR, __LINE__, "BuildDescriptor", "Couldn't allocate a blob for the descriptor");
            return ZEL8::ESensorBundleBlobAlloc;
        }
        // Never write past a blob shorter than asked for.
        if (out->GetBuffer() == nullptr || out->GetBufferSize() < size || !built->Write(out->GetBuffer())) {
            // The blob already went to the host through *descriptor, so it is not destroyed here
            // despite the error code.
            Log(ZEL8::LOG_ERROR, __LINE__, "BuildDescriptor", "Failed to write descriptor to blob.");
            return ZEL8::EGeneralSensorBundleError;
        }
        return ZEL8::ENotError;
    } catch (const std::exception& e) {
        Log(ZEL8::LOG_ERROR, __LINE__, "BuildDescriptor",
            (std::string("Exception occured while trying to build a descriptor: ") + e.what()).c_str());
        return ZEL8::EGeneralError;
    } catch (...) {
        Log(ZEL8::LOG_ERROR, __LINE__, "BuildDescriptor", "Non standard exception occured while trying to build a descriptor.");
        return ZEL8::EGeneralError;
    }
}

// Sizes must match: two 512-byte blobs go to the searcher with both sizes, while 512 against 256
// returns EInvalidParams before any searcher call; neither blob is destroyed here.
ZEL8::result_t FaceSearch::CompareDescriptors(float* similarity, ZEL8::MFF::IBlobBuffer* first,
                                              ZEL8::MFF::IBlobBuffer* second) {
    if (similarity == nullptr || first == nullptr || second == nullptr) {
        return ZEL8::EInvalidParams;
    }
    try {
        const uint32_t firstSize = first->GetBufferSize();
        const uint32_t secondSize = second->GetBufferSize();
        if (firstSize != secondSize) {
            return ZEL8::EInvalidParams;
        }
        const auto [code, value] =
            m_searcher->CompareDescriptors(first->GetBuffer(), second->GetBuffer(), firstSize, secondSize);
        if (code != ZEL8::ENotError) {
            return code;
        }
        *similarity = value;
        return ZEL8::ENotError;
    } catch (const std::exception& e) {
        Log(ZEL8::LOG_ERROR, __LINE__, "CompareDescriptors",
            (std::string("Exception occured while trying to match the descriptors: ") + e.what()).c_str());
        return ZEL8::EGeneralError;
    } catch (...) {
        Log(ZEL8::LOG_ERROR, __LINE__, "CompareDescriptors",
            "Non standard exception occured while trying to match the descriptors.");
        return ZEL8::EGeneralError;
    }
}

// The name is checked before the out pointer, so a wrong name is logged even when the out pointer
// is null; on any failure *faceSearch is left unchanged, because it is assigned only after
// construction succeeds.
ZEL8::TErrorCode CreateFaceSearchEngine(ZEL8::Analytics::IFaceSearch** faceSearch, const char* engineName,
                                        const char* installPath, ZEL8::MFF::IBlobFrameFactory* blobFrameFactory,
                                        ZEL8::ILogger* logger) {
    if (engineName == nullptr || std::strcmp(engineName, kFaceSearchEngineName) != 0) {
        LogTo(logger, ZEL8::LOG_ERROR, __LINE__, "CreateFaceSearchV2",
              std::string("Invalid engine has been passed: ") + (engineName == nullptr ? "" : engineName));
        return ZEL8::EInvalidParams;
    }
    if (faceSearch == nullptr) {
        return ZEL8::EInvalidParams;
    }
    try {
        *faceSearch = new FaceSearch(installPath, blobFrameFactory, logger);
        LogTo(logger, ZEL8::LOG_INFO, __LINE__, "CreateFaceSearchV2", "Face search engine has been created successfully");
        return ZEL8::ENotError;
    } catch (const std::exception& e) {
        LogTo(logger, ZEL8::LOG_ERROR, __LINE__, "CreateFaceSearchV2",
              std::string("Exception occured while creating FaceSearch engine: ") + e.what());
    } catch (...) {
        LogTo(logger, ZEL8::LOG_ERROR, __LINE__, "CreateFaceSearchV2",
              "Non standard exception occured while creating FaceSearch engine.");
    }
    return ZEL8::EGeneralError;
}

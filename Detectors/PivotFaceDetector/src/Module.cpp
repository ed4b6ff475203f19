/*
 * Creates the plug-in's detectors by type name. CreateDetector rejects a null name and turns every
 * exception from MakeDetector into a logged error and a null result. MakeDetector picks the class
 * and hands it the host services the module stored at construction. No state changes after
 * construction, so the two methods share only those fixed services.
 */
#include "Module.h"

#include <exception>
#include <stdexcept>

#include "Detector.h"
#include "FaceEvasionDetector.h"

namespace {

constexpr const char* kLogFile = "Detectors/PivotFaceDetector/src/Module";

// The text reaches the host only when its current level is at or below LOG_ERROR; the std::string
// stays alive for the whole call, so its c_str() pointer is valid while Log runs.
void LogError(ZEL8::ILogger* logger, int line, const char* function, const std::string& text) {
    if (logger->GetLogLevel() <= ZEL8::LOG_ERROR) {
        logger->Log(ZEL8::LOG_ERROR, kLogFile, line, function, text.c_str());
    }
}

}  // namespace

Module::Module(ZEL8::ILogger* logger, const char* name,
               ZEL8::Analytics::ITargetEnumeratorFactory* targetEnumeratorFactory,
               ZEL8::MFF::IBlobFrameFactory* blobFrameFactory)
    : BaseModule(logger, name),
      m_targetEnumeratorFactory(targetEnumeratorFactory),
      m_blobFrameFactory(blobFrameFactory) {}

ZEL8::Analytics::IDetector* Module::CreateDetector(const char* detectorType,
                                                   ZEL8::Analytics::IDetectorEventFactory* eventFactory) {
    // Everything MakeDetector throws is caught here and ends in the null return below; nothing
    // propagates to the host.
    try {
        if (detectorType == nullptr) {
            throw std::invalid_argument("Detector type is null.");
        }
        return MakeDetector(detectorType, eventFactory);
    } catch (const std::exception& e) {
        // The message is built while the exception object is still alive inside the handler, so
        // what() is read before it goes away.
        LogError(m_logger, __LINE__, "CreateDetector", std::string("Error during detector creation: ") + e.what());
    } catch (...) {
        // Covers exceptions of any non-standard type, including ones thrown by a detector
        // constructor.
        LogError(m_logger, __LINE__, "CreateDetector", "Unknown error during detector creation.");
    }
    return nullptr;
}

ZEL8::Analytics::IDetector* Module::MakeDetector(const std::string& detectorType,
                                                 ZEL8::Analytics::IDetectorEventFactory* eventFactory) const {
    // Names compared whole and case-sensitively. A constructor that throws
    // frees its object before CreateDetector logs.
    if (detectorType == "PivotFaceDetector") {
        // The face detector gets the module's name, logger and both host factories; the event
        // factory is the caller's for this detector only.
        return new Detector(m_name.c_str(), m_logger, m_targetEnumeratorFactory, m_blobFrameFactory, eventFactory);
    }
    // The evasion detector needs only the logger and the caller's event factory.
    if (detectorType == "FaceEvasionDetector") return new FaceEvasion::FaceEvasionDetector(m_logger, eventFactory);
    throw std::runtime_error("No such detector.");
}

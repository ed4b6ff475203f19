// Settings of the face detector, its region of interest and its advisor.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "Detector.h"

namespace {

constexpr const char* kLogFile = "Detectors/PivotFaceDetector/src/DetectorAdjuster";
// Advisor capability that asks for the compute target.
constexpr uint32_t kComputeTargetCapability = 2;

// Names are matched exactly and case-sensitively. "GPU" never reaches this map, because SetMode
// handles every value that starts with "GPU" before any lookup.
const std::map<std::string, VAZiridor::DeviceType> DeviceTypeByName = {
    {"CPU", VAZiridor::DeviceType::CPU},
    {"GPU", VAZiridor::DeviceType::GPU},
    {"HuaweiNPU", VAZiridor::DeviceType::HuaweiNPU},
};

const std::map<std::string, VAZiridor::DetectionAlg> DetectionAlgByName = {
    {"Alg1", VAZiridor::DetectionAlg::V1},
    {"Alg2", VAZiridor::DetectionAlg::V2},
    {"Alg3", VAZiridor::DetectionAlg::V3},
};

// "GPU<n>": the whole decimal number after "GPU"; no digits, anything else
// after them, or a number beyond int32 gives device 0.
int32_t GpuDeviceId(const char* value) {
    const char* digits = value + 3;
    const char* end = digits + std::strlen(digits);
    int32_t id = 0;
    const auto [stop, error] = std::from_chars(digits, end, id, 10);
    // from_chars accepts a leading '-', so "GPU-1" parses to -1 and is mapped to 0 here. The other
    // cases: "GPU2" gives 2, "GPU" gives 0 (no digits), "GPU1x" gives 0 (trailing text), and
    // "GPU99999999999" gives 0 (out of range).
    if (error != std::errc() || stop != end || digits == end || id < 0) return 0;
    return id;
}

// The unit square and `r` overlap in an area, and both sides are positive.
bool IsUsableRegion(const ZEL8::RectangleF& r) {
    // The negated comparisons also reject NaN sides. Example: left -0.5 with width 0.4 clips to
    // right -0.1 against left 0, so no overlap remains and the region is refused.
    if (!(r.width > 0.0) || !(r.height > 0.0)) return false;
    const double left = std::max(r.left, 0.0);
    const double top = std::max(r.top, 0.0);
    const double right = std::min(r.left + r.width, 1.0);
    const double bottom = std::min(r.top + r.height, 1.0);
    return right > left && bottom > top;
}

}  // namespace

ZEL8::result_t Detector::SetValue(const char* name, ZEL8::bool_t value) {
    if (name == nullptr) return ZEL8::EInvalidParams;
    // Formatting happens only when debug output would be written, so a quiet logger costs no
    // string building.
    if (LogEnabled(ZEL8::LOG_DEBUG)) {
        Log(ZEL8::LOG_DEBUG, kLogFile, __LINE__, "SetValue", fmt::format("name: {}; value: {}", name, value));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The table is built once, on the first call. Lookups are case-sensitive, so
    // "RecognitionEnable" would get ENoSuchProperty.
    static const std::map<std::string, bool Detector::*> settings = {
        {"FaceRotationDetection", &Detector::m_faceRotationDetection},
        {"DetectMedicalMask", &Detector::m_detectMedicalMask},
        {"DetectFaceAttributes", &Detector::m_detectFaceAttributes},
        {"SendFaceImage", &Detector::m_sendFaceImage},
        {"recognitionEnable", &Detector::m_recognitionEnable},
    };
    const auto found = settings.find(name);
    if (found == settings.end()) return ZEL8::ENoSuchProperty;
    // Stores through the member pointer and marks the settings as changed. A known name always
    // succeeds, even when the value is unchanged.
    this->*(found->second) = value;
    m_changed = true;
    return ZEL8::ENotError;
}

ZEL8::result_t Detector::SetValue(const char* name, ZEL8::int32_t value) {
    if (name == nullptr) return ZEL8::EInvalidParams;
    if (LogEnabled(ZEL8::LOG_DEBUG)) {
        Log(ZEL8::LOG_DEBUG, kLogFile, __LINE__, "SetValue", fmt::format("name: {}; value: {}", name, value));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string key(name);
    if (key == "NumThreads") {
        m_config.numThreads = value;
    } else if (key == "DetectorStep") {
        m_config.detectorStep = value;
    } else if (key == "DetectionsSkipped") {
        m_config.detectionsSkipped = value;
    } else if (key == "MinimalTrackLength") {
        m_config.minimalTrackLength = value;
    } else if (key == "MinFaceSize") {
        m_config.minFaceSize = value;
    } else if (key == "PreferredTimeout") {
        // Seconds to milliseconds in 32 bits; values past the range wrap.
        m_preferredTimeoutMs = static_cast<int32_t>(static_cast<uint32_t>(value) * 1000u);
    } else if (key == "DetectionThreshold") {
        // The host gives percent. For example, 60 becomes 0.6f. Values are not clamped, so 150
        // gives 1.5f.
        m_detectionThreshold = static_cast<float>(value) / 100.0f;
    } else if (key == "ImageQualityThreshold") {
        m_imageQualityThreshold = static_cast<float>(value) / 100.0f;
    } else if (key == "FaceRotationPitch") {
        m_faceRotationPitch = value;
    } else if (key == "FaceRotationRoll") {
        m_faceRotationRoll = value;
    } else if (key == "FaceRotationYawFrom") {
        m_faceRotationYawFrom = value;
    } else if (key == "FaceRotationYawTo") {
        m_faceRotationYawTo = value;
    } else {
        return ZEL8::ENoSuchProperty;
    }
    m_changed = true;
    return ZEL8::ENotError;
}

ZEL8::result_t Detector::SetValue(const char* name, ZEL8::double_t value) {
    if (name == nullptr) return ZEL8::EInvalidParams;
    if (LogEnabled(ZEL8::LOG_DEBUG)) {
        // No lock is taken, because nothing here touches detector state.
        Log(ZEL8::LOG_DEBUG, kLogFile, __LINE__, "SetValue", fmt::format("name: {}; value: {}", name, value));
    }
    // No double setting exists; every name is accepted and nothing is stored.
    return ZEL8::ENotError;
}

ZEL8::result_t Detector::SetValue(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return ZEL8::EInvalidParams;
    if (LogEnabled(ZEL8::LOG_DEBUG)) {
        Log(ZEL8::LOG_DEBUG, kLogFile, __LINE__, "SetValue", fmt::format("name: {}; value: {}", name, value));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string key(name);
    // SetMode runs with m_mutex already held by this call.
    if (key == "mode") return SetMode(value);
    if (key == "DetectorAlg") {
        const auto found = DetectionAlgByName.find(value);
        if (found == DetectionAlgByName.end()) return ZEL8::EValueOutOfRange;
        m_config.detecionAlg = found->second;
        m_changed = true;
        return ZEL8::ENotError;
    }
    if (key == "DetectorScaling") {
        // Only these exact spellings are accepted. For example, "1280" sets 1280, while "1280 " or
        // "01280" get EValueOutOfRange. stoi runs only on these fixed literals.
        for (const char* target : {"640", "960", "1280", "1920", "2560", "3840", "5120", "7680", "15360"}) {
            if (std::strcmp(value, target) == 0) {
                m_config.downscalingTarget = std::stoi(target);
                m_changed = true;
                return ZEL8::ENotError;
            }
        }
        return ZEL8::EValueOutOfRange;
    }
    return ZEL8::ENoSuchProperty;
}

ZEL8::result_t Detector::SetMode(const char* value) {
    // Any value with the prefix "GPU" is taken as a GPU, including "GPUx", which selects device 0.
    // Other device types leave deviceInfo.id unchanged from earlier calls.
    if (std::strncmp(value, "GPU", 3) == 0) {
        m_config.deviceInfo.type = VAZiridor::DeviceType::GPU;
        m_config.deviceInfo.id = GpuDeviceId(value);
    } else {
        const auto found = DeviceTypeByName.find(value);
        if (found == DeviceTypeByName.end()) return ZEL8::EValueOutOfRange;
        m_config.deviceInfo.type = found->second;
    }
    m_modeReceived = true;
    m_changed = true;
    return ZEL8::ENotError;
}

ZEL8::result_t Detector::SetRectangleArray(const char* name, ZEL8::IRectangleEnumerator* rectangles) {
    if (name == nullptr || rectangles == nullptr) return ZEL8::EInvalidParams;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::strcmp(name, "RegionOfInterest") != 0) return ZEL8::ENoSuchProperty;
    // Reset rewinds the enumerator so that the first rectangle is read even if the host has
    // already advanced it.
    rectangles->Reset();
    if (!rectangles->MoveNext()) return ZEL8::EInvalidParams;
    const ZEL8::IRectangle* current = rectangles->Current();
    if (current == nullptr) return ZEL8::EInvalidParams;
    const ZEL8::RectangleF region = current->GetRectangle();
    if (!IsUsableRegion(region)) return ZEL8::EInvalidParams;
    // The region is stored unclipped. For example, left -0.2 with width 0.5 keeps its negative
    // left, because IsUsableRegion only checks that some overlap exists.
    m_config.roiF = region;
    m_changed = true;
    // Only one region is supported; the first one stays.
    return rectangles->MoveNext() ? ZEL8::EInvalidParams : ZEL8::ENotError;
}

// No mask or polyline setting exists, so every name is refused.
ZEL8::result_t Detector::SetMask(const char*, ZEL8::IMask*) {
    return ZEL8::ENoSuchProperty;
}

ZEL8::result_t Detector::SetPolylineArray(const char*, ZEL8::IPolyline*) {
    return ZEL8::ENoSuchProperty;
}

void Detector::SetAdvisor(ZEL8::Analytics::IDetectorAdvisor* advisor) {
    if (advisor == nullptr) return;
    // Capabilities are read before taking the lock. Only the device type is read under it.
    const uint32_t capabilities = advisor->GetCapabilities();
    std::lock_guard<std::mutex> lock(m_mutex);
    if ((capabilities & kComputeTargetCapability) == 0) return;
    ZEL8::Analytics::DetectorAdvice advice;
    // The advice holds 4 when the configured device is a GPU and 1 otherwise. The advisor receives
    // it while m_mutex is held. If the advisor lacks the capability, or is null, nothing is sent
    // and nothing is stored.
    advice.computeTarget = m_config.deviceInfo.type == VAZiridor::DeviceType::GPU ? 4 : 1;
    advisor->SetAdvice(&advice);
}

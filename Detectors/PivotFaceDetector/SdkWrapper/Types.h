// The contract between the plug-in module and the adapter library: records and
// abstract interfaces both sides compile. Objects cross as pointers to these
// classes and records carry standard-library members, so both deliverables
// must be built with the same compiler and standard library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ZEL8/MFF.h"
#include "ZEL8/Services.h"
#include "ZEL8/Types.h"

namespace VAZiridor {

enum class DeviceType : std::int32_t { CPU = 0, GPU = 1, HuaweiNPU = 2 };

// Generation of the SDK face detector.
enum class DetectionAlg : std::int32_t { V1 = 0, V2 = 1, V3 = 2 };

struct DeviceInfo {
    DeviceType type = DeviceType::CPU;
    std::int32_t id = 0;
};

// Settings of one observer; the observer keeps its own copy.
struct Configurations {
    ZEL8::ILogger* logger = nullptr;  // may be null; not owned
    std::string installPath;          // the SDK data folder lies under it
    DeviceInfo deviceInfo;
    ZEL8::Size frameSize;              // full host frame, pixels
    ZEL8::Rectangle roi;               // region of interest, full-frame pixels
    ZEL8::RectangleF roiF;             // the same as fractions; never read by the adapter
    std::int32_t numThreads = 0;
    DetectionAlg detecionAlg = DetectionAlg::V1;
    std::int32_t minFaceSize = 0;       // percent of the detector image's height
    std::int32_t downscalingTarget = 0;  // longer side of the region for detection, pixels
    std::int32_t detectorStep = 0;
    std::int32_t detectionsSkipped = 0;
    std::int32_t minimalTrackLength = 0;
};

// One tracked face in one processed frame.
struct Tracklet {
    std::uint32_t trackId = 0;
    ZEL8::Rectangle posOnRoi;  // pixels of the region image
    float lastDetectionScore = 0.0f;
    bool isDetected = false;  // false: the tracker carried the box
};

class IImage;
class IDescriptor;

// One processed frame; owns its image.
struct FrameResult {
    ZEL8::timestamp_t ts = 0;
    ZEL8::uint32_t frameId = 0;
    std::unique_ptr<IImage> image;
    std::vector<Tracklet> tracklets;
    std::vector<std::uint32_t> lostTracks;

    FrameResult() = default;
    FrameResult(FrameResult&&) = default;
    FrameResult& operator=(FrameResult&&) = default;
    FrameResult(const FrameResult&) = delete;
    FrameResult& operator=(const FrameResult&) = delete;
    ~FrameResult();
};

// Angles truncated toward zero; all 0 when not valid.
struct HeadPose {
    bool valid = false;
    std::int32_t pitch = 0;
    std::int32_t yaw = 0;
    std::int32_t roll = 0;
};

struct FaceAttributes {
    std::int32_t age = -1;  // -1: no age
    ZEL8::Analytics::EGender gender = ZEL8::Analytics::EUnknownGender;
    ZEL8::Analytics::EEmotions emotions = ZEL8::Analytics::EUnknownEmotions;
};

struct Statistics {
    std::uint64_t total = 0;
    std::uint64_t pushed = 0;
    std::uint64_t processed = 0;
};

// An SDK image handed to the plug-in.
class IImage {
public:
    virtual ~IImage() = default;
    virtual bool IsValid() const = 0;
    virtual ZEL8::Size Size() const = 0;
    virtual uint32_t RawSize() const = 0;
    virtual const uint8_t* Data() const = 0;
    // JPEG into at most RawSize() bytes at `to`; false when it fails or does not fit.
    virtual bool WriteAsJpeg(uint8_t* to) const = 0;
};

// A face descriptor handed to the plug-in.
class IDescriptor {
public:
    virtual ~IDescriptor() = default;
    virtual uint32_t Size() const = 0;
    // Exactly Size() bytes at `to`.
    virtual bool Write(uint8_t* to) const = 0;
};

inline FrameResult::~FrameResult() = default;

// The per-stream pipeline. All operations of one observer are called by one
// thread at a time; the SDK's threads fill its result queue concurrently.
class IObserver {
public:
    explicit IObserver(const Configurations& config) : m_config(config) {}
    virtual ~IObserver() = default;

    virtual void Stop() = 0;
    virtual bool PopFrameTracklets(FrameResult& frameResults) = 0;
    virtual bool PushFrame(ZEL8::MFF::ICompositeBuffer2* src) = 0;
    virtual bool PushFrame(ZEL8::MFF::IPlanarBuffer* src) = 0;
    virtual Statistics GetStatistics() = 0;
    virtual ZEL8::RectangleF GetPosOnFullFrame(const Tracklet& tracklet) = 0;
    // The image arguments below must come from this adapter.
    virtual std::unique_ptr<IImage> GetWarp(const IImage* image, const Tracklet& tracklet) = 0;
    virtual float GetImageQuality(const IImage* warp) = 0;
    virtual HeadPose GetHeadPose(const IImage* warp) = 0;
    virtual FaceAttributes GetFaceAttributes(const IImage* warp) = 0;
    virtual std::unique_ptr<IDescriptor> GetDescriptor(const IImage* warp) = 0;
    virtual ZEL8::Analytics::EFaceMaskType GetMedicalMask(const IImage* warp) = 0;

protected:
    const Configurations m_config;
};

// Descriptor building and comparison for face search.
class ISearcher {
public:
    virtual ~ISearcher() = default;
    virtual std::pair<ZEL8::TErrorCode, std::unique_ptr<IDescriptor>> GetDescriptor(const uint8_t* data,
                                                                                    uint32_t size) = 0;
    virtual std::pair<ZEL8::TErrorCode, float> CompareDescriptors(const uint8_t* lhs, const uint8_t* rhs,
                                                                  uint32_t lSize, uint32_t rSize) = 0;
};

}  // namespace VAZiridor

// Signatures of the adapter's C-linkage entry points "CreateObserver" and
// "CreateSearcher", bound by name at run time.
namespace VAZiridor {
using CreateObserverFn = IObserver*(const Configurations& config);
using CreateSearcherFn = ISearcher*(ZEL8::ILogger* logger, const char* installPath);
}  // namespace VAZiridor

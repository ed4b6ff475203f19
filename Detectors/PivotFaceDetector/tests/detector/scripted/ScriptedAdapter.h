// A scripted adapter library: built as libFaceKitAdapterGpu.so in a folder of
// its own, beside a copy of the module, so the module finds it the way it
// finds the real one. Its observers deliver the frame results a test queues
// and record every call the detector makes. Tests link it directly and
// steer it through Script().
#pragma once

#include <cstdint>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Types.h"

namespace Scripted {

// One face in one scripted frame result, with what the per-face calls answer.
struct Face {
    uint32_t trackId = 1;
    ZEL8::Rectangle box{100, 50, 200, 200};  // on the region image
    float score = 0.9f;
    bool detected = true;
    bool warp = true;       // false: GetWarp answers null
    bool warpValid = true;  // false: the warp reports IsValid() false
    float quality = 0.5f;
    VAZiridor::HeadPose pose{true, 0, 0, 0};
    ZEL8::Analytics::EFaceMaskType mask = ZEL8::Analytics::EUnclassified;
    bool qualityThrows = false;    // GetImageQuality throws std::runtime_error
    bool warpThrowsOther = false;  // GetWarp throws an int
    uint8_t shade = 128;           // grey level of the warp's pixels
};

struct Frame {
    std::vector<Face> faces;
    std::vector<uint32_t> lost;
};

// What one observer saw.
struct ObserverRecord {
    VAZiridor::Configurations config;
    int stops = 0;
    bool destroyed = false;
    std::vector<ZEL8::timestamp_t> pushes;  // accepted pushes, by frame time
};

class Script {
public:
    // Back to a fresh script: no queued frames, no records, defaults.
    void Reset();

    // Each accepted push takes the next queued frame; without one it yields a
    // result without faces.
    void Queue(const Frame& frame);
    // Results become ready `pushes` accepted pushes after their own; Stop
    // makes every pending one ready.
    void SetLag(int pushes);
    void RefusePushes(bool refuse);
    // CreateObserver throws std::runtime_error with this text (empty: no throw).
    void ThrowOnCreate(const std::string& message);
    void SetAttributes(const VAZiridor::FaceAttributes& attributes);
    void AttributesThrow(bool doThrow);
    // Descriptor answers: null, its size, whether Write succeeds.
    void SetDescriptor(bool present, uint32_t size, bool writes);
    // GetStatistics answers this instead of the observer's own counts.
    void SetStatistics(std::optional<VAZiridor::Statistics> statistics);

    std::vector<ObserverRecord> Observers() const;
    // Every call in order, e.g. "create 0", "push 0 planar 1000", "pop 0",
    // "stop 0", "destroy 0", "mask 0 7@1000" (observer, track @ frame time of the warp).
    std::vector<std::string> Calls() const;
    // Calls starting with `prefix`.
    std::vector<std::string> Calls(const std::string& prefix) const;

    // For the scripted CreateObserver: records the creation and gives the
    // observer's index; throws when told to.
    int RegisterObserver(const VAZiridor::Configurations& config);

private:
    friend class Observer;

    mutable std::mutex m_mutex;  // guards everything below
    std::vector<Frame> m_queued;
    std::size_t m_nextFrame = 0;
    int m_lag = 0;
    bool m_refusePushes = false;
    std::string m_createError;
    VAZiridor::FaceAttributes m_attributes{30, ZEL8::Analytics::EMale, ZEL8::Analytics::EHappiness};
    bool m_attributesThrow = false;
    bool m_descriptorPresent = true;
    uint32_t m_descriptorSize = 16;
    bool m_descriptorWrites = true;
    std::optional<VAZiridor::Statistics> m_statistics;
    std::vector<ObserverRecord> m_observers;
    std::vector<std::string> m_calls;
};

Script& TheScript();

}  // namespace Scripted

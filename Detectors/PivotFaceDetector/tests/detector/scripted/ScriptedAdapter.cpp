#include "ScriptedAdapter.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>
#include <utility>

#include <turbojpeg.h>

namespace Scripted {

namespace {

// An RGB image: a frame's region image or a face warp.
class Image : public VAZiridor::IImage {
public:
    // Pixels are side*side*3 bytes all set to `shade`, so a 32-sided warp holds 3072 bytes. The
    // valid flag only changes what IsValid answers; the pixels are filled either way.
    Image(int side, uint8_t shade, bool valid) : m_side(side), m_valid(valid), m_pixels(side * side * 3, shade) {}
    bool IsValid() const override { return m_valid; }
    ZEL8::Size Size() const override { return {m_side, m_side}; }
    uint32_t RawSize() const override { return static_cast<uint32_t>(m_pixels.size()); }
    const uint8_t* Data() const override { return m_pixels.data(); }
    // Encodes the RGB pixels at quality 90 with 4:4:4 sampling, where a pitch of 0 means tightly
    // packed rows. The caller's buffer is assumed to hold RawSize() bytes, so anything larger than
    // that is not copied and the call answers false.
    bool WriteAsJpeg(uint8_t* to) const override {
        tjhandle encoder = tjInitCompress();
        if (encoder == nullptr) return false;
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        const bool encoded = tjCompress2(encoder, m_pixels.data(), m_side, 0, m_side, TJPF_RGB, &jpeg, &size, TJSAMP_444,
                                         90, 0) == 0;
        // A JPEG bigger than the raw pixels is treated as a failure rather than overrunning `to`.
        const bool fits = encoded && size <= m_pixels.size();
        if (fits) std::copy(jpeg, jpeg + size, to);
        tjFree(jpeg);
        tjDestroy(encoder);
        return fits;
    }

    // Set for frame images.
    ZEL8::timestamp_t ts = 0;
    // The whole scripted Frame rides on the region image so that GetWarp can find its faces by
    // track id later.
    Frame frame;
    // Set for warps.
    Face face;
    // For example, track 7 on the frame pushed at 1040 gives "7@1040", which is the text that
    // follows the observer index in the recorded calls.
    std::string label;  // "<track>@<frame time>"

private:
    int m_side;
    bool m_valid;
    std::vector<uint8_t> m_pixels;
};

// Write fills exactly Size() bytes with one byte value, or answers false and leaves `to` untouched
// when the script says writes fail.
class Descriptor : public VAZiridor::IDescriptor {
public:
    Descriptor(uint32_t size, bool writes, uint8_t fill) : m_size(size), m_writes(writes), m_fill(fill) {}
    uint32_t Size() const override { return m_size; }
    bool Write(uint8_t* to) const override {
        if (!m_writes) return false;
        std::fill(to, to + m_size, m_fill);
        return true;
    }

private:
    uint32_t m_size;
    bool m_writes;
    uint8_t m_fill;
};

// Every image the detector passes back comes from this adapter, so the downcast relies on that.
// Pass nothing else.
const Image* AsImage(const VAZiridor::IImage* image) {
    return static_cast<const Image*>(image);
}

}  // namespace

// One observer per CreateObserver. `m_index` is its slot in the Script's records and the number
// printed in every call it records.
class Observer : public VAZiridor::IObserver {
public:
    Observer(const VAZiridor::Configurations& config, Script& script, int index)
        : IObserver(config), m_script(script), m_index(index) {}

    // Destruction is recorded as "destroy N" and marks the record, so tests can check that the
    // detector released each observer.
    ~Observer() override { Record("destroy", [this](Script& s) { s.m_observers[m_index].destroyed = true; }); }

    // After Stop, pushes are refused, and every result still pending becomes ready at once, so the
    // detector can drain them with PopFrameTracklets.
    void Stop() override {
        std::lock_guard<std::mutex> lock(m_script.m_mutex);
        m_script.m_calls.push_back("stop " + std::to_string(m_index));
        ++m_script.m_observers[m_index].stops;
        m_stopped = true;
        while (!m_pending.empty()) MakeReady();
    }

    // "pop N" is recorded only when a result is actually handed out; empty polls leave no trace.
    bool PopFrameTracklets(VAZiridor::FrameResult& result) override {
        std::lock_guard<std::mutex> lock(m_script.m_mutex);
        if (m_ready.empty()) return false;
        m_script.m_calls.push_back("pop " + std::to_string(m_index));
        result = std::move(m_ready.front());
        m_ready.pop_front();
        return true;
    }

    // A null buffer answers false without being counted or recorded.
    bool PushFrame(ZEL8::MFF::ICompositeBuffer2* src) override {
        return src != nullptr && Push("composite", src->GetTimeStamp());
    }
    bool PushFrame(ZEL8::MFF::IPlanarBuffer* src) override { return src != nullptr && Push("planar", src->GetTimeStamp()); }

    // Without an override the counts are: total is every push attempt including refused ones,
    // pushed is accepted pushes, processed is results moved to ready.
    VAZiridor::Statistics GetStatistics() override {
        std::lock_guard<std::mutex> lock(m_script.m_mutex);
        if (m_script.m_statistics) return *m_script.m_statistics;
        return {m_total, m_pushed, m_processed};
    }

    // Turns a box on the region image into fractions of the full frame. For example, a region left
    // of 100 plus a box left of 100 on a 1000-wide frame gives 0.2; a box 200 wide gives a width
    // of 0.2.
    ZEL8::RectangleF GetPosOnFullFrame(const VAZiridor::Tracklet& t) override {
        const auto& c = m_config;
        const float w = static_cast<float>(c.frameSize.width);
        const float h = static_cast<float>(c.frameSize.height);
        return {static_cast<float>(c.roi.left + t.posOnRoi.left) / w, static_cast<float>(c.roi.top + t.posOnRoi.top) / h,
                static_cast<float>(t.posOnRoi.width) / w, static_cast<float>(t.posOnRoi.height) / h};
    }

    // The first face with the tracklet's id decides the answer. It can throw an int, answer null
    // when warp is false, or build a 32-sided warp carrying a copy of the face. Only the last case
    // records "warp N label". An id with no face answers null and records nothing.
    std::unique_ptr<VAZiridor::IImage> GetWarp(const VAZiridor::IImage* image, const VAZiridor::Tracklet& t) override {
        const Image* frame = AsImage(image);
        for (const Face& face : frame->frame.faces) {
            if (face.trackId != t.trackId) continue;
            if (face.warpThrowsOther) throw 42;
            if (!face.warp) return nullptr;
            auto warp = std::make_unique<Image>(32, face.shade, face.warpValid);
            warp->face = face;
            warp->label = std::to_string(face.trackId) + "@" + std::to_string(frame->ts);
            Record("warp " + warp->label);
            return warp;
        }
        return nullptr;
    }

    float GetImageQuality(const VAZiridor::IImage* warp) override {
        const Image* image = AsImage(warp);
        if (image->face.qualityThrows) throw std::runtime_error("scripted quality failure");
        return image->face.quality;
    }

    VAZiridor::HeadPose GetHeadPose(const VAZiridor::IImage* warp) override { return AsImage(warp)->face.pose; }

    // Record takes the Script's mutex itself, so it must run before the lock below. std::mutex is
    // not recursive, and the reverse order would deadlock.
    VAZiridor::FaceAttributes GetFaceAttributes(const VAZiridor::IImage* warp) override {
        Record("attributes " + AsImage(warp)->label);
        std::lock_guard<std::mutex> lock(m_script.m_mutex);
        if (m_script.m_attributesThrow) throw std::runtime_error("scripted attributes failure");
        return m_script.m_attributes;
    }

    // The descriptor's fill byte is the low byte of the track id, so written bytes tell the tracks
    // apart.
    std::unique_ptr<VAZiridor::IDescriptor> GetDescriptor(const VAZiridor::IImage* warp) override {
        Record("descriptor " + AsImage(warp)->label);
        std::lock_guard<std::mutex> lock(m_script.m_mutex);
        if (!m_script.m_descriptorPresent) return nullptr;
        return std::make_unique<Descriptor>(m_script.m_descriptorSize, m_script.m_descriptorWrites,
                                            static_cast<uint8_t>(AsImage(warp)->face.trackId));
    }

    ZEL8::Analytics::EFaceMaskType GetMedicalMask(const VAZiridor::IImage* warp) override {
        Record("mask " + AsImage(warp)->label);
        return AsImage(warp)->face.mask;
    }

private:
    // A one-word call gets the index appended: "destroy" becomes "destroy 0".
    void Record(const std::string& call) {
        Record(call, [](Script&) {});
    }
    // The index goes after the first word: "warp 7@1000" becomes "warp 0 7@1000". `fn` runs under
    // the same lock as the append, so the record and the call list change together.
    template <class Fn>
    void Record(const std::string& call, Fn&& fn) {
        std::lock_guard<std::mutex> lock(m_script.m_mutex);
        m_script.m_calls.push_back(call.find(' ') == std::string::npos
                                       ? call + " " + std::to_string(m_index)
                                       : call.substr(0, call.find(' ')) + " " + std::to_string(m_index) +
                                             call.substr(call.find(' ')));
        fn(m_script);
    }

    // The attempt is counted and recorded before the refusal check, so refused pushes still show
    // in Calls and in the total. Only accepted pushes reach the record's `pushes` list.
    bool Push(const char* kind, ZEL8::timestamp_t ts) {
        std::lock_guard<std::mutex> lock(m_script.m_mutex);
        ++m_total;
        m_script.m_calls.push_back("push " + std::to_string(m_index) + " " + kind + " " + std::to_string(ts));
        if (m_stopped || m_script.m_refusePushes) return false;
        ++m_pushed;
        m_script.m_observers[m_index].pushes.push_back(ts);

        Frame frame;
        // Once the queue is used up, each push yields a result with no faces and no lost tracks.
        if (m_script.m_nextFrame < m_script.m_queued.size()) frame = m_script.m_queued[m_script.m_nextFrame++];
        VAZiridor::FrameResult result;
        result.ts = ts;
        // Frame ids start at 0 for each observer and count accepted pushes only.
        result.frameId = m_frameId++;
        auto image = std::make_unique<Image>(8, 0, true);
        image->ts = ts;
        image->frame = frame;
        for (const Face& face : frame.faces) {
            result.tracklets.push_back({face.trackId, face.box, face.score, face.detected});
        }
        result.lostTracks = frame.lost;
        result.image = std::move(image);
        m_pending.push_back(std::move(result));
        while (static_cast<int>(m_pending.size()) > m_script.m_lag) MakeReady();
        return true;
    }

    // Under the script's mutex.
    void MakeReady() {
        m_ready.push_back(std::move(m_pending.front()));
        m_pending.pop_front();
        ++m_processed;
    }

    Script& m_script;
    const int m_index;
    bool m_stopped = false;
    uint32_t m_frameId = 0;
    uint64_t m_total = 0;
    uint64_t m_pushed = 0;
    uint64_t m_processed = 0;
    std::deque<VAZiridor::FrameResult> m_pending;  // guarded by the script's mutex
    std::deque<VAZiridor::FrameResult> m_ready;    // guarded by the script's mutex
};

// Restores the same defaults as the member initialisers and clears all queued frames, records and
// calls.
void Script::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queued.clear();
    m_nextFrame = 0;
    m_lag = 0;
    m_refusePushes = false;
    m_createError.clear();
    m_attributes = {30, ZEL8::Analytics::EMale, ZEL8::Analytics::EHappiness};
    m_attributesThrow = false;
    m_descriptorPresent = true;
    m_descriptorSize = 16;
    m_descriptorWrites = true;
    m_statistics.reset();
    m_observers.clear();
    m_calls.clear();
}

void Script::Queue(const Frame& frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queued.push_back(frame);
}

void Script::SetLag(int pushes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lag = pushes;
}

void Script::RefusePushes(bool refuse) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refusePushes = refuse;
}

void Script::ThrowOnCreate(const std::string& message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_createError = message;
}

void Script::SetAttributes(const VAZiridor::FaceAttributes& attributes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_attributes = attributes;
}

void Script::AttributesThrow(bool doThrow) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_attributesThrow = doThrow;
}

void Script::SetDescriptor(bool present, uint32_t size, bool writes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_descriptorPresent = present;
    m_descriptorSize = size;
    m_descriptorWrites = writes;
}

void Script::SetStatistics(std::optional<VAZiridor::Statistics> statistics) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statistics = statistics;
}

std::vector<ObserverRecord> Script::Observers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_observers;
}

std::vector<std::string> Script::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

// Filters a copy taken under the lock, so it does not hold the mutex while comparing.
std::vector<std::string> Script::Calls(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& call : Calls()) {
        if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
    }
    return found;
}

// "create N" is recorded before the scripted throw, so a failed creation still appears in Calls
// but gets no record. The next creation then reuses the same index.
int Script::RegisterObserver(const VAZiridor::Configurations& config) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int index = static_cast<int>(m_observers.size());
    m_calls.push_back("create " + std::to_string(index));
    if (!m_createError.empty()) throw std::runtime_error(m_createError);
    m_observers.push_back({config, 0, false, {}});
    return index;
}

// A function-local static gives one Script per process, shared by the test code and every
// observer.
Script& TheScript() {
    static Script script;
    return script;
}

}  // namespace Scripted

// Exported with C linkage and default visibility so it can be found by name. If RegisterObserver
// throws, no observer is made; otherwise the caller receives a heap-allocated observer.
extern "C" __attribute__((visibility("default"))) VAZiridor::IObserver* CreateObserver(
    const VAZiridor::Configurations& config) {
    Scripted::Script& script = Scripted::TheScript();
    const int index = script.RegisterObserver(config);
    return new Scripted::Observer(config, script, index);
}

// Every call throws, so no searcher can ever be created from this library.
extern "C" __attribute__((visibility("default"))) VAZiridor::ISearcher* CreateSearcher(ZEL8::ILogger*, const char*) {
    throw std::runtime_error("The scripted adapter has no searcher.");
}

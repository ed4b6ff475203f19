// The adapter's per-stream pipeline: host frames in, tracking results out,
// and the per-face estimations on what it handed out.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "Types.h"
#include "fsdk/FaceEngine.h"
#include "tsdk/IStream.h"
#include "tsdk/TrackingResult.h"

namespace ZEL8::Framework {
class FrameConverter;
}

namespace VAZiridor {

class Engines;
class GpuFrameConverter;
class AdditionalFrameData;

fsdk::FloatRect ToSdkRect(const ZEL8::Rectangle& in);
ZEL8::Rectangle ToZelRect(const fsdk::Rect& rect);
ZEL8::Analytics::EGender ToZelGender(const fsdk::IAttributeEstimator::EstimationResult& result);
ZEL8::Analytics::EEmotions ToZelEmotions(const fsdk::EmotionsEstimation& emotions);

// Threads: construction, pushes, pops, Stop, statistics, positions, the
// estimations and destruction come from one host thread at a time; the
// converters, m_stream and m_framesIdGen are touched only there. Ready runs
// on the track engine's threads (through BatchObserver, which holds its map
// mutex meanwhile). m_framesTrackletsMutex guards the queue between Ready
// and PopFrameTracklets.
class Observer : public IObserver {
public:
    // Creates or shares the engines and opens the stream; throws on failure.
    explicit Observer(const Configurations& config);
    ~Observer() override;
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    void Stop() override;
    bool PopFrameTracklets(FrameResult& frameResults) override;
    bool PushFrame(ZEL8::MFF::ICompositeBuffer2* src) override;
    bool PushFrame(ZEL8::MFF::IPlanarBuffer* src) override;
    Statistics GetStatistics() override;
    ZEL8::RectangleF GetPosOnFullFrame(const Tracklet& tracklet) override;

    std::unique_ptr<IImage> GetWarp(const IImage* image, const Tracklet& tracklet) override;
    float GetImageQuality(const IImage* warp) override;
    HeadPose GetHeadPose(const IImage* warp) override;
    FaceAttributes GetFaceAttributes(const IImage* warp) override;
    std::unique_ptr<IDescriptor> GetDescriptor(const IImage* warp) override;
    ZEL8::Analytics::EFaceMaskType GetMedicalMask(const IImage* warp) override;

    // One finished frame of this observer's stream; engine threads only.
    void Ready(const tsdk::TrackingResult& result);

private:
    void Init();
    // Hands the region image to the stream under the next frame number.
    bool PushFrame(fsdk::Image image, AdditionalFrameData* userData);
    // Whether the region lies inside a frame of width x height pixels; logs
    // when it does not.
    bool RoiFits(std::uint32_t width, std::uint32_t height);

    std::unique_ptr<ZEL8::Framework::FrameConverter> m_frameConverter;
    std::unique_ptr<GpuFrameConverter> m_gpuFrameConverter;
    std::unique_ptr<Engines> m_engines;
    fsdk::Ref<tsdk::IStream> m_stream;
    std::uint32_t m_framesIdGen = 0;
    std::mutex m_framesTrackletsMutex;
    std::deque<FrameResult> m_framesTracklets;
};

}  // namespace VAZiridor

/*
 * Turns host frames into region-sized RGB images, feeds them to the tracking stream and queues the
 * results that come back. Each public PushFrame checks the configured region against the frame and
 * creates its converter on first use. It then converts straight into a new fsdk::Image and hands
 * it, with a timestamp record, to the private PushFrame, which numbers it. Ready runs on engine
 * threads and turns each result into a FrameResult queued under m_framesTrackletsMutex.
 * PopFrameTracklets hands those out oldest first.
 */
#include "Observer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

#include "Engines.h"
#include "FrameConverter/FrameConverter.h"
#include "GpuFrameConverter.h"
#include "ObserverLog.h"
#include "TypesImpl.h"

namespace VAZiridor {

fsdk::FloatRect ToSdkRect(const ZEL8::Rectangle& in) {
    return fsdk::FloatRect(static_cast<float>(in.left), static_cast<float>(in.top), static_cast<float>(in.width),
                           static_cast<float>(in.height));
}

ZEL8::Rectangle ToZelRect(const fsdk::Rect& rect) { return ZEL8::Rectangle(rect.x, rect.y, rect.width, rect.height); }

Observer::Observer(const Configurations& config) : IObserver(config) { Init(); }

// Uses m_config, so it runs only after the base has been constructed; a constructed observer
// always has a stream until Stop.
void Observer::Init() {
    m_engines = std::make_unique<Engines>(m_config);
    m_stream = m_engines->GetStream(this);
    if (!m_stream) {
        throw std::runtime_error("Failed to create stream instance.");
    }
}

Observer::~Observer() {
    Stop();
    // The members go in reverse order of declaration: the queue with its
    // images, the stream, the engines (torn down on the worker pool), then
    // the converters.
}

void Observer::Stop() {
    if (!m_stream) {
        return;
    }
    m_stream->stop();
    // The handle stays, so the statistics still answer.
    m_engines->FreeStream(std::move(m_stream));
}

// Answers false and leaves frameResults untouched when nothing is queued; otherwise the oldest
// result goes out first.
bool Observer::PopFrameTracklets(FrameResult& frameResults) {
    std::lock_guard<std::mutex> lock(m_framesTrackletsMutex);
    if (m_framesTracklets.empty()) {
        return false;
    }
    std::swap(m_framesTracklets.front(), frameResults);
    // The caller's previous content goes here, under the lock.
    m_framesTracklets.pop_front();
    return true;
}

// Example: left 1900 with width 100 on a 1920-pixel-wide frame gives 2000 > 1920, so the frame is
// refused.
bool Observer::RoiFits(std::uint32_t width, std::uint32_t height) {
    const ZEL8::Rectangle& roi = m_config.roi;
    // 64 bits: a far-off region must not wrap into the frame.
    const bool fits = roi.left >= 0 && roi.top >= 0 && roi.width > 0 && roi.height > 0 &&
                      static_cast<int64_t>(roi.left) + roi.width <= static_cast<int64_t>(width) &&
                      static_cast<int64_t>(roi.top) + roi.height <= static_cast<int64_t>(height);
    if (!fits) {
        OBSERVER_LOG_ERROR(m_config.logger, "PushFrame",
                           "Region of interest ({}, {}, {}x{}) does not lie inside the {}x{} frame; frame refused.",
                           roi.left, roi.top, roi.width, roi.height, width, height);
    }
    return fits;
}

// A null frame or a refused region answers false, while allocation and conversion failures throw
// and push nothing.
bool Observer::PushFrame(ZEL8::MFF::ICompositeBuffer2* src) {
    if (src == nullptr) {
        return false;
    }
    if (!RoiFits(src->GetWidth(), src->GetHeight())) {
        return false;
    }
    if (!m_gpuFrameConverter) {
        m_gpuFrameConverter = std::make_unique<GpuFrameConverter>();
    }
    const ZEL8::Rectangle& roi = m_config.roi;
    // The image is sized to the region, not the frame, so the stream only sees the crop.
    fsdk::Image image(roi.width, roi.height, fsdk::Format::R8G8B8, fsdk::Image::MemoryResidence::MemoryCPU, 0);
    if (image.isNull()) {
        throw std::bad_alloc();
    }
    m_gpuFrameConverter->ConvertToHostBuffer(src, image.getData(), roi);
    // Ready reads this timestamp record back through result.userData.
    return PushFrame(std::move(image), new AdditionalFrameData(src->GetTimeStamp()));
}

bool Observer::PushFrame(ZEL8::MFF::IPlanarBuffer* src) {
    if (src == nullptr) {
        return false;
    }
    if (!RoiFits(src->GetWidth(), src->GetHeight())) {
        return false;
    }
    // Created once with RGB output and reused for every later planar frame.
    if (!m_frameConverter) {
        m_frameConverter = std::make_unique<ZEL8::Framework::FrameConverter>(ZelCv::PixelFormat::RGB);
    }
    const ZEL8::Rectangle& roi = m_config.roi;
    // Converted straight into the image the stream keeps: no frame-sized
    // buffer in the converter and no copy out of it.
    fsdk::Image image(roi.width, roi.height, fsdk::Format::R8G8B8, fsdk::Image::MemoryResidence::MemoryCPU, 0);
    if (image.isNull()) {
        throw std::bad_alloc();
    }
    // The image's own row size is passed as the destination stride, so the converter follows the
    // image's row layout.
    m_frameConverter->ConvertToBuffer(src, static_cast<uint8_t*>(image.getData()), static_cast<int>(image.getRowSize()),
                                      roi);
    return PushFrame(std::move(image), new AdditionalFrameData(src->GetTimeStamp()));
}

bool Observer::PushFrame(fsdk::Image image, AdditionalFrameData* userData) {
    // The number is used whatever the stream answers; the record is the
    // stream's from the call on.
    const std::uint32_t id = m_framesIdGen++;
    // Numbers start at 0 and, being unsigned, wrap back to 0 after 4294967295.
    return m_stream->pushFrame(image, id, userData);
}

// Results without userData are dropped, since the timestamp comes from it. The FrameResult is
// built outside the lock, so PopFrameTracklets waits only for the push.
void Observer::Ready(const tsdk::TrackingResult& result) {
    if (result.userData == nullptr) {
        return;
    }
    FrameResult frame;
    frame.ts = static_cast<const AdditionalFrameData*>(result.userData)->ts;
    frame.frameId = result.frameId;
    frame.image = std::make_unique<Image>(result.image);
    for (const tsdk::VisualCallbackData& tracks : result.tracks) {
        // Only face tracks are kept; other detection kinds are skipped.
        if (tracks.detectionObject != tsdk::EDetection_Face) {
            continue;
        }
        // Taking the smaller of nTrack and the vector's size keeps reads inside trackInfo: for
        // example, nTrack 5 with 3 entries reads 3.
        const std::size_t count = std::min<std::size_t>(tracks.nTrack, tracks.trackInfo.size());
        for (std::size_t i = 0; i < count; ++i) {
            const tsdk::TrackInfo& t = tracks.trackInfo[i];
            frame.tracklets.push_back(Tracklet{t.trackId, ToZelRect(t.rect), t.lastDetectionScore, t.isDetector});
        }
    }
    // Ended tracks are collected whatever their detection kind.
    for (const tsdk::TrackEndCallbackData& end : result.trackEnd) {
        frame.lostTracks.push_back(end.trackId);
    }
    std::lock_guard<std::mutex> lock(m_framesTrackletsMutex);
    m_framesTracklets.push_back(std::move(frame));
}

// Answers a zeroed Statistics when there is no stream.
Statistics Observer::GetStatistics() {
    if (!m_stream) {
        return Statistics{};
    }
    const tsdk::IStream::Statistics stats = m_stream->getStatistics();
    return Statistics{stats.totalFramesCount, stats.pushedFramesCount, stats.processedFramesCount};
}

// Maps a region-relative box to fractions of the configured full frame size. Example: region left
// 100, frame width 1000, and a box with left 50 and width 200 give left 0.15 and width 0.2.
ZEL8::RectangleF Observer::GetPosOnFullFrame(const Tracklet& tracklet) {
    const ZEL8::Rectangle& roi = m_config.roi;
    const ZEL8::Size& frame = m_config.frameSize;
    const ZEL8::Rectangle& pos = tracklet.posOnRoi;
    const float fw = static_cast<float>(frame.width);
    const float fh = static_cast<float>(frame.height);
    // The sum is taken in 64 bits, so large offsets cannot overflow int before the division.
    const float l = static_cast<float>(static_cast<int64_t>(roi.left) + pos.left) / fw;
    const float t = static_cast<float>(static_cast<int64_t>(roi.top) + pos.top) / fh;
    const float w = static_cast<float>(pos.width) / fw;
    const float h = static_cast<float>(pos.height) / fh;
    // Written so that a value that is not a number takes the replacement.
    return ZEL8::RectangleF(l > 0.0f ? l : 0.0, t > 0.0f ? t : 0.0, w < 1.0f ? w : 1.0, h < 1.0f ? h : 1.0);
}

}  // namespace VAZiridor

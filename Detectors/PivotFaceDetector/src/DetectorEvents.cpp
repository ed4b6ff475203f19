// Face events, object-image events and target lists of the face detector.
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <json/json.h>

#include "Detector.h"
#include "VisualPrimitives/RectangleEnumerator.h"

namespace {

// Passed as the file argument of every log call in this file.
constexpr const char* kLogFile = "Detectors/PivotFaceDetector/src/Detector";
// Clears the top bit so that a track id fits a non-negative int32: 0x80000005 becomes 5.
constexpr uint32_t kObjectIdMask = 0x7FFFFFFFu;
constexpr int32_t kFaceObjectClass = 5;

// A host blob that goes back with Destroy() unless an event took it.
class BlobHolder {
public:
    // Takes over the given blob; null means nothing is held.
    explicit BlobHolder(ZEL8::MFF::IBlobBuffer* blob = nullptr) : m_blob(blob) {}
    ~BlobHolder() { reset(); }
    BlobHolder(const BlobHolder&) = delete;
    BlobHolder& operator=(const BlobHolder&) = delete;

    ZEL8::MFF::IBlobBuffer* get() const { return m_blob; }
    // Destroys any blob already held before holding the new one, so the holder destroys each blob
    // handed to it at most once.
    void reset(ZEL8::MFF::IBlobBuffer* blob = nullptr) {
        if (m_blob != nullptr) m_blob->Destroy();
        m_blob = blob;
    }
    // Offers the blob to the event; it stays here when the event did not take it.
    void AttachTo(ZEL8::Framework::CDetectorEvent& event, const char* name) {
        // The event gets the pointer's address and signals that it took the buffer by nulling it;
        // a pointer left set means the event refused it, so the holder keeps it and destroys it
        // later.
        ZEL8::MFF::IMultimediaBuffer* buffer = m_blob;
        event.SetMultimediaBuffer(name, &buffer);
        if (buffer == nullptr) m_blob = nullptr;
    }

private:
    ZEL8::MFF::IBlobBuffer* m_blob;
};

// Gives the ObjectId of the face and image events; faceAppeared instead casts the track id
// directly.
int32_t ObjectId(uint32_t trackId) {
    return static_cast<int32_t>(trackId & kObjectIdMask);
}

}  // namespace

// Adds one target to the host's list with the given status and box, plus the face class, face id
// and mask type as named values; a null list or a target the list refuses adds nothing.
void Detector::AddTarget(ZEL8::Analytics::ITargetEnumerator* list, uint32_t trackId, const std::string& faceId,
                         int32_t status, const ZEL8::RectangleF& box, uint32_t maskType) {
    // A host that gave no list gets no targets.
    if (list == nullptr) return;
    ZEL8::Analytics::ITargetAdjuster* target = list->AddTarget(trackId);
    if (target == nullptr) return;
    target->SetStatus(status);
    target->SetGeometry(&box);
    ZEL8::ISyncAdjuster* values = target;
    values->SetValue("ObjectClassEnum", kFaceObjectClass);
    values->SetValue("FaceId", faceId.c_str());
    values->SetValue("EvasionType", static_cast<int32_t>(maskType));
}

// Reports every tracked face as lost in one list stamped with the last frame's time, then hands
// that list to the host.
void Detector::EndAllTracks() {
    ZEL8::Analytics::ITargetEnumerator* list = m_targetEnumeratorFactory->CreateTargetEnumerator(m_lastFrameTs);
    // The records are dropped whatever happens to the list.
    std::vector<FaceTrack> tracks = std::move(m_tracks);
    // A moved-from vector is valid but unspecified, so the clear makes m_tracks surely empty.
    m_tracks.clear();
    try {
        for (const auto& track : tracks) {
            AddTarget(list, track.trackId, track.faceId, FaceTrack::kLost, track.box, track.maskType);
        }
    } catch (...) {
        // On an exception the list never reaches the host, so it is destroyed here before the
        // rethrow.
        if (list != nullptr) list->Destroy();
        throw;
    }
    tracks.clear();
    // The host takes the list.
    m_eventFactory.RaiseTargetList(&list);
}

// Raises faceAppeared at the track's begin time with the id as both ObjectId and TrackId, the face
// id and the box; an invalid event from the factory means nothing is raised.
void Detector::RaiseFaceAppeared(uint32_t trackId, const std::string& faceId, ZEL8::timestamp_t beginTime,
                                 const ZEL8::RectangleF& box) {
    ZEL8::Framework::CDetectorEvent event = m_eventFactory.RaiseEvent("faceAppeared", beginTime);
    if (!event.IsValid()) return;
    // The event gets the region's address, so the region is declared before the event is filled
    // and lives until Commit.
    ZEL8::VisualPrimitives::RectangleEnumerator region{ZEL8::VisualPrimitives::Rectangle(box)};
    event.SetValue("ObjectId", static_cast<int>(trackId));
    event.SetValue("TrackId", static_cast<int>(trackId));
    event.SetValue("FaceId", faceId.c_str());
    event.SetRectangleArray("EventRegion", &region);
    event.Commit();
}

// The host's blob must offer the bytes asked for; anything else would be
// written past its end.
bool Detector::UsableBlob(ZEL8::MFF::IBlobBuffer* blob, const char* name, uint32_t size) {
    if (blob->GetBuffer() != nullptr && blob->GetBufferSize() >= size) return true;
    if (LogEnabled(ZEL8::LOG_ERROR)) {
        Log(ZEL8::LOG_ERROR, kLogFile, __LINE__, "RaiseFaceEvent",
            fmt::format("Blob '{}' cannot hold {} bytes.", name, size));
    }
    m_statistics.IncrementErrors();
    return false;
}

// Raises the named face event for a track's best shot, then, when enabled, an ObjectImageEvent
// carrying the JPEG; the ts parameter is unused, and both events are stamped with bestShotTime.
void Detector::RaiseFaceEvent(const std::string& name, ZEL8::timestamp_t /*ts*/, const FaceTrack& track) {
    VAZiridor::FaceAttributes attributes;
    if (m_detectFaceAttributes) {
        attributes = m_observer->GetFaceAttributes(track.bestWarp.get());
        // An age of -1 from the observer marks failed attributes, and then no event at all is
        // raised.
        if (attributes.age == -1) {
            Log(ZEL8::LOG_ERROR, kLogFile, __LINE__, "RaiseFaceEvent", "Invalid face attributes.");
            return;
        }
    }

    std::unique_ptr<VAZiridor::IDescriptor> descriptor;
    BlobHolder descriptorBlob;
    // With recognition on, any failure to get, size, allocate, check or write the descriptor drops
    // both events; the holder destroys a blob already created.
    if (m_recognitionEnable) {
        descriptor = m_observer->GetDescriptor(track.bestWarp.get());
        if (!descriptor) return;
        const uint32_t size = descriptor->Size();
        if (size == 0) {
            Log(ZEL8::LOG_ERROR, kLogFile, __LINE__, "RaiseFaceEvent", "Invalid descriptor.");
            return;
        }
        descriptorBlob.reset(m_blobFrameFactory->CreateBlobFrame(track.bestShotTime, "FaceDescriptor", size));
        if (descriptorBlob.get() == nullptr) {
            Log(ZEL8::LOG_ERROR, kLogFile, __LINE__, "RaiseFaceEvent", "Couldn't allocate a blob for the descriptor");
            return;
        }
        // Example: a 512-byte descriptor needs a non-null buffer of at least 512 bytes; a 500-byte
        // blob is logged, counted as one error and dropped.
        if (!UsableBlob(descriptorBlob.get(), "FaceDescriptor", size)) return;
        if (!descriptor->Write(descriptorBlob.get()->GetBuffer())) {
            Log(ZEL8::LOG_ERROR, kLogFile, __LINE__, "RaiseFaceEvent", "Failed to write descriptor to blob.");
            return;
        }
    }

    // One region serves both events.
    ZEL8::VisualPrimitives::RectangleEnumerator region{ZEL8::VisualPrimitives::Rectangle(track.bestBox)};

    {
        // The scope ends the face event object before the image event is raised.
        ZEL8::Framework::CDetectorEvent event = m_eventFactory.RaiseEvent(name.c_str(), track.bestShotTime);
        if (event.IsValid()) {
            event.SetValue("ObjectId", ObjectId(track.trackId));
            Json::Value json(Json::objectValue);
            json["FaceId"] = track.faceId;
            json["BeginTime"] = Json::UInt64(track.beginTime);
            json["BestQuality"] = static_cast<double>(track.bestQuality);
            if (m_detectFaceAttributes) {
                json["Age"] = attributes.age;
                json["Gender"] = static_cast<int>(attributes.gender);
                json["Emotions"] = static_cast<int>(attributes.emotions);
            }
            const std::string text = m_jsonWriter.Write(json);
            event.SetValue("Json", text.c_str());
            event.SetValue("TrackId", static_cast<int>(track.trackId));
            event.SetRectangleArray("EventRegion", &region);
            // A blob the event refused stays in the holder and is destroyed when the method
            // returns.
            if (m_recognitionEnable) descriptorBlob.AttachTo(event, "FaceDescriptor");
            event.Commit();
            // Counted whenever the event was valid, whether or not recognition is on and whatever
            // Commit returns.
            m_statistics.IncrementFaceDescriptors();
            Log(ZEL8::LOG_DEBUG, kLogFile, __LINE__, "RaiseFaceEvent", text);
        }
    }

    // bestWarp is dereferenced here, so it must be non-null whenever face images are sent.
    if (m_sendFaceImage && track.bestWarp->IsValid()) {
        ZEL8::Framework::CDetectorEvent imageEvent = m_eventFactory.RaiseEvent("ObjectImageEvent", track.bestShotTime);
        if (imageEvent.IsValid()) {
            imageEvent.SetValue("ObjectId", ObjectId(track.trackId));
            imageEvent.SetValue("FaceId", track.faceId.c_str());
            imageEvent.SetRectangleArray("EventRegion", &region);
            // The blob is sized to the warp's raw size, which bounds the JPEG written into it.
            const uint32_t rawSize = track.bestWarp->RawSize();
            BlobHolder image(m_blobFrameFactory->CreateBlobFrame(track.bestShotTime, "ObjectImage", rawSize));
            // Without a blob the event is dropped, which cancels it.
            if (image.get() != nullptr && UsableBlob(image.get(), "ObjectImage", rawSize)) {
                // The JPEG fits in the raw size; a failed encoding still sends the blob.
                track.bestWarp->WriteAsJpeg(image.get()->GetBuffer());
                image.AttachTo(imageEvent, "ObjectImage");
                imageEvent.Commit();
            }
        }
    }
}

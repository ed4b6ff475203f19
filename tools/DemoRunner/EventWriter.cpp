/*
 * Turns each committed host event into one JSON line in events.jsonl and saves face images and
 * descriptors beside it. Write converts every named value by its kind and counts events by name.
 * It collects face ids from faceAppeared and FaceEvent events, and for ObjectImageEvent and
 * FaceEvent it writes the matching blob to faces/<id>.jpg or descriptors/<id>.bin, adding the path
 * under "file". Ids reach file names only after IsSafeName accepts them.
 */
#include "EventWriter.h"

#include <stdexcept>

#include <json/json.h>

namespace fs = std::filesystem;

namespace {

// A rectangle becomes a four-number array in the order left, top, width, height.
Json::Value Rectangle(const ZEL8::RectangleF& r) {
    Json::Value value(Json::arrayValue);
    for (double v : {r.left, r.top, r.width, r.height}) value.append(v);
    return value;
}

Json::Value TargetListValue(const TestHost::TargetList& list) {
    Json::Value targets(Json::arrayValue);
    for (const TestHost::Target* target : list.Targets()) {
        Json::Value t;
        t["id"] = target->Id();
        t["status"] = target->Status();
        t["geometry"] = Rectangle(target->Geometry());
        for (const auto& [name, value] : target->Values()) {
            // Each value is a variant; visit assigns whichever alternative it holds under
            // "values"/<name>, so the JSON type follows the stored type.
            std::visit([&t, &n = name](const auto& v) { t["values"][n] = v; }, value);
        }
        targets.append(t);
    }
    return targets;
}

// The JPEG at the start of a blob sized by the raw pixels: up to its end-of-image marker.
std::size_t JpegLength(const std::vector<ZEL8::uint8_t>& bytes) {
    // A 0xFF 0xD9 pair counts only after a 0xFF 0xDA pair has been seen. Example: 0xFF 0xDA at 4
    // and 0xFF 0xD9 at 100 in a 500-byte blob gives 102, dropping the trailing bytes; with no such
    // pair the whole blob is kept.
    bool scan = false;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != 0xFF) continue;
        if (bytes[i + 1] == 0xDA) scan = true;
        if (scan && bytes[i + 1] == 0xD9) return i + 2;
    }
    return bytes.size();
}

// Face ids come from the plug-in: only UUID characters make it into a file name.
bool IsSafeName(const std::string& name) {
    // Only hex digits and '-', at most 64 of them, so no path separator or ".." can reach a file
    // name; an empty id (no FaceId value) is refused and no file is written.
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    return true;
}

}  // namespace

EventWriter::EventWriter(const fs::path& folder) : m_folder(folder) {
    std::error_code error;
    fs::create_directories(folder / "faces", error);
    fs::create_directories(folder / "descriptors", error);
    if (error) throw std::runtime_error("cannot create output folder " + folder.string() + ": " + error.message());
    m_events.open(folder / "events.jsonl", std::ios::trunc);
    if (!m_events) throw std::runtime_error("cannot write " + (folder / "events.jsonl").string());
}

void EventWriter::SaveBlob(const fs::path& path, const std::vector<ZEL8::uint8_t>& bytes, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
}

void EventWriter::Write(const TestHost::EventRecord& event) {
    ++m_counts[event.name];
    Json::Value line;
    line["event"] = event.name;
    line["time"] = Json::UInt64(event.time);
    Json::Value& values = line["values"];
    values = Json::Value(Json::objectValue);
    for (const std::string& name : event.Names()) {
        const TestHost::EventValue* value = event.Find(name);
        switch (value->kind) {
            case TestHost::ValueKind::Bool: values[name] = value->boolValue; break;
            case TestHost::ValueKind::Int: values[name] = value->intValue; break;
            case TestHost::ValueKind::Double: values[name] = value->doubleValue; break;
            case TestHost::ValueKind::String: values[name] = value->text; break;
            case TestHost::ValueKind::Uint64: values[name] = Json::UInt64(value->uint64Value); break;
            case TestHost::ValueKind::Rectangles: {
                Json::Value list(Json::arrayValue);
                for (const auto& r : value->rectangles) list.append(Rectangle(r));
                values[name] = list;
                break;
            }
            case TestHost::ValueKind::Buffer: {
                // A buffer holding a target list is written in full, a plain blob only by name and
                // size; a buffer that is neither leaves the value absent.
                if (const TestHost::TargetList* list = event.TargetListValue(name)) {
                    values[name] = TargetListValue(*list);
                } else if (const TestHost::Blob* blob = event.BlobValue(name)) {
                    values[name]["blob"] = blob->Name();
                    values[name]["size"] = Json::UInt64(blob->Size());
                }
                break;
            }
            default: values[name] = "(not shown)"; break;
        }
    }

    const std::string faceId = event.Has("FaceId") ? event.String("FaceId") : std::string();
    // faceAppeared ids enter the set without IsSafeName because they only count tracks and never
    // name a file.
    if (event.name == "faceAppeared" && !faceId.empty()) m_faceIds.insert(faceId);
    if (IsSafeName(faceId)) {
        if (event.name == "ObjectImageEvent") {
            if (const TestHost::Blob* blob = event.BlobValue("ObjectImage")) {
                const fs::path path = m_folder / "faces" / (faceId + ".jpg");
                // A later image for the same face id overwrites the file, and m_images counts
                // every save, not distinct faces.
                SaveBlob(path, blob->Bytes(), JpegLength(blob->Bytes()));
                line["file"] = path.string();
                ++m_images;
            }
        }
    }
    if (event.name == "FaceEvent" && event.Has("Json")) {
        Json::Value face;
        // The id comes from the event's JSON text, not from a FaceId value; unparsable text or a
        // missing or unsafe id skips both the track and the file.
        if (Json::Reader().parse(event.String("Json"), face) && face.isMember("FaceId") &&
            IsSafeName(face["FaceId"].asString())) {
            m_faceIds.insert(face["FaceId"].asString());
            if (const TestHost::Blob* blob = event.BlobValue("FaceDescriptor")) {
                const fs::path path = m_folder / "descriptors" / (face["FaceId"].asString() + ".bin");
                SaveBlob(path, blob->Bytes(), blob->Size());
                line["file"] = path.string();
                ++m_descriptors;
            }
        }
    }

    Json::StreamWriterBuilder builder;
    // Empty indentation puts the object on a single line, as one-event-per-line needs; the flush
    // after each line keeps the file current if the run stops early.
    builder["indentation"] = "";
    m_events << Json::writeString(builder, line) << "\n";
    m_events.flush();
}

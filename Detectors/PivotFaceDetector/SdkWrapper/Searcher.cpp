#include "Searcher.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <stb_image.h>

#include "SdkLogger.h"
#include "TypesImpl.h"

namespace VAZiridor {

namespace {

struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};
using Pixels = std::unique_ptr<stbi_uc, StbFree>;

// False for a JPEG whose Huffman tables list more than 256 codes: the packaged
// stb_image writes past its code tables on such a table (even when only the
// header is read), so it must never see one. Other data passes unchanged.
bool JpegHuffmanTablesFit(const uint8_t* data, uint32_t size) {
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return true;  // not a JPEG
    uint32_t pos = 2;
    while (pos + 1 < size) {
        if (data[pos] != 0xFF) {
            ++pos;  // entropy-coded data between scans
            continue;
        }
        const uint8_t marker = data[pos + 1];
        if (marker == 0xFF || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += marker == 0xFF ? 1 : 2;  // fill byte, stuffed zero, restart or standalone marker
            continue;
        }
        if (marker == 0xD9) return true;  // end of image
        if (pos + 4 > size) return true;   // truncated: the decoder refuses it
        const uint32_t length = (static_cast<uint32_t>(data[pos + 2]) << 8) | data[pos + 3];
        if (length < 2) return true;
        const uint32_t end = std::min<uint64_t>(static_cast<uint64_t>(pos) + 2 + length, size);
        if (marker == 0xC4) {
            // Read as the decoder reads: one more table while the segment's
            // length is not used up, even when its counts run on past the
            // segment into the next one (zeros past the end of the data).
            int64_t left = static_cast<int64_t>(length) - 2;
            uint64_t table = pos + 4;
            while (left > 0) {
                uint32_t codes = 0;
                for (uint32_t i = 1; i <= 16; ++i) codes += table + i < size ? data[table + i] : 0;
                if (codes > 256) return false;
                table += 17 + codes;
                left -= 17 + static_cast<int64_t>(codes);
            }
        }
        pos = end;
    }
    return true;
}

// 8-bit RGB pixels of the encoded image, or null (width and height then 0)
// when the bytes cannot be decoded or the header announces more than
// maxPixels pixels: the header is read first, so such an image is refused
// before anything is allocated for it.
Pixels Decode(const uint8_t* data, uint32_t size, uint64_t maxPixels, int& width, int& height) {
    width = 0;
    height = 0;
    if (data == nullptr || size == 0 || size > static_cast<uint32_t>(INT_MAX)) {
        return nullptr;
    }
    if (!JpegHuffmanTablesFit(data, size)) {
        return nullptr;
    }
    const int length = static_cast<int>(size);
    int w = 0;
    int h = 0;
    int channels = 0;
    if (stbi_info_from_memory(data, length, &w, &h, &channels) == 0 || w <= 0 || h <= 0 ||
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > maxPixels) {
        return nullptr;
    }
    Pixels pixels(stbi_load_from_memory(data, length, &w, &h, &channels, 3));
    if (pixels && w > 0 && h > 0) {
        width = w;
        height = h;
        return pixels;
    }
    return nullptr;
}

const char* SerializationError(const fsdk::Result<fsdk::ISerializableObject::Error>& result) {
    using Error = fsdk::ISerializableObject::Error;
    switch (result.getError()) {
    case Error::Size:
        return "Size error";
    case Error::Signature:
        return "Signature error";
    case Error::ArchiveRead:
        return "Error during archive reading";
    case Error::InputArchive:
        return "Input archive is nullptr";
    case Error::ArchiveWrite:
        return "Error during archive writing";
    default:
        return "Unknown error";
    }
}

// A new, empty descriptor of the configured model.
fsdk::IDescriptorPtr NewDescriptor(fsdk::IFaceEngine& engine, const char* whatMessage) {
    auto created = engine.createDescriptor(0);
    if (created.isError()) {
        throw std::runtime_error(fmt::format(fmt::runtime(whatMessage), created.what()));
    }
    fsdk::IDescriptorPtr descriptor = std::move(created.getValue());
    if (!descriptor) {
        throw std::runtime_error("Failed to create descriptor instance.");
    }
    return descriptor;
}

// Bytes an archive may read from a blob: none behind a null pointer, so its
// load fails instead of reading through it.
size_t Readable(const uint8_t* blob, uint32_t size) { return blob == nullptr ? 0 : size; }

}  // namespace

Searcher::Searcher(ZEL8::ILogger* logger, const char* installPath, uint64_t maxImagePixels)
    : m_logger(logger), m_maxImagePixels(maxImagePixels) {
    if (installPath == nullptr) {
        throw std::invalid_argument("Install path is null.");
    }
    SdkLogger::InitLogger(logger, "searcher");
    m_engines = SearcherEngines::Instance(installPath);
}

void Searcher::LogError(int line, const char* text) const {
    if (m_logger != nullptr && m_logger->GetLogLevel() <= ZEL8::LOG_ERROR) {
        m_logger->Log(ZEL8::LOG_ERROR, __FILE__, line, "GetDescriptor", text);
    }
}

std::pair<ZEL8::TErrorCode, std::unique_ptr<IDescriptor>> Searcher::GetDescriptor(const uint8_t* data,
                                                                                  uint32_t size) {
    int width = 0;
    int height = 0;
    // Declared before every SDK image over them, so they are freed last.
    const Pixels pixels = Decode(data, size, m_maxImagePixels, width, height);
    if (!pixels) {
        LogError(__LINE__, "Failed to decode image.");
    }
    // Without pixels the detector refuses the image: the no-face path below.
    const fsdk::Image image(width, height, fsdk::Format::R8G8B8, pixels.get(), false,
                            fsdk::Image::MemoryResidence::MemoryCPU, 0);

    auto detected = m_engines->detector->detectOne(image, fsdk::Rect(0, 0, width, height), fsdk::DT_LANDMARKS5);
    if (detected.isError()) {
        LogError(__LINE__, fmt::format("Couldn't find a face on the given image. what: {}", detected.what()).c_str());
        return {ZEL8::ESensorBundleObjectNotFound, nullptr};
    }
    const fsdk::Face& face = detected.getValue();
    if (!face.isValid()) {
        LogError(__LINE__, "Invalid result for face detection from an image.");
        return {ZEL8::ESensorBundleObjectNotFound, nullptr};
    }
    // Throws std::logic_error("bad_optional_access") when they are missing.
    const fsdk::Landmarks5& landmarks = face.landmarks5.value();

    const fsdk::Transformation transformation = m_engines->warper->createTransformation(face.detection, landmarks);
    if (!transformation.isValid) {
        throw std::runtime_error("Failed to get transformation.");
    }
    fsdk::Image warp;
    const auto warped = m_engines->warper->warp(image, transformation, warp);
    if (warped.isError()) {
        throw std::runtime_error(fmt::format("Failed to get warped image. What: {}", warped.what()));
    }

    fsdk::IDescriptorPtr descriptor = NewDescriptor(*m_engines->faceEngine, "Failed to create descriptor instance. What: {}");
    const auto extracted = m_engines->extractor->extractFromWarpedImage(warp, descriptor.get());
    if (extracted.isError()) {
        throw std::runtime_error(fmt::format("Failed to extract desc. What: {}", extracted.what()));
    }

    auto result = std::make_unique<Descriptor>();
    result->buffer = std::move(descriptor);
    return {ZEL8::ENotError, std::move(result)};
}

std::pair<ZEL8::TErrorCode, float> Searcher::CompareDescriptors(const uint8_t* lhs, const uint8_t* rhs, uint32_t lSize,
                                                                uint32_t rSize) {
    fsdk::IDescriptorPtr left = NewDescriptor(*m_engines->faceEngine, "Failed to create descriptor instance. what: {}");
    fsdk::IDescriptorPtr right =
        NewDescriptor(*m_engines->faceEngine, "Failed to create sdk's descriptor instance. what: {}");

    Serializer leftArchive(lhs, Readable(lhs, lSize));
    const auto leftLoaded = left->load(&leftArchive, fsdk::ISerializableObject::Default);
    if (leftLoaded.isError()) {
        throw std::runtime_error(
            fmt::format("Failed to deserialize lDescriptor instance. what: {}", SerializationError(leftLoaded)));
    }
    Serializer rightArchive(rhs, Readable(rhs, rSize));
    const auto rightLoaded = right->load(&rightArchive, fsdk::ISerializableObject::Default);
    if (rightLoaded.isError()) {
        throw std::runtime_error(
            fmt::format("Failed to deserialize rDescriptor instance. what: {}", SerializationError(rightLoaded)));
    }

    const auto matched = m_engines->matcher->match(left.get(), right.get());
    if (matched.isError()) {
        throw std::runtime_error(fmt::format("Failed to match descriptors. what: {}", matched.what()));
    }
    return {ZEL8::ENotError, matched.getValue().similarity};
}

}  // namespace VAZiridor

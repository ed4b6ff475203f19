#include "Searcher.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <stb_image.h>
#include <turbojpeg.h>

#include "SdkLogger.h"
#include "TypesImpl.h"

namespace VAZiridor {

namespace {

// Decoded pixels: from libturbojpeg (malloc'ed) or from stb_image.
struct PixelsFree {
    bool fromStb = true;
    void operator()(stbi_uc* pixels) const {
        if (fromStb)
            stbi_image_free(pixels);
        else
            std::free(pixels);
    }
};
using Pixels = std::unique_ptr<stbi_uc, PixelsFree>;

// Starts with the JPEG start-of-image marker.
bool IsJpeg(const uint8_t* data, uint32_t size) { return size >= 2 && data[0] == 0xFF && data[1] == 0xD8; }

// Four-ink pixels (C M Y K) to RGB in place, R = C * K / 255: the inks are
// taken as inverted (255 = no ink), as Photoshop and the print programs after
// it store them behind an Adobe marker. libjpeg hands them over as stored;
// OpenCV's imgcodecs reads every four-ink JPEG this way too.
void InvertedCmykToRgb(uint8_t* pixels, size_t count) {
    const uint8_t* in = pixels;
    uint8_t* out = pixels;
    for (size_t i = 0; i < count; ++i, in += 4, out += 3) {
        // Read the whole pixel first: its RGB overwrites its own first bytes.
        const unsigned c = in[0];
        const unsigned m = in[1];
        const unsigned y = in[2];
        const unsigned k = in[3];
        out[0] = static_cast<uint8_t>((c * k + 127) / 255);
        out[1] = static_cast<uint8_t>((m * k + 127) / 255);
        out[2] = static_cast<uint8_t>((y * k + 127) / 255);
    }
}

// JPEGs go to libturbojpeg: the packaged stb_image reads and writes past its
// Huffman tables on crafted JPEGs (a table of more than 256 codes, counts
// running past their segment, scans using tables never defined), and these
// are images from outside; the adapter builds stb without its JPEG decoder.
// Same result: 8-bit RGB rows, or null. libturbojpeg will not turn CMYK or
// YCCK into RGB, so those come out as CMYK (YCCK converted by libjpeg) and
// are turned into RGB here.
Pixels DecodeJpeg(const uint8_t* data, uint32_t size, uint64_t maxPixels, int& w, int& h) {
    std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
    if (!decoder) {
        return nullptr;
    }
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(decoder.get(), data, size, &w, &h, &subsampling, &colorspace) != 0 || w <= 0 ||
        h <= 0 || static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > maxPixels) {
        return nullptr;
    }
    const bool inks = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    Pixels pixels(static_cast<stbi_uc*>(std::malloc(count * (inks ? 4 : 3))), PixelsFree{false});
    if (!pixels) {
        return pixels;
    }
    // A warning (a corrupt but decodable image) still gives whole pixels.
    if (tjDecompress2(decoder.get(), data, size, pixels.get(), w, 0, h, inks ? TJPF_CMYK : TJPF_RGB, 0) != 0 &&
        tjGetErrorCode(decoder.get()) != TJERR_WARNING) {
        pixels.reset();
    } else if (inks) {
        InvertedCmykToRgb(pixels.get(), count);
    }
    return pixels;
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
    int w = 0;
    int h = 0;
    Pixels pixels;
    if (IsJpeg(data, size)) {
        pixels = DecodeJpeg(data, size, maxPixels, w, h);
    } else {
        const int length = static_cast<int>(size);
        int channels = 0;
        if (stbi_info_from_memory(data, length, &w, &h, &channels) == 0 || w <= 0 || h <= 0 ||
            static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > maxPixels) {
            return nullptr;
        }
        pixels.reset(stbi_load_from_memory(data, length, &w, &h, &channels, 3));
    }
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

/*
 * Holds pixels either owned, from the pixel recycler and shared through a shared_ptr, or wrapped
 * from caller memory with no owner, and moves them between files, memory and OpenCV matrices.
 * Every create path checks geometry, then hands the pixels to take, which is the only place the
 * fields are filled. convert, extract and resize build a fresh Image and move it into dest only on
 * success, so dest is untouched on failure. Loading decodes with OpenCV into RGB or single-channel
 * pixels. Saving picks the encoder from the type, turbojpeg for JPEG and OpenCV for the rest, and
 * passes the bytes to an IArchive.
 */
#include "fsdk/Image.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <turbojpeg.h>

#include "CvImage.h"
#include "PixelRecycler.h"

namespace fsdk {
namespace {

using detail::PixelRecycler;

// Both sides are capped at 32768, so width * height is at most 2^30 and the byte count stays well
// inside size_t.
constexpr int kMaxSide = 1 << 15;

// Owner of `bytes` pixels, recycled or new; zeroed when asked. Null when out
// of memory.
std::shared_ptr<uint8_t> allocatePixels(size_t bytes, bool zeroed) noexcept {
    return PixelRecycler::instance().pixels(bytes, zeroed);
}

// Checks run in this order, so the first failure is the one reported: a 0 x 0 image gives
// InvalidWidth, not InvalidHeight.
Image::Error checkGeometry(int width, int height, Format format, Image::MemoryResidence residence) {
    if (width <= 0 || width > kMaxSide)
        return Image::Error::InvalidWidth;
    if (height <= 0 || height > kMaxSide)
        return Image::Error::InvalidHeight;
    if (!format.isValid())
        return Image::Error::InvalidFormat;
    // Only host memory exists in this SDK build.
    if (residence != Image::MemoryResidence::MemoryCPU)
        return Image::Error::InvalidMemory;
    return Image::Error::Ok;
}

// Maps the compression level to a turbojpeg quality on its 1 to 100 scale; a value outside the
// enum falls back to 100.
int jpegQuality(Image::ImageCompression compression) {
    switch (compression) {
    case Image::IC_NO_COMPRESSION: return 100;
    case Image::IC_SMALL_COMPRESSION: return 90;
    case Image::IC_MEDIUM_COMPRESSION: return 75;
    case Image::IC_HARD_COMPRESSION: return 50;
    case Image::IC_BEST_COMPRESSION: return 30;
    }
    return 100;
}

// Maps the compression level to OpenCV's PNG level, 0 (none) to 9 (smallest); a value outside the
// enum falls back to 3.
int pngLevel(Image::ImageCompression compression) {
    switch (compression) {
    case Image::IC_NO_COMPRESSION: return 0;
    case Image::IC_SMALL_COMPRESSION: return 1;
    case Image::IC_MEDIUM_COMPRESSION: return 3;
    case Image::IC_HARD_COMPRESSION: return 6;
    case Image::IC_BEST_COMPRESSION: return 9;
    }
    return 3;
}

// Only the text after the last dot counts, lowercased: "Face.JPEG" gives JPG, "a.tar" and "noext"
// give Unknown.
Image::Type typeOfPath(const std::string& path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos)
        return Image::Type::Unknown;
    std::string ext = path.substr(dot + 1);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "jpg" || ext == "jpeg")
        return Image::Type::JPG;
    if (ext == "png")
        return Image::Type::PNG;
    if (ext == "bmp")
        return Image::Type::BMP;
    if (ext == "ppm" || ext == "pnm")
        return Image::Type::PPM;
    if (ext == "tif" || ext == "tiff")
        return Image::Type::TIFF;
    return Image::Type::Unknown;
}

// RAII for turbojpeg handles and buffers.
struct TjCompressor {
    // tjInitCompress can return null; encodeJpeg checks the handle before use.
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    // The destructor frees the buffer tjCompress2 allocated, so the pointer encodeJpeg hands out
    // is valid only while this object lives.
    ~TjCompressor() {
        if (buffer)
            tjFree(buffer);
        if (handle)
            tjDestroy(handle);
    }
};

Image::Error encodeJpeg(const Image& image, Image::ImageCompression compression, TjCompressor& tj,
                        const uint8_t** data, size_t* size) {
    int pixelFormat = 0;
    // Full 4:4:4 chroma only for IC_NO_COMPRESSION, 4:2:0 otherwise; grayscale input switches to
    // TJSAMP_GRAY below.
    int subsampling = compression == Image::IC_NO_COMPRESSION ? TJSAMP_444 : TJSAMP_420;
    switch (image.getFormat()) {
    case Format::R8G8B8: pixelFormat = TJPF_RGB; break;
    case Format::B8G8R8: pixelFormat = TJPF_BGR; break;
    case Format::R8G8B8X8: pixelFormat = TJPF_RGBX; break;
    case Format::B8G8R8X8: pixelFormat = TJPF_BGRX; break;
    case Format::R8:
        pixelFormat = TJPF_GRAY;
        subsampling = TJSAMP_GRAY;
        break;
    default: return Image::Error::InvalidFormat;
    }
    if (!tj.handle)
        return Image::Error::FailedToSave;
    unsigned long jpegSize = 0;
    // The row size is passed as the pitch; tj.buffer starts null, so turbojpeg allocates the
    // output and records its length in jpegSize.
    const int rc = tjCompress2(tj.handle, static_cast<const unsigned char*>(image.getData()), image.getWidth(),
                               static_cast<int>(image.getRowSize()), image.getHeight(), pixelFormat, &tj.buffer,
                               &jpegSize, subsampling, jpegQuality(compression), TJFLAG_ACCURATEDCT);
    if (rc != 0 || !tj.buffer)
        return Image::Error::FailedToSave;
    *data = tj.buffer;
    *size = jpegSize;
    return Image::Error::Ok;
}

// OpenCV's encoders take BGR order, so RGB and RGBA/BGRA pixels are converted to three-channel BGR
// first; other formats go through as they are. JPG is refused here, as saveToMemory routes it to
// encodeJpeg.
Image::Error encodeOther(const Image& image, Image::Type type, Image::ImageCompression compression,
                         std::vector<uint8_t>& out) {
    const char* ext = nullptr;
    std::vector<int> params;
    switch (type) {
    case Image::Type::PNG:
        ext = ".png";
        // Only PNG takes a compression parameter; BMP, PPM and TIFF ignore the level.
        params = {cv::IMWRITE_PNG_COMPRESSION, pngLevel(compression)};
        break;
    case Image::Type::BMP: ext = ".bmp"; break;
    case Image::Type::PPM: ext = ".ppm"; break;
    case Image::Type::TIFF: ext = ".tiff"; break;
    default: return Image::Error::InvalidType;
    }
    cv::Mat mat = detail::asMat(image);
    cv::Mat bgr;
    switch (image.getFormat()) {
    case Format::R8G8B8: cv::cvtColor(mat, bgr, cv::COLOR_RGB2BGR); break;
    case Format::R8G8B8X8: cv::cvtColor(mat, bgr, cv::COLOR_RGBA2BGR); break;
    case Format::B8G8R8X8: cv::cvtColor(mat, bgr, cv::COLOR_BGRA2BGR); break;
    default: bgr = mat; break;
    }
    if (!cv::imencode(ext, bgr, out, params))
        return Image::Error::FailedToSave;
    return Image::Error::Ok;
}

}  // namespace

Image::Image() noexcept = default;

Image::Image(int width, int height, Format format, MemoryResidence residence, int deviceId) noexcept {
    create(width, height, format, residence, deviceId);
}

Image::Image(int width, int height, Format format, const void* data, bool copy, MemoryResidence residence,
             int deviceId) noexcept {
    create(width, height, format, data, copy, residence, deviceId);
}

// The defaulted copy copies both m_owner and m_data, so copies share the same pixels, or the same
// wrapped caller memory, and a write through one shows in the other.
Image::Image(const Image&) noexcept = default;

// The source is left null: its raw pointer would otherwise outlive the
// pixels it no longer owns.
Image::Image(Image&& other) noexcept
    : m_owner(std::move(other.m_owner)),
      m_data(other.m_data),
      m_width(other.m_width),
      m_height(other.m_height),
      m_format(other.m_format),
      m_residence(other.m_residence),
      m_deviceId(other.m_deviceId) {
    other.reset();
}

Image& Image::operator=(const Image&) noexcept = default;

Image& Image::operator=(Image&& other) noexcept {
    // Without this check a self-move would end in other.reset() and empty the image.
    if (this != &other) {
        m_owner = std::move(other.m_owner);
        m_data = other.m_data;
        m_width = other.m_width;
        m_height = other.m_height;
        m_format = other.m_format;
        m_residence = other.m_residence;
        m_deviceId = other.m_deviceId;
        other.reset();
    }
    return *this;
}
Image::~Image() = default;

// Resets first, so on any failure the image is left null. Pixels are zeroed. Example: 640 x 480 in
// a 3-byte format asks for 921600 bytes.
Result<Image::Error> Image::create(int width, int height, Format format, MemoryResidence residence,
                                   int deviceId) noexcept {
    reset();
    const Error e = checkGeometry(width, height, format, residence);
    if (e != Error::Ok)
        return e;
    // The cast happens before multiplying, so 32768 * 32768 * 4 does not overflow int.
    const size_t bytes = static_cast<size_t>(width) * height * format.getByteDepth();
    std::shared_ptr<uint8_t> owner = allocatePixels(bytes, true);
    if (!owner)
        return Error::OutOfMemory;
    take(std::move(owner), nullptr, width, height, format, residence, deviceId);
    return Error::Ok;
}

Result<Image::Error> Image::create(int width, int height, Format format, const void* data, bool copy,
                                   MemoryResidence residence, int deviceId) noexcept {
    // A null pointer resets the image even when copy is false and before the geometry is checked.
    if (!data) {
        reset();
        return Error::InvalidDataPtr;
    }
    if (copy) {
        // Copy first into new pixels: data may belong to this image. The copy
        // writes every byte, so they are not zeroed first (a full frame each).
        const Error e = checkGeometry(width, height, format, residence);
        if (e != Error::Ok) {
            reset();
            return e;
        }
        const size_t bytes = static_cast<size_t>(width) * height * format.getByteDepth();
        std::shared_ptr<uint8_t> owner = allocatePixels(bytes, false);
        if (!owner) {
            reset();
            return Error::OutOfMemory;
        }
        std::memcpy(owner.get(), data, bytes);
        // take drops the old owner only after memcpy, so data pointing into this image's own
        // pixels is still alive while being copied.
        take(std::move(owner), nullptr, width, height, format, residence, deviceId);
        return Error::Ok;
    }
    // Wrapping copies nothing and m_owner stays null: the caller keeps ownership, must keep the
    // buffer alive while this image and its copies use it, and writes through the image change
    // that buffer despite the const pointer.
    reset();
    const Error e = checkGeometry(width, height, format, residence);
    if (e != Error::Ok)
        return e;
    take(nullptr, static_cast<uint8_t*>(const_cast<void*>(data)), width, height, format, residence, deviceId);
    return Error::Ok;
}

// Owned pixels (owner) or wrapped ones (data), with their geometry.
void Image::take(std::shared_ptr<uint8_t> owner, uint8_t* data, int width, int height, Format format,
                 MemoryResidence residence, int deviceId) noexcept {
    m_owner = std::move(owner);
    // Owned pixels win over the data argument whenever owner is not null.
    m_data = m_owner ? m_owner.get() : data;
    m_width = width;
    m_height = height;
    m_format = format;
    m_residence = residence;
    m_deviceId = deviceId;
}

// Leaves a null image: no pixels, 0 x 0, Format::Unknown, host memory.
void Image::reset() noexcept {
    m_owner.reset();
    m_data = nullptr;
    m_width = m_height = 0;
    m_format = Format::Unknown;
    m_residence = MemoryResidence::MemoryCPU;
    m_deviceId = 0;
}

// Always a deep copy, even of wrapped memory; an invalid source, or failed allocation (create
// resets), yields a null Image.
Image Image::clone() const noexcept {
    Image copy;
    if (isValid())
        copy.create(m_width, m_height, m_format, m_data, true, m_residence, m_deviceId);
    return copy;
}

Result<Image::Error> Image::convert(Image& dest, Format format) const noexcept {
    if (!isValid())
        return Error::InvalidImage;
    if (!format.isValid())
        return Error::InvalidFormat;
    if (format == m_format) {
        dest = clone();
        // clone returns a null image when allocation fails, hence OutOfMemory.
        return dest.isValid() ? Error::Ok : Error::OutOfMemory;
    }
    // R16 is refused in either direction, as the conversions go through 8-bit RGB.
    if (m_format == Format::R16 || format == Format::R16)
        return Error::InvalidConversion;
    try {
        cv::Mat rgb = detail::toRgb(*this);
        cv::Mat out;
        switch (format) {
        case Format::R8G8B8: out = rgb; break;
        case Format::B8G8R8: cv::cvtColor(rgb, out, cv::COLOR_RGB2BGR); break;
        case Format::R8G8B8X8: cv::cvtColor(rgb, out, cv::COLOR_RGB2RGBA); break;
        case Format::B8G8R8X8: cv::cvtColor(rgb, out, cv::COLOR_RGB2BGRA); break;
        case Format::R8: cv::cvtColor(rgb, out, cv::COLOR_RGB2GRAY); break;
        default: return Error::InvalidConversion;
        }
        Image result;
        // A temporary clone of a non-continuous matrix lives until the end of this full
        // expression, so create copies its bytes before they are freed.
        const auto r = result.create(m_width, m_height, format, out.isContinuous() ? out.data : out.clone().data,
                                     true);
        if (r.isError())
            return r;
        dest = std::move(result);
        return Error::Ok;
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    } catch (...) {
        return Error::InvalidConversion;
    }
}

Result<Image::Error> Image::extract(Image& dest, const Rect& rect) const noexcept {
    if (!isValid())
        return Error::InvalidImage;
    // The rect must lie wholly inside the image: on a 100 x 100 image, (90, 0, 20, 10) clips to
    // (90, 0, 10, 10), which differs, so it is refused.
    if (!rect.isValid() || (rect & getRect()) != rect)
        return Error::InvalidRect;
    Image out;
    const auto r = out.create(rect.width, rect.height, m_format, m_residence, m_deviceId);
    if (r.isError())
        return r;
    const size_t pixel = m_format.getByteDepth();
    // One memcpy per output row, starting rect.x * pixel bytes into the source row.
    for (int y = 0; y < rect.height; ++y)
        std::memcpy(out.getScanLine(y), getScanLine(rect.y + y) + rect.x * pixel, out.getRowSize());
    dest = std::move(out);
    return Error::Ok;
}

// A bad width or height is rejected by create before any work is done.
Result<Image::Error> Image::resize(Image& dest, int width, int height) const noexcept {
    if (!isValid())
        return Error::InvalidImage;
    Image out;
    const auto r = out.create(width, height, m_format, m_residence, m_deviceId);
    if (r.isError())
        return r;
    try {
        cv::Mat dst = detail::asMat(out);
        // INTER_AREA only when both sides shrink: 640 x 480 to 320 x 480 still uses INTER_LINEAR.
        const bool shrink = width < m_width && height < m_height;
        cv::resize(detail::asMat(*this), dst, dst.size(), 0, 0, shrink ? cv::INTER_AREA : cv::INTER_LINEAR);
    } catch (...) {
        return Error::InvalidConversion;
    }
    dest = std::move(out);
    return Error::Ok;
}

// Only 8-bit results are kept: one channel becomes R8, three BGR channels and four BGRA channels
// become R8G8B8, the alpha dropped; any other channel count fails.
static Result<Image::Error> fromDecoded(Image& image, const cv::Mat& decoded) {
    if (decoded.empty() || decoded.depth() != CV_8U)
        return Image::Error::FailedToLoad;
    cv::Mat out;
    Format format = Format::R8G8B8;
    switch (decoded.channels()) {
    case 1:
        out = decoded;
        format = Format::R8;
        break;
    case 3: cv::cvtColor(decoded, out, cv::COLOR_BGR2RGB); break;
    case 4: cv::cvtColor(decoded, out, cv::COLOR_BGRA2RGB); break;
    default: return Image::Error::FailedToLoad;
    }
    if (!out.isContinuous())
        out = out.clone();
    return image.create(out.cols, out.rows, format, out.data, true);
}

// A file that cannot be read or decoded leaves this image unchanged; only create, inside
// fromDecoded, resets it.
Result<Image::Error> Image::load(const char* path) noexcept {
    if (!path || !*path)
        return Error::InvalidPath;
    try {
        const cv::Mat decoded = cv::imread(path, cv::IMREAD_ANYCOLOR);
        if (decoded.empty())
            return Error::FailedToLoad;
        return fromDecoded(*this, decoded);
    } catch (...) {
        return Error::FailedToLoad;
    }
}

Result<Image::Error> Image::loadFromMemory(const void* data, size_t size) noexcept {
    if (!data)
        return Error::InvalidDataPtr;
    // The cap exists because cv::Mat takes its column count as int.
    if (size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return Error::InvalidDataSize;
    try {
        // The matrix wraps the caller's bytes without copying them; imdecode only reads them.
        const cv::Mat buffer(1, static_cast<int>(size), CV_8UC1, const_cast<void*>(data));
        const cv::Mat decoded = cv::imdecode(buffer, cv::IMREAD_ANYCOLOR);
        if (decoded.empty())
            return Error::FailedToLoad;
        return fromDecoded(*this, decoded);
    } catch (...) {
        return Error::FailedToLoad;
    }
}

namespace {

// Writes the encoded file to a path.
class FileArchive final : public IArchive {
public:
    // fopen may fail and leave m_file null; save checks isOpen before writing.
    explicit FileArchive(const char* path) : m_file(std::fopen(path, "wb")) {}
    ~FileArchive() override {
        if (m_file)
            std::fclose(m_file);
    }
    bool isOpen() const { return m_file != nullptr; }
    bool write(const void* data, size_t size) override { return std::fwrite(data, 1, size, m_file) == size; }
    bool read(void*, size_t) override { return false; }
    // Setting m_file to null stops the destructor closing it a second time; the fclose result
    // matters because buffered bytes are flushed there.
    bool close() {
        const bool ok = std::fclose(m_file) == 0;
        m_file = nullptr;
        return ok;
    }

private:
    std::FILE* m_file;
};

}  // namespace

// The format comes from the path's extension alone, not from the data. The file is opened before
// encoding, and FailedToWrite from the archive is reported as FailedToSave.
Result<Image::Error> Image::save(const char* path, ImageCompression compression) const noexcept {
    if (!path || !*path)
        return Error::InvalidPath;
    if (!isValid())
        return Error::InvalidImage;
    const Type type = typeOfPath(path);
    if (type == Type::Unknown)
        return Error::InvalidType;
    FileArchive file(path);
    if (!file.isOpen())
        return Error::InvalidPath;
    const auto r = saveToMemory(type, &file, compression);
    if (r.isError())
        return r.getError() == Error::FailedToWrite ? Error::FailedToSave : r.getError();
    return file.close() ? Error::Ok : Error::FailedToSave;
}

// The encoded bytes point into tj or encoded, both alive until after the single write. The archive
// gets a size hint, then the whole file in one write call.
Result<Image::Error> Image::saveToMemory(Type type, IArchive* archive, ImageCompression compression) const noexcept {
    if (!archive)
        return Error::InvalidArchive;
    if (!isValid())
        return Error::InvalidImage;
    try {
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        TjCompressor tj;
        std::vector<uint8_t> encoded;
        Error e;
        if (type == Type::JPG) {
            e = encodeJpeg(*this, compression, tj, &bytes, &size);
        } else {
            e = encodeOther(*this, type, compression, encoded);
            bytes = encoded.data();
            size = encoded.size();
        }
        if (e != Error::Ok)
            return e;
        archive->setSizeHint(size);
        if (!archive->write(bytes, size))
            return Error::FailedToWrite;
        return Error::Ok;
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    } catch (...) {
        return Error::FailedToSave;
    }
}

namespace detail {

// R8G8B8 comes back as asMat gives it, unconverted; R16 and unknown formats give an empty matrix,
// which callers read as an unsupported format.
cv::Mat toRgb(const Image& image) {
    const cv::Mat mat = asMat(image);
    if (mat.empty())
        return {};
    cv::Mat rgb;
    switch (image.getFormat()) {
    case Format::R8G8B8: return mat;
    case Format::B8G8R8: cv::cvtColor(mat, rgb, cv::COLOR_BGR2RGB); break;
    case Format::R8G8B8X8: cv::cvtColor(mat, rgb, cv::COLOR_RGBA2RGB); break;
    case Format::B8G8R8X8: cv::cvtColor(mat, rgb, cv::COLOR_BGRA2RGB); break;
    case Format::R8: cv::cvtColor(mat, rgb, cv::COLOR_GRAY2RGB); break;
    default: return {};
    }
    return rgb;
}

// Expects three 8-bit channels in RGB order; the pixels are copied, so the Image does not depend
// on rgb afterwards.
Image fromRgb(const cv::Mat& rgb) {
    cv::Mat continuous = rgb.isContinuous() ? rgb : rgb.clone();
    return Image(continuous.cols, continuous.rows, Format::R8G8B8, continuous.data, true);
}

}  // namespace detail
}  // namespace fsdk

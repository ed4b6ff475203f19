// Scalar, geometry and enumeration types of the host SDK (our stand-in for the
// host's headers). Layouts are part of the binary contract with the host.
#pragma once

#include <cstdint>

namespace ZEL8 {

using bool_t = bool;
using int32_t = std::int32_t;
using uint32_t = std::uint32_t;
using uint8_t = std::uint8_t;
using uint64_t = std::uint64_t;
using double_t = double;
// Milliseconds since 1970-01-01 00:00 UTC.
using timestamp_t = std::uint64_t;

// Carries a TErrorCode; callers compare all 64 bits.
using result_t = std::int64_t;

// Codes are grouped in blocks that start at multiples of 256, for example EGeneralDeviceError at
// 512. Each block's specific codes sit below the next multiple, as EBadCRCError 2561 follows
// EGeneralSerialPortError 2560. Codes from EFirstUserError (65536) upward form their own range.
enum TErrorCode : std::int32_t {
    ENotError = 0,
    EGeneralError = 1,
    EUnknownError = 2,
    EAlready = 3,
    EInternalError = 4,
    ENoSuchProperty = 5,
    EValueOutOfRange = 6,
    EInvalidPropertyType = 7,
    EUnsupportedCommand = 8,
    EInvalidOperation = 9,
    EInvalidParams = 10,
    EBufferTooSmall = 11,
    EOperationCancelled = 12,

    EGeneralConnectionError = 256,
    EInvalidConnectionString = 268,
    EMovedPermanently = 301,
    EGeneralDeviceError = 512,
    EDeviceReboot = 513,
    EGeneralAutodetectError = 768,
    EBrandNotSupported = 770,
    EGeneralSearchError = 1024,
    EGeneralVideoSourceError = 1280,
    EGeneralAudioSourceError = 1536,
    EGeneralAudioDestinationError = 1792,
    EEncodingNotCorrespond = 1799,
    EGeneralIODeviceError = 2048,
    EGeneralTelemetryError = 2304,
    EGeneralSerialPortError = 2560,
    EBadCRCError = 2561,
    EGeneralParametersError = 2816,
    EParameterConflict = 2818,
    EGeneralMediaConverterError = 3072,
    EMediaConverterInvalidParams = 3082,

    EGeneralSensorBundleError = 3328,
    ESensorBundleBlobAlloc = 3329,
    ESensorBundleObjectNotFound = 3330,
    ESensorBundleImageQualityInsufficient = 3331,

    EOperationProviderUnavailable = 3584,

    EFirstUserError = 65536,
    ECreateUnitFailed = 65537,
    EFileNotFound = 65792,
    EFileCorrupted = 65793,
};

// Ordered by severity. With ILogger's rule, a logger at LOG_WARNING (2) writes levels 2 and 3 and
// skips LOG_DEBUG (0) and LOG_INFO (1).
enum { LOG_DEBUG = 0, LOG_INFO = 1, LOG_WARNING = 2, LOG_ERROR = 3 };

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

struct PointF {
    double x = 0.0;
    double y = 0.0;
    PointF() = default;
    PointF(double x_, double y_) : x(x_), y(y_) {}
    // Compares doubles exactly, so two points that differ only by rounding compare unequal.
    bool operator==(const PointF& o) const { return x == o.x && y == o.y; }
    bool operator!=(const PointF& o) const { return !(*this == o); }
};

struct Size {
    int32_t width = 0;
    int32_t height = 0;
};

struct SizeF {
    double width = 0.0;
    double height = 0.0;
};

// Pixels.
struct Rectangle {
    // left and top give the corner, and width and height the extent, so the right edge is at left
    // + width.
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    Rectangle() = default;
    Rectangle(const Point& p, const Size& s) : left(p.x), top(p.y), width(s.width), height(s.height) {}
    Rectangle(int32_t l, int32_t t, int32_t w, int32_t h) : left(l), top(t), width(w), height(h) {}
};

// Fractions of the frame's width and height.
struct RectangleF {
    // For example, a box covering the right half of the frame is (0.5, 0.0, 0.5, 1.0), whatever
    // the frame's pixel size.
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    RectangleF() = default;
    RectangleF(const PointF& p, const SizeF& s) : left(p.x), top(p.y), width(s.width), height(s.height) {}
    RectangleF(double l, double t, double w, double h) : left(l), top(t), width(w), height(h) {}
};

namespace Analytics {

// Zero means unknown here and in EEmotions, so a zero-initialized field reads as unknown.
enum EGender : std::int32_t { EUnknownGender = 0, EFemale = 1, EMale = 2 };

enum EEmotions : std::int32_t {
    EUnknownEmotions = 0,
    EAnger = 1,
    EFear = 2,
    EHappiness = 3,
    ENeutral = 4,
    ESadness = 5,
    ESurprise = 6,
    EDisgust = 7,
};

// Bit values.
enum EFaceMaskType : std::int32_t {
    // EUnclassified sets no bit. The others are distinct powers of two, so they combine with OR:
    // ELowerMask | ELowerMaskNotInPlace is 18.
    EUnclassified = 0,
    ENoMask = 1,
    ELowerMask = 2,
    EFullMask = 4,
    EOtherMask = 8,
    ELowerMaskNotInPlace = 16,
};

// Values start at 1, so a zeroed field matches none of these types.
enum EDetectorEventType : std::int32_t { EBeginEvent = 1, EEndEvent = 2, ESingleEvent = 3 };

}  // namespace Analytics

namespace MFF {
enum BufferTypes : std::int32_t {
    Compressed = 0,
    Composite = 1,
    Planar = 2,
    AudioPcm = 3,
    AudioG7xx = 4,
    AudioCompressed = 5,
    VideoAnalytics = 6,
    ByContract = 7,
};
}  // namespace MFF

}  // namespace ZEL8

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace fsdk {

template <class T>
struct Vector2 {
    T x{};
    T y{};

    constexpr Vector2() noexcept = default;
    constexpr Vector2(T x_, T y_) noexcept : x(x_), y(y_) {}
    template <class U>
    constexpr explicit Vector2(const Vector2<U>& o) noexcept : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)) {}

    constexpr Vector2 operator+(const Vector2& o) const noexcept { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(const Vector2& o) const noexcept { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator*(T s) const noexcept { return {x * s, y * s}; }
    constexpr bool operator==(const Vector2& o) const noexcept { return x == o.x && y == o.y; }
    constexpr bool operator!=(const Vector2& o) const noexcept { return !(*this == o); }
};

using Point2i = Vector2<int>;
using Point2f = Vector2<float>;

struct Size {
    int width = 0;
    int height = 0;

    constexpr Size() noexcept = default;
    constexpr Size(int w, int h) noexcept : width(w), height(h) {}
    constexpr bool operator==(const Size& o) const noexcept { return width == o.width && height == o.height; }
    constexpr bool operator!=(const Size& o) const noexcept { return !(*this == o); }
};

// Axis-aligned rectangle: top-left corner, width and height.
template <class T>
struct BaseRect {
    T x{};
    T y{};
    T width{};
    T height{};

    constexpr BaseRect() noexcept = default;
    constexpr BaseRect(T x_, T y_, T w_, T h_) noexcept : x(x_), y(y_), width(w_), height(h_) {}
    template <class U>
    constexpr explicit BaseRect(const BaseRect<U>& o) noexcept
        : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)), width(static_cast<T>(o.width)), height(static_cast<T>(o.height)) {}

    constexpr T left() const noexcept { return x; }
    constexpr T top() const noexcept { return y; }
    constexpr T right() const noexcept { return x + width; }
    constexpr T bottom() const noexcept { return y + height; }
    constexpr T getArea() const noexcept { return width * height; }
    constexpr Vector2<T> center() const noexcept { return {x + width / 2, y + height / 2}; }
    constexpr bool isValid() const noexcept { return width > 0 && height > 0; }

    // Intersection; an empty rectangle when they do not overlap.
    constexpr BaseRect operator&(const BaseRect& o) const noexcept {
        const T l = std::max(x, o.x), t = std::max(y, o.y);
        const T r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        if (r <= l || b <= t)
            return {};
        return {l, t, r - l, b - t};
    }
    constexpr bool operator==(const BaseRect& o) const noexcept {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    constexpr bool operator!=(const BaseRect& o) const noexcept { return !(*this == o); }
};

using Rect = BaseRect<int>;
using FloatRect = BaseRect<float>;

// Intersection over union of two rectangles, 0 when either is empty.
template <class T>
inline float intersectionOverUnion(const BaseRect<T>& a, const BaseRect<T>& b) noexcept {
    const float inter = static_cast<float>((a & b).getArea());
    const float uni = static_cast<float>(a.getArea()) + static_cast<float>(b.getArea()) - inter;
    return uni > 0 ? inter / uni : 0.f;
}

// N face points in image pixels; all zero when default-constructed.
template <size_t N>
struct Landmarks {
    static constexpr size_t landmarksCount = N;
    Point2f landmarks[N]{};
};

// Five points in image order: left eye centre, right eye centre (as seen in
// the image), nose tip, left mouth corner, right mouth corner.
using Landmarks5 = Landmarks<5>;
// The 68-point layout of the iBUG 300-W annotation (jaw 0-16, brows 17-26,
// nose 27-35, eyes 36-47, mouth 48-67).
using Landmarks68 = Landmarks<68>;

// A face box on an image of m_w x m_h pixels with the detector's score.
struct Detection {
    FloatRect m_rect;
    int32_t m_w = 0;
    int32_t m_h = 0;
    float m_score = 0.f;

    Detection() noexcept = default;
    Detection(const FloatRect& rect, int32_t w, int32_t h, float score = 1.f) noexcept
        : m_rect(rect), m_w(w), m_h(h), m_score(score) {}

    const FloatRect& getRect() const noexcept { return m_rect; }
    float getScore() const noexcept { return m_score; }
    // A box of positive size with a score, on an image of known size.
    bool isValid() const noexcept { return m_rect.isValid() && m_score != 0.f && m_w > 0 && m_h > 0; }
};

// Similarity transformation from an image into the aligned face: the affine
// matrix maps a source pixel (x, y) to
// (m[0] x + m[1] y + m[2], m[3] x + m[4] y + m[5]).
struct Transformation {
    float matrix[6]{};
    float angleDeg = 0.f;  // rotation of the face in the source, degrees
    float scale = 0.f;     // aligned pixels per source pixel
    bool isValid = false;
};

}  // namespace fsdk

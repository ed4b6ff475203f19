// Plain reference conversions of YUV to packed RGB for checking the optimised
// converters: BT.601 limited range in floating point, one pixel at a time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace YuvReference {

struct Rgb {
    int r;
    int g;
    int b;
};

inline int Clamp(double value) { return static_cast<int>(std::lround(std::clamp(value, 0.0, 255.0))); }

inline Rgb Bt601(int y, int u, int v) {
    const double luma = 1.164 * (y - 16);
    return {Clamp(luma + 1.596 * (v - 128)), Clamp(luma - 0.813 * (v - 128) - 0.392 * (u - 128)),
            Clamp(luma + 2.017 * (u - 128))};
}

// Full-intensity colour bars in BT.601 limited range and the RGB they stand for.
struct Bar {
    const char* name;
    int y, u, v;
    Rgb rgb;
};

inline const std::vector<Bar>& ColourBars() {
    static const std::vector<Bar> bars = {
        {"white", 235, 128, 128, {255, 255, 255}}, {"yellow", 210, 16, 146, {255, 255, 0}},
        {"cyan", 170, 166, 16, {0, 255, 255}},     {"green", 145, 54, 34, {0, 255, 0}},
        {"magenta", 106, 202, 222, {255, 0, 255}}, {"red", 81, 90, 240, {255, 0, 0}},
        {"blue", 41, 240, 110, {0, 0, 255}},       {"black", 16, 128, 128, {0, 0, 0}},
    };
    return bars;
}

// Planar Y, U, V with chroma subsampled by 2^shiftX across and 2^shiftY down;
// null U or V planes count as neutral chroma. Output rows are packed w * 3
// bytes, R first unless `bgr`.
inline std::vector<std::uint8_t> PlanarToRgb(const std::uint8_t* y, int strideY, const std::uint8_t* u, int strideU,
                                             const std::uint8_t* v, int strideV, int w, int h, int shiftX, int shiftY,
                                             bool bgr = false) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 3);
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const int cr = row >> shiftY;
            const int cc = col >> shiftX;
            const int cu = u ? u[cr * strideU + cc] : 128;
            const int cv = v ? v[cr * strideV + cc] : 128;
            const Rgb px = Bt601(y[row * strideY + col], cu, cv);
            std::uint8_t* o = &out[(static_cast<std::size_t>(row) * w + col) * 3];
            o[0] = static_cast<std::uint8_t>(bgr ? px.b : px.r);
            o[1] = static_cast<std::uint8_t>(px.g);
            o[2] = static_cast<std::uint8_t>(bgr ? px.r : px.b);
        }
    }
    return out;
}

// NV12: luma plane and interleaved U, V plane with the same row length.
inline std::vector<std::uint8_t> Nv12ToRgb(const std::uint8_t* y, const std::uint8_t* uv, int stride, int w, int h) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 3);
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const std::uint8_t* pair = uv + (row / 2) * stride + (col / 2) * 2;
            const Rgb px = Bt601(y[row * stride + col], pair[0], pair[1]);
            std::uint8_t* o = &out[(static_cast<std::size_t>(row) * w + col) * 3];
            o[0] = static_cast<std::uint8_t>(px.r);
            o[1] = static_cast<std::uint8_t>(px.g);
            o[2] = static_cast<std::uint8_t>(px.b);
        }
    }
    return out;
}

// Largest per-byte difference between `expected` (packed rows of rowBytes)
// and `actual` (rows of actualStride bytes).
inline int MaxDifference(const std::vector<std::uint8_t>& expected, int rowBytes, const std::uint8_t* actual,
                         int actualStride) {
    int worst = 0;
    const int rows = static_cast<int>(expected.size()) / rowBytes;
    for (int row = 0; row < rows; ++row) {
        for (int i = 0; i < rowBytes; ++i) {
            worst = std::max(worst, std::abs(expected[row * rowBytes + i] - actual[row * actualStride + i]));
        }
    }
    return worst;
}

// Deterministic pseudo-random bytes for test planes.
inline std::vector<std::uint8_t> NoisePlane(std::size_t bytes, std::uint32_t seed) {
    std::vector<std::uint8_t> plane(bytes);
    for (auto& b : plane) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return plane;
}

}  // namespace YuvReference

#pragma once

#include "fsdk/Def.h"

namespace fsdk {

// Pixel layout of an image: packed channels, 8 or 16 bits each.
struct Format {
    enum Type {
        Unknown = 0,
        B8G8R8X8,  // 4 bytes: blue, green, red, padding
        R8G8B8X8,  // 4 bytes: red, green, blue, padding
        B8G8R8,    // 3 bytes: blue, green, red
        R8G8B8,    // 3 bytes: red, green, blue
        R8,        // 1 byte: grey
        R16,       // 2 bytes: grey, native byte order
    };

    constexpr Format() noexcept = default;
    constexpr Format(Type type) noexcept : m_type(type) {}
    constexpr operator Type() const noexcept { return m_type; }

    // Colour channels (padding not counted).
    constexpr int getChannelCount() const noexcept {
        switch (m_type) {
        case B8G8R8X8: case R8G8B8X8: case B8G8R8: case R8G8B8: return 3;
        case R8: case R16: return 1;
        default: return 0;
        }
    }
    // Bytes per pixel, padding included.
    constexpr int getByteDepth() const noexcept {
        switch (m_type) {
        case B8G8R8X8: case R8G8B8X8: return 4;
        case B8G8R8: case R8G8B8: return 3;
        case R16: return 2;
        case R8: return 1;
        default: return 0;
        }
    }
    constexpr int getBitDepth() const noexcept { return getByteDepth() * 8; }
    constexpr bool isPadded() const noexcept { return m_type == B8G8R8X8 || m_type == R8G8B8X8; }
    constexpr bool isBGR() const noexcept { return m_type == B8G8R8X8 || m_type == B8G8R8; }
    constexpr bool isValid() const noexcept { return getByteDepth() > 0; }

private:
    Type m_type = Unknown;
};

}  // namespace fsdk

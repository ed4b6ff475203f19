// The platform's YUV frame converter against a plain reference: every source
// layout to every target, odd sizes and padded rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "YuvReference.h"
#include "ZelCv/YuvFrameConverter.h"

namespace {

using ZelCv::MemType;
using ZelCv::PixelFormat;
using ZelCv::Utils::CreateYuvConverter;

// A source frame with padded planes filled with noise.
struct Source {
    // Chroma size follows the layout. With width 37, height 13 and pad 5, YUV420 has 19-byte
    // chroma rows (stride 24) and 7 chroma rows, YUV422 keeps 13 rows, and NV12 rows hold 38 bytes
    // of U, V pairs.
    Source(PixelFormat format, int width, int height, int pad) : format(format), width(width), height(height) {
        int chromaWidth = (width + 1) / 2;
        int chromaRows = (height + 1) / 2;
        if (format == PixelFormat::YUV422) chromaRows = height;
        if (format == PixelFormat::YUV444) chromaWidth = width, chromaRows = height;
        if (format == PixelFormat::NV12) chromaWidth = 2 * ((width + 1) / 2);
        strides[0] = width + pad;
        strides[1] = strides[2] = chromaWidth + pad;
        // The NV12 reference takes a single stride for both planes, so the luma stride is widened
        // to the chroma one, e.g. 43 for width 37 with pad 5.
        if (format == PixelFormat::NV12) strides[0] = strides[1];  // both planes share one row length
        // Different seeds give each plane different noise, so swapped or misread planes show up as
        // differences.
        y = YuvReference::NoisePlane(strides[0] * height, 11);
        if (format != PixelFormat::Y) {
            u = YuvReference::NoisePlane(strides[1] * chromaRows, 12);
            v = YuvReference::NoisePlane(strides[2] * chromaRows, 13);
        }
        planes[0] = y.data();
        planes[1] = u.empty() ? nullptr : u.data();
        // NV12 keeps its interleaved chroma in u; the third plane stays null because the converter
        // reads only planes[1] for NV12.
        planes[2] = format == PixelFormat::NV12 || v.empty() ? nullptr : v.data();
    }

    std::vector<std::uint8_t> Expected(PixelFormat target) const {
        if (target == PixelFormat::Y) {
            std::vector<std::uint8_t> luma;
            // Copies only width bytes from each padded row, which gives the packed layout
            // MaxDifference expects.
            for (int r = 0; r < height; ++r) luma.insert(luma.end(), &y[r * strides[0]], &y[r * strides[0]] + width);
            return luma;
        }
        const bool bgr = target == PixelFormat::BGR;
        switch (format) {
            case PixelFormat::YUV420:
                // The shifts give the subsampling: 1, 1 halves chroma both ways for 4:2:0, 1, 0
                // halves only across for 4:2:2, and 0, 0 keeps full chroma for 4:4:4.
                return YuvReference::PlanarToRgb(y.data(), strides[0], u.data(), strides[1], v.data(), strides[2],
                                                 width, height, 1, 1, bgr);
            case PixelFormat::YUV422:
                return YuvReference::PlanarToRgb(y.data(), strides[0], u.data(), strides[1], v.data(), strides[2],
                                                 width, height, 1, 0, bgr);
            case PixelFormat::YUV444:
                return YuvReference::PlanarToRgb(y.data(), strides[0], u.data(), strides[1], v.data(), strides[2],
                                                 width, height, 0, 0, bgr);
            case PixelFormat::NV12: {
                auto rgb = YuvReference::Nv12ToRgb(y.data(), u.data(), strides[0], width, height);
                if (bgr) {
                    // The NV12 reference only writes R first, so BGR is produced by swapping the
                    // first and third byte of each pixel.
                    for (std::size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
                }
                return rgb;
            }
            default:
                // A luma-only source passes null chroma, which the reference treats as neutral,
                // matching the converter's constant neutral row.
                return YuvReference::PlanarToRgb(y.data(), strides[0], nullptr, 0, nullptr, 0, width, height, 0, 0,
                                                 bgr);
        }
    }

    PixelFormat format;
    int width, height;
    int strides[3] = {};
    const std::uint8_t* planes[3] = {};
    std::vector<std::uint8_t> y, u, v;
};

struct ConversionCase {
    const char* name;
    PixelFormat source;
    PixelFormat target;
    int width, height, pad;
};

class YuvConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(YuvConversion, MatchesTheReference) {
    const ConversionCase& c = GetParam();
    Source src(c.source, c.width, c.height, c.pad);
    auto converter = CreateYuvConverter(MemType::Host, c.target);
    ASSERT_NE(converter, nullptr);

    const int channels = c.target == PixelFormat::Y ? 1 : 3;
    // Seven spare bytes per output row, pre-filled with 0xA5, reveal any write past the packed
    // row.
    const int dstStride = c.width * channels + 7;
    std::vector<std::uint8_t> dst(dstStride * c.height, 0xA5);
    ASSERT_TRUE(converter->Convert(c.source, c.width, c.height, src.strides, src.planes, c.width, c.height, dstStride,
                                   dst.data()));

    // Colour may differ from the floating-point reference by rounding, so up to 3 is allowed; luma
    // is copied and must match exactly.
    const int tolerance = c.target == PixelFormat::Y ? 0 : 3;
    EXPECT_LE(YuvReference::MaxDifference(src.Expected(c.target), c.width * channels, dst.data(), dstStride), tolerance);
    for (int r = 0; r < c.height; ++r) {
        // The padding must still hold 0xA5 after conversion, so the converter wrote only w *
        // channels bytes per row.
        for (int i = c.width * channels; i < dstStride; ++i) ASSERT_EQ(dst[r * dstStride + i], 0xA5) << "row " << r;
    }
}

std::vector<ConversionCase> AllConversions() {
    struct Named {
        const char* name;
        PixelFormat format;
    };
    static const Named sources[] = {{"Y", PixelFormat::Y},           {"I420", PixelFormat::YUV420},
                                    {"I422", PixelFormat::YUV422},   {"I444", PixelFormat::YUV444},
                                    {"NV12", PixelFormat::NV12}};
    static const Named targets[] = {{"Rgb", PixelFormat::RGB}, {"Bgr", PixelFormat::BGR}, {"Luma", PixelFormat::Y}};
    // Static storage keeps the case names alive after AllConversions returns, because each case
    // stores only a c_str pointer.
    static std::vector<std::string> names;
    std::vector<ConversionCase> cases;
    // There are 5 sources × 3 targets × 2 sizes = 30 names, so the reservation stops push_back
    // from reallocating and moving the strings the earlier pointers refer to.
    names.reserve(64);
    for (const auto& s : sources) {
        for (const auto& t : targets) {
            for (int odd = 0; odd < 2; ++odd) {
                names.push_back(std::string(s.name) + "To" + t.name + (odd ? "OddSize" : "EvenSize"));
                // The even case is 64 × 16 with no padding; the odd case is 37 × 13 with 5 padding
                // bytes, which tests the rounded-up chroma and padded rows.
                cases.push_back({names.back().c_str(), s.format, t.format, odd ? 37 : 64, odd ? 13 : 16, odd ? 5 : 0});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, YuvConversion, ::testing::ValuesIn(AllConversions()),
                         [](const auto& info) { return std::string(info.param.name); });

// A planar 4:2:0 frame of colour bars, one bar per 2 x 2 block.
TEST(YuvConverter, ColourBarsComeOutAsTheirRgbAndBgr) {
    const auto& bars = YuvReference::ColourBars();
    // Each bar takes a 2 × 2 block, so eight bars give a 16 × 2 frame with one chroma row of 8
    // samples.
    const int width = static_cast<int>(bars.size()) * 2;
    std::vector<std::uint8_t> y(width * 2), u(width / 2), v(width / 2);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        for (int r = 0; r < 2; ++r) y[r * width + 2 * i] = y[r * width + 2 * i + 1] = bars[i].y;
        u[i] = bars[i].u;
        v[i] = bars[i].v;
    }
    const int strides[3] = {width, width / 2, width / 2};
    const std::uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    for (PixelFormat target : {PixelFormat::RGB, PixelFormat::BGR}) {
        const bool bgr = target == PixelFormat::BGR;
        auto converter = CreateYuvConverter(MemType::Host, target);
        std::vector<std::uint8_t> out(width * 2 * 3);
        ASSERT_TRUE(converter->Convert(PixelFormat::YUV420, width, 2, strides, planes, width, 2, width * 3, out.data()));
        for (std::size_t i = 0; i < bars.size(); ++i) {
            SCOPED_TRACE(std::string(bars[i].name) + (bgr ? " BGR" : " RGB"));
            // Reads row 1, column 2i + 1: the bottom-right pixel of bar i's block, at byte offset
            // (width + 2i + 1) * 3.
            const std::uint8_t* px = &out[(width + 2 * i + 1) * 3];
            // In BGR output, red sits in the third byte and blue in the first.
            EXPECT_NEAR(px[bgr ? 2 : 0], bars[i].rgb.r, 3);
            EXPECT_NEAR(px[1], bars[i].rgb.g, 3);
            EXPECT_NEAR(px[bgr ? 0 : 2], bars[i].rgb.b, 3);
        }
    }
}

TEST(YuvConverter, OnlyHostMemoryAndPackedTargetsAreOffered) {
    EXPECT_NE(CreateYuvConverter(MemType::Host, PixelFormat::RGB), nullptr);
    EXPECT_NE(CreateYuvConverter(MemType::Host, PixelFormat::BGR), nullptr);
    EXPECT_NE(CreateYuvConverter(MemType::Host, PixelFormat::Y), nullptr);
    // Planar, semi-planar and unspecified targets are refused even in host memory.
    for (PixelFormat target : {PixelFormat::Unspecified, PixelFormat::GRAY, PixelFormat::NV12, PixelFormat::YUV420}) {
        EXPECT_EQ(CreateYuvConverter(MemType::Host, target), nullptr) << static_cast<int>(target);
    }
    EXPECT_EQ(CreateYuvConverter(MemType::Device, PixelFormat::RGB), nullptr);
}

TEST(YuvConverter, RefusesUnusableArgumentsAndLeavesTheOutput) {
    Source src(PixelFormat::YUV420, 16, 8, 0);
    auto converter = CreateYuvConverter(MemType::Host, PixelFormat::RGB);
    // 16 × 8 RGB needs 384 output bytes; they are compared after every refusal to show nothing was
    // written.
    std::vector<std::uint8_t> dst(16 * 8 * 3, 0xA5);
    const std::uint8_t* noChroma[3] = {src.planes[0], nullptr, src.planes[2]};
    const int shortLuma[3] = {15, 8, 8};
    const int shortChroma[3] = {16, 7, 8};
    struct Case {
        const char* name;
        PixelFormat format;
        int w, h;
        const int* strides;
        const std::uint8_t* const* planes;
        int dw, dh, dstStride;
    };
    // Each case breaks exactly one check: the scaling case asks for 8 × 4, empty size has width 0,
    // short output rows use 47 bytes where 48 are needed, missing chroma has a null U plane, short
    // luma rows have 15 bytes where 16 are needed, short chroma rows have 7 where 8 are needed,
    // and the packed-RGB source matches no source layout.
    const Case cases[] = {
        {"scaling", PixelFormat::YUV420, 16, 8, src.strides, src.planes, 8, 4, 48},
        {"empty size", PixelFormat::YUV420, 0, 8, src.strides, src.planes, 0, 8, 48},
        {"short output rows", PixelFormat::YUV420, 16, 8, src.strides, src.planes, 16, 8, 47},
        {"missing chroma", PixelFormat::YUV420, 16, 8, src.strides, noChroma, 16, 8, 48},
        {"short luma rows", PixelFormat::YUV420, 16, 8, shortLuma, src.planes, 16, 8, 48},
        {"short chroma rows", PixelFormat::YUV420, 16, 8, shortChroma, src.planes, 16, 8, 48},
        {"packed source", PixelFormat::RGB, 16, 8, src.strides, src.planes, 16, 8, 48},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(converter->Convert(c.format, c.w, c.h, c.strides, c.planes, c.dw, c.dh, c.dstStride, dst.data()))
            << c.name;
    }
    EXPECT_EQ(dst, std::vector<std::uint8_t>(16 * 8 * 3, 0xA5));
}

}  // namespace

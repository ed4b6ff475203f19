// Planar YUV frames in host memory through ZEL8::Framework::FrameConverter:
// the layout told from the U plane, where the region's planes start, real
// colours, the region context and buffers, grey detection and refusals.
#include "FrameConverter/FrameConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Frames.h"
#include "YuvReference.h"

namespace {

using ConvertTest::Layout;
using ConvertTest::PlanarFrame;
using ZEL8::Framework::CheckGrayFormat;
using ZEL8::Framework::FrameConverter;
using ZelCv::PixelFormat;

// Each plane gets its own NoisePlane call with a different second argument, so swapped or
// misplaced planes give different pixels. Sync follows because the assignments may move the
// vectors' storage, which the frame's cached pointers and sizes must track.
void FillNoise(PlanarFrame& frame) {
    frame.y = YuvReference::NoisePlane(frame.y.size(), 21);
    frame.u = YuvReference::NoisePlane(frame.u.size(), 22);
    frame.v = YuvReference::NoisePlane(frame.v.size(), 23);
    frame.Sync();
}

// What a region must come out as when its luma starts at `lumaOffset`, its
// chroma at `chromaOffset` of both chroma planes, and chroma is subsampled by
// 2^shiftX across and 2^shiftY down (no chroma: shiftX < 0).
std::vector<std::uint8_t> Expected(const PlanarFrame& f, const ZEL8::Rectangle& roi, std::size_t lumaOffset,
                                   std::size_t chromaOffset, int shiftX, int shiftY, PixelFormat target) {
    // For the Y target the expected output is the luma itself: roi.width bytes from each of
    // roi.height rows, stepping strideY from lumaOffset.
    if (target == PixelFormat::Y) {
        std::vector<std::uint8_t> luma;
        for (int r = 0; r < roi.height; ++r) {
            const std::uint8_t* row = f.planeY + lumaOffset + r * f.strideY;
            luma.insert(luma.end(), row, row + roi.width);
        }
        return luma;
    }
    // Without chroma the reference gets null U and V planes and zero shifts, which is the grey
    // conversion of luma alone.
    const bool chroma = shiftX >= 0;
    return YuvReference::PlanarToRgb(f.planeY + lumaOffset, f.strideY, chroma ? f.planeU + chromaOffset : nullptr,
                                     f.strideU, chroma ? f.planeV + chromaOffset : nullptr, f.strideV, roi.width,
                                     roi.height, chroma ? shiftX : 0, chroma ? shiftY : 0, target == PixelFormat::BGR);
}

// One layout the converter must tell from the U plane in a 1920 x 1080 frame. uSize / uStride
// gives the chroma rows: 518400 / 960 = 540, half of 1080, is expected as 4:2:0; 1036800 / 960 =
// 1080 and 2073600 / 1920 = 1080 as 4:2:2; 720 rows and 0 rows (959 bytes) as luma alone. For
// region {100, 50}, luma starts at 50 * 1920 + 100 = 96100 and 4:2:0 chroma at 25 * 960 + 50 =
// 24050. Odd edges 101 and 51 round down to 50 and 25.
struct LayoutCase {
    const char* name;
    std::uint32_t uStride;
    std::uint32_t uSize;  // also the V plane's
    int shiftX, shiftY;   // expected subsampling; shiftX < 0: converted as luma alone
    ZEL8::Rectangle roi;
    std::size_t lumaOffset, chromaOffset;
    std::uint32_t vStride = 0;  // 0: the U plane's
};

// 1920 x 1080 frames, luma rows of 1920 bytes.
const LayoutCase kLayouts[] = {
    {"I420", 960, 518400, 1, 1, {100, 50, 640, 480}, 96100, 24050},
    {"I420OddEdges", 960, 518400, 1, 1, {101, 51, 63, 31}, 51 * 1920 + 101, 25 * 960 + 50},
    {"I422", 960, 1036800, 1, 0, {100, 50, 640, 480}, 96100, 50 * 960 + 50},
    {"I422OddEdges", 960, 1036800, 1, 0, {101, 51, 63, 31}, 51 * 1920 + 101, 51 * 960 + 50},
    {"FullHeightChromaCountsAs422", 1920, 2073600, 1, 0, {100, 50, 64, 32}, 96100, 50 * 1920 + 50},
    {"RatioOneAndAHalfIsLuma", 960, 960 * 720, -1, 0, {100, 50, 64, 32}, 96100, 0},
    {"LessThanOneChromaRowIsLuma", 960, 959, -1, 0, {100, 50, 64, 32}, 96100, 0},
    // Both chroma planes start at the offset taken with the V plane's stride.
    {"I420WiderVRows", 960, 518400, 1, 1, {100, 50, 640, 480}, 96100, 25 * 1024 + 50, 1024},
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class PlanarLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PlanarLayouts, RegionStartsWhereTheTablesSay) {
    const LayoutCase& c = GetParam();
    PlanarFrame frame(1920, 1080, Layout::Luma);
    frame.strideU = frame.strideV = c.uStride;
    if (c.vStride != 0) frame.strideV = c.vStride;
    frame.u.resize(c.uSize);
    // V gets as many rows as U, at the V stride: for I420WiderVRows, 518400 / 960 = 540 rows of
    // 1024 bytes. For 959 bytes that is 0 rows, so V is empty and Sync gives it a null pointer.
    frame.v.resize(static_cast<std::size_t>(c.uSize) / c.uStride * frame.strideV);
    FillNoise(frame);
    for (PixelFormat target : {PixelFormat::RGB, PixelFormat::BGR, PixelFormat::Y}) {
        SCOPED_TRACE(static_cast<int>(target));
        // A fresh converter for each target, so no earlier region makes Convert skip the work.
        FrameConverter converter(target);
        converter.Convert(&frame, c.roi);
        const int rowBytes = c.roi.width * converter.Channels();
        EXPECT_EQ(converter.Stride(), rowBytes);
        const auto expected = Expected(frame, c.roi, c.lumaOffset, c.chromaOffset, c.shiftX, c.shiftY, target);
        // Luma must match exactly; RGB and BGR may differ from the reference by up to 3 levels.
        EXPECT_LE(YuvReference::MaxDifference(expected, rowBytes, converter.Frame(), rowBytes),
                  target == PixelFormat::Y ? 0 : 3);
    }
}

INSTANTIATE_TEST_SUITE_P(FromTheUPlane, PlanarLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameConverter, FrameWithoutChromaConvertsAsGrey) {
    // Luma alone with rows padded by 3 gives strideY 40, so region {5, 3} starts at 3 * 40 + 5 =
    // 125 and is expected as grey.
    PlanarFrame frame(37, 13, Layout::Luma, 3);
    FillNoise(frame);
    FrameConverter converter(PixelFormat::RGB);
    const ZEL8::Rectangle roi{5, 3, 31, 9};
    converter.Convert(&frame, roi);
    const auto expected = Expected(frame, roi, 3 * frame.strideY + 5, 0, -1, 0, PixelFormat::RGB);
    EXPECT_LE(YuvReference::MaxDifference(expected, roi.width * 3, converter.Frame(), roi.width * 3), 3);
}

// Odd frame sizes, padded rows, odd regions, every target, against the
// reference; into the converter's buffer, a caller's vector and a caller's
// padded rows.
TEST(FrameConverter, MatchesTheReferenceWithOddSizesAndPaddedRows) {
    struct Case {
        const char* name;
        Layout layout;
        int shiftY;
    };
    for (const Case& c : {Case{"I420", Layout::I420, 1}, Case{"I422", Layout::I422, 0}}) {
        PlanarFrame frame(37, 13, c.layout, 5);
        FillNoise(frame);
        const ZEL8::Rectangle roi{3, 1, 33, 11};
        const std::size_t lumaOffset = 1 * frame.strideY + 3;
        // Left 3 maps to chroma column 1. Top 1 maps to chroma row 0 in I420 (halved) and to row 1
        // in I422. With chroma stride 19 + 5 = 24, the offsets are 1 and 25.
        const std::size_t chromaOffset = (c.shiftY ? 0 : 1) * frame.strideV + 1;
        for (PixelFormat target : {PixelFormat::RGB, PixelFormat::BGR, PixelFormat::Y}) {
            SCOPED_TRACE(std::string(c.name) + " target " + std::to_string(static_cast<int>(target)));
            FrameConverter converter(target);
            const int rowBytes = roi.width * converter.Channels();
            const auto expected = Expected(frame, roi, lumaOffset, chromaOffset, 1, c.shiftY, target);
            const int tolerance = target == PixelFormat::Y ? 0 : 3;

            converter.Convert(&frame, roi);
            EXPECT_LE(YuvReference::MaxDifference(expected, rowBytes, converter.Frame(), rowBytes), tolerance);

            std::vector<std::uint8_t> vec;
            // The vector overload sizes the vector to the packed region, rowBytes * height.
            converter.ConvertToBuffer(&frame, vec, roi);
            ASSERT_EQ(vec.size(), static_cast<std::size_t>(rowBytes) * roi.height);
            EXPECT_LE(YuvReference::MaxDifference(expected, rowBytes, vec.data(), rowBytes), tolerance);

            // Nine spare bytes per row are prefilled with 0xA5. The converter must write only
            // rowBytes per row, report the caller's stride and leave the padding untouched.
            const int dstStride = rowBytes + 9;
            std::vector<std::uint8_t> padded(dstStride * roi.height, 0xA5);
            converter.ConvertToBuffer(&frame, padded.data(), dstStride, roi);
            EXPECT_EQ(converter.Stride(), dstStride);
            EXPECT_LE(YuvReference::MaxDifference(expected, rowBytes, padded.data(), dstStride), tolerance);
            for (int r = 0; r < roi.height; ++r) {
                for (int i = rowBytes; i < dstStride; ++i) ASSERT_EQ(padded[r * dstStride + i], 0xA5) << "row " << r;
            }
        }
    }
}

TEST(FrameConverter, ColourBarsComeOutAsTheirRgb) {
    const auto& bars = YuvReference::ColourBars();
    // Bars 4 columns wide put every bar edge on an even column, so each chroma sample, which
    // covers two columns, lies inside one bar; the chroma loop picks bar 2 * cx / 4.
    const int barWidth = 4;
    const int width = static_cast<int>(bars.size()) * barWidth;
    PlanarFrame frame(width, 6, Layout::I420, 8);
    for (int row = 0; row < 6; ++row) {
        for (int x = 0; x < width; ++x) frame.y[row * frame.strideY + x] = bars[x / barWidth].y;
    }
    for (int row = 0; row < 3; ++row) {
        for (int cx = 0; cx < width / 2; ++cx) {
            frame.u[row * frame.strideU + cx] = bars[2 * cx / barWidth].u;
            frame.v[row * frame.strideV + cx] = bars[2 * cx / barWidth].v;
        }
    }
    frame.Sync();
    FrameConverter converter(PixelFormat::RGB);
    const ZEL8::Rectangle roi{2, 2, width - 4, 4};
    converter.Convert(&frame, roi);
    for (int row = 0; row < roi.height; ++row) {
        for (int col = 0; col < roi.width; ++col) {
            // The region skips 2 columns on each side and the top 2 rows, so the bar is looked up
            // by the frame column roi.left + col.
            const auto& bar = bars[(roi.left + col) / barWidth];
            const std::uint8_t* px = converter.Frame() + row * converter.Stride() + col * 3;
            SCOPED_TRACE(std::string(bar.name) + " at column " + std::to_string(col));
            ASSERT_NEAR(px[0], bar.rgb.r, 3);
            ASSERT_NEAR(px[1], bar.rgb.g, 3);
            ASSERT_NEAR(px[2], bar.rgb.b, 3);
        }
    }
}

TEST(FrameConverter, TracksTheRegionOfTheLastConversion) {
    PlanarFrame frame(64, 48, Layout::I420);
    FrameConverter converter(PixelFormat::RGB);
    // A new converter has no region yet (width 0); RGB has 3 channels.
    EXPECT_EQ(converter.Width(), 0);
    EXPECT_EQ(converter.Channels(), 3);

    EXPECT_TRUE(converter.Convert(&frame, {4, 2, 16, 8}));
    // Convert returns true only when the region differs from the last conversion, so repeating it
    // gives false.
    EXPECT_FALSE(converter.Convert(&frame, {4, 2, 16, 8})) << "same region again";
    EXPECT_TRUE(converter.Convert(&frame, {5, 2, 16, 8})) << "left edge moved";
    EXPECT_EQ(converter.Left(), 5);
    EXPECT_EQ(converter.Top(), 2);

    // Sides of 0 take the frame's, so {0, 0, 0, 0} becomes 64 x 48 with stride 192, and the
    // explicit {0, 0, 64, 48} is then the same region.
    EXPECT_TRUE(converter.Convert(&frame, {0, 0, 0, 0}));
    EXPECT_EQ(converter.Width(), 64) << "a side of 0 takes the frame's";
    EXPECT_EQ(converter.Height(), 48);
    EXPECT_EQ(converter.Stride(), 64 * 3);
    EXPECT_FALSE(converter.Convert(&frame, {0, 0, 64, 48})) << "the frame's size is the same region";
}

TEST(FrameConverter, SizesBuffersToTheRegionWithAlignedSlack) {
    PlanarFrame frame(640, 480, Layout::I420);
    FrameConverter converter(PixelFormat::RGB);
    std::vector<std::uint8_t> buffer;
    converter.ConvertToBuffer(&frame, buffer, {0, 0, 640, 480});
    EXPECT_EQ(buffer.size(), 921600u);
    EXPECT_EQ(converter.Stride(), 1920);

    std::vector<std::uint8_t> small;
    converter.ConvertToBuffer(&frame, small, {10, 10, 100, 100});
    // 100 * 100 * 3 = 30000 bytes in use, with capacity at least 20 bytes beyond that.
    EXPECT_EQ(small.size(), 30000u);
    EXPECT_GE(small.capacity(), 30020u);

    FrameConverter luma(PixelFormat::Y);
    EXPECT_EQ(luma.Channels(), 1);
    // The same vector shrinks to the luma region: 33 * 2 = 66 bytes.
    luma.ConvertToBuffer(&frame, small, {0, 0, 33, 2});
    EXPECT_EQ(small.size(), 66u);
}

TEST(FrameConverter, OtherTargetsConvertNothing) {
    PlanarFrame frame(16, 8, Layout::I420);
    FrameConverter converter(PixelFormat::GRAY);
    // GRAY has 0 channels: Convert still reports a new region, but the stride is 0, so nothing is
    // written.
    EXPECT_EQ(converter.Channels(), 0);
    EXPECT_TRUE(converter.Convert(&frame, {0, 0, 16, 8}));
    EXPECT_EQ(converter.Stride(), 0);
}

// Regions the host's buffer cannot serve are refused before anything changes.
TEST(FrameConverter, RefusesRegionsOutsideTheFrameOrItsPlanes) {
    PlanarFrame frame(64, 48, Layout::I420);
    FrameConverter converter(PixelFormat::RGB);
    ASSERT_TRUE(converter.Convert(&frame, {4, 2, 16, 8}));

    struct Case {
        const char* name;
        ZEL8::Rectangle roi;
    };
    // Past the right: 60 + 8 = 68 > 64. Past the bottom: 44 + 8 = 52 > 48. Each case must throw
    // out_of_range from both the in-place and the vector overloads.
    const Case cases[] = {
        {"negative left", {-2, 0, 16, 8}}, {"negative top", {0, -1, 16, 8}},  {"negative width", {0, 0, -16, 8}},
        {"past the right", {60, 0, 8, 8}}, {"past the bottom", {0, 44, 8, 8}}, {"huge", {1, 1, 0x7fffffff, 8}},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(converter.Convert(&frame, c.roi), std::out_of_range) << c.name;
        std::vector<std::uint8_t> vec;
        EXPECT_THROW(converter.ConvertToBuffer(&frame, vec, c.roi), std::out_of_range) << c.name;
    }
    EXPECT_THROW(converter.Convert(nullptr, {0, 0, 8, 8}), std::invalid_argument);

    // Planes shorter than the frame says.
    frame.sizeY -= 1;
    EXPECT_THROW(converter.Convert(&frame, {0, 0, 64, 48}), std::out_of_range) << "luma";
    frame.Sync();
    frame.sizeV -= 1;
    EXPECT_THROW(converter.Convert(&frame, {0, 0, 64, 48}), std::out_of_range) << "V";
    frame.Sync();
    // With strideU 32, V holds 24 rows of 32 = 768 bytes. Region top 46 is chroma row 23, which
    // starts at 23 * 40 = 920 with the V stride, past the plane.
    frame.strideV = 40;  // U and V start at an offset taken with the V stride
    EXPECT_THROW(converter.Convert(&frame, {0, 46, 64, 2}), std::out_of_range) << "V rows";
    frame.strideV = frame.strideU;

    std::vector<std::uint8_t> out(16 * 3 * 8);
    // A destination stride of 47 is one byte short of 16 RGB pixels, which need 48 bytes.
    EXPECT_THROW(converter.ConvertToBuffer(&frame, out.data(), 16 * 3 - 1, {0, 0, 16, 8}), std::invalid_argument);
    // Left() still reads 4 and the repeat still gives false, so no refusal replaced the region set
    // by the first conversion.
    EXPECT_EQ(converter.Left(), 4) << "refusals keep the previous region";
    EXPECT_FALSE(converter.Convert(&frame, {4, 2, 16, 8}));
}

TEST(FrameConverter, ZeroUStrideConvertsAsLuma) {
    PlanarFrame frame(16, 8, Layout::I420);
    FillNoise(frame);
    // A U stride of 0 makes the frame count as luma alone, although U and V hold noise;
    // CheckGrayFormat reports grey as well.
    frame.strideU = 0;
    FrameConverter converter(PixelFormat::RGB);
    converter.Convert(&frame, {0, 0, 16, 8});
    const auto expected = Expected(frame, {0, 0, 16, 8}, 0, 0, -1, 0, PixelFormat::RGB);
    EXPECT_LE(YuvReference::MaxDifference(expected, 48, converter.Frame(), 48), 3);
    EXPECT_TRUE(CheckGrayFormat(&frame, 1));
}

// One chroma sample at (row, col) in U or V is set to `value`, and `grey` is the expected
// CheckGrayFormat result with sampling `step`. The cases put the neutral band at 126..130, since
// 125 and 131 count as colour. With step 2 only even rows and columns are sampled: (2, 3) and (3,
// 2) are skipped, while (4, 6) is seen.
struct GrayCase {
    const char* name;
    int row, col;  // chroma sample changed
    std::uint8_t value;
    bool inV;
    int step;
    bool grey;
};

void PrintTo(const GrayCase& c, std::ostream* os) { *os << c.name; }

class GrayDetection : public ::testing::TestWithParam<GrayCase> {};

TEST_P(GrayDetection, ChromaMustBeNeutralWhereSampled) {
    const GrayCase& c = GetParam();
    PlanarFrame frame(32, 16, Layout::I420);
    // 128 in both chroma planes is neutral; luma stays 0.
    std::fill(frame.u.begin(), frame.u.end(), 128);
    std::fill(frame.v.begin(), frame.v.end(), 128);
    auto& plane = c.inV ? frame.v : frame.u;
    plane[c.row * (c.inV ? frame.strideV : frame.strideU) + c.col] = c.value;
    frame.Sync();
    EXPECT_EQ(CheckGrayFormat(&frame, c.step), c.grey);
}

const GrayCase kGrayCases[] = {
    {"AllNeutral", 0, 0, 128, false, 1, true},
    {"U131", 3, 5, 131, false, 1, false},
    {"V125", 7, 15, 125, true, 1, false},
    {"U126StillGrey", 2, 2, 126, false, 1, true},
    {"V130StillGrey", 2, 2, 130, true, 1, true},
    {"UnsampledColumn", 2, 3, 200, false, 2, true},
    {"UnsampledRow", 3, 2, 200, true, 2, true},
    {"SampledWithStep", 4, 6, 200, false, 2, false},
};

INSTANTIATE_TEST_SUITE_P(Samples, GrayDetection, ::testing::ValuesIn(kGrayCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckGrayFormat, LumaOnlyFramesAreGrey) {
    PlanarFrame frame(16, 8, Layout::Luma);
    // A frame without chroma planes is grey at any step, while the I422 frame with U at 90 is not.
    EXPECT_TRUE(CheckGrayFormat(&frame, 4));
    PlanarFrame colour(16, 8, Layout::I422);
    std::fill(colour.u.begin(), colour.u.end(), 90);
    colour.Sync();
    EXPECT_FALSE(CheckGrayFormat(&colour, 4));
}

}  // namespace

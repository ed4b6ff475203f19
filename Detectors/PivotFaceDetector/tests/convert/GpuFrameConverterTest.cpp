// NV12 frames in device memory through VAZiridor::GpuFrameConverter: where the
// region's planes start, real colours, the device buffer's reuse and every
// failure with the previous buffer kept.
#include "GpuFrameConverter.h"

#include <gtest/gtest.h>
#include <npp.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "CudaStandIn/TestControl.h"
#include "Frames.h"
#include "YuvReference.h"

namespace {

using CudaStandIn::Call;
using CudaStandIn::GetCounters;
using CudaStandIn::ScopedFailureHook;
using ConvertTest::Nv12Frame;
using VAZiridor::GetUvStartOffset;
using VAZiridor::GpuFrameConverter;
using ZelCv::PixelFormat;

// Tests VAZiridor::GetUvStartOffset and GpuFrameConverter::ConvertToHostBuffer on NV12 frames that
// are filled on the host and uploaded. The CudaStandIn counters (mallocs, frees, liveBlocks,
// conversions) show when the converter allocates, reuses or releases its device buffer.
// ScopedFailureHook makes a chosen Malloc, Memcpy or Nv12ToRgb call fail for as long as the hook
// lives. Pixel checks compare against YuvReference's own NV12 to RGB conversion, or against known
// bar colours, with a tolerance of 3 per channel.
struct UvCase {
    const char* name;
    ZEL8::Rectangle roi;
    PixelFormat format;
    int x, y;
};

// Halving rounds down, so left 101 and top 51 become 50 and 25. For 4:2:2 only x is halved, and
// 4:4:4 keeps both. NV12 and packed RGB give (0, 0).
TEST(GetUvStartOffset, HalvesWhatTheLayoutSubsamples) {
    const UvCase cases[] = {
        {"even 4:2:0", {100, 50, 8, 8}, PixelFormat::YUV420, 50, 25},
        {"odd 4:2:0", {101, 51, 8, 8}, PixelFormat::YUV420, 50, 25},
        {"odd 4:2:2", {101, 51, 8, 8}, PixelFormat::YUV422, 50, 51},
        {"odd 4:4:4", {101, 51, 8, 8}, PixelFormat::YUV444, 101, 51},
        {"origin", {0, 0, 8, 8}, PixelFormat::YUV420, 0, 0},
        {"NV12 has no planar chroma", {101, 51, 8, 8}, PixelFormat::NV12, 0, 0},
        {"packed", {101, 51, 8, 8}, PixelFormat::RGB, 0, 0},
    };
    for (const UvCase& c : cases) {
        const ZEL8::Point p = GetUvStartOffset(c.roi, c.format);
        EXPECT_EQ(p.x, c.x) << c.name;
        EXPECT_EQ(p.y, c.y) << c.name;
    }
}

// The region's pixels as NPP sees them: luma and chroma start at the given
// byte offsets of the frame and are read as an NV12 image of the region's size.
std::vector<std::uint8_t> Expected(const Nv12Frame& frame, std::size_t lumaOffset, std::size_t chromaOffset,
                                   const ZEL8::Rectangle& roi) {
    // Both planes are read with frame.stride, so the chroma plane must share the luma row pitch.
    return YuvReference::Nv12ToRgb(&frame.host[lumaOffset], &frame.host[chromaOffset], frame.stride, roi.width,
                                   roi.height);
}

struct OffsetCase {
    const char* name;
    ZEL8::Rectangle roi;
    std::size_t lumaOffset;
    std::size_t chromaOffset;
};

// A 1920 x 1080 frame with rows of 2048 bytes full of noise: any other start
// address gives other pixels.
TEST(GpuFrameConverter, RegionsStartWhereTheTablesSay) {
    Nv12Frame frame(1920, 1080, 2048);
    // Seeded noise (seed 7) gives the same bytes on every run, so a wrong start offset shows up as
    // a pixel mismatch.
    frame.host = YuvReference::NoisePlane(frame.host.size(), 7);
    frame.Upload();
    // The chroma plane follows the luma rows directly: 1080 * 2048 = 2211840.
    const std::size_t chromaPlane = 1080u * 2048u;
    // Even edges: 50 * 2048 + 100 = 102500 for luma and 2211840 + 25 * 2048 + 100 = 2263140 for
    // chroma. Odd edges round down to the even UV pair, and the bottom-right corner uses chroma
    // row 1077 / 2 = 538 and pair column 1916.
    const OffsetCase cases[] = {
        {"origin", {0, 0, 64, 32}, 0, chromaPlane},
        {"even edges", {100, 50, 64, 32}, 102500, 2263140},
        {"odd left takes chroma column 100", {101, 50, 63, 32}, 50 * 2048 + 101, chromaPlane + 25 * 2048 + 100},
        {"odd top takes chroma row 25", {100, 51, 64, 31}, 51 * 2048 + 100, chromaPlane + 25 * 2048 + 100},
        {"bottom right corner", {1917, 1077, 3, 3}, 1077 * 2048 + 1917, chromaPlane + 538 * 2048 + 1916},
    };
    // One converter serves regions of different sizes, so the buffer is resized between cases.
    GpuFrameConverter converter;
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The output is packed RGB with no row padding: width * 3 bytes per row.
        std::vector<std::uint8_t> rgb(c.roi.width * c.roi.height * 3);
        converter.ConvertToHostBuffer(&frame, rgb.data(), c.roi);
        EXPECT_LE(YuvReference::MaxDifference(Expected(frame, c.lumaOffset, c.chromaOffset, c.roi), c.roi.width * 3,
                                              rgb.data(), c.roi.width * 3),
                  3);
    }
}

TEST(GpuFrameConverter, ColourBarsComeOutAsTheirRgb) {
    const auto& bars = YuvReference::ColourBars();
    const int barWidth = 4;
    const int width = static_cast<int>(bars.size()) * barWidth;
    // The stride is 32 bytes wider than the image, so any use of width as the pitch would shift
    // the rows.
    Nv12Frame frame(width, 4, width + 32);
    for (int row = 0; row < 4; ++row) {
        for (int x = 0; x < width; ++x) frame.LumaRow(row)[x] = bars[x / barWidth].y;
    }
    // 4:2:0 has two chroma rows for four luma rows, and each row holds interleaved U,V pairs.
    for (int row = 0; row < 2; ++row) {
        for (int pair = 0; pair < width / 2; ++pair) {
            // The pair's left luma column is 2 * pair. With barWidth 4, which is even, no pair
            // straddles two bars, so every chroma sample has a single colour.
            frame.ChromaRow(row)[2 * pair] = bars[2 * pair / barWidth].u;
            frame.ChromaRow(row)[2 * pair + 1] = bars[2 * pair / barWidth].v;
        }
    }
    frame.Upload();

    // Region from the middle of bar 0 to the middle of the last bar, odd edges.
    const ZEL8::Rectangle roi{2, 1, width - 4, 3};
    std::vector<std::uint8_t> rgb(roi.width * roi.height * 3);
    GpuFrameConverter converter;
    converter.ConvertToHostBuffer(&frame, rgb.data(), roi);
    for (int row = 0; row < roi.height; ++row) {
        for (int col = 0; col < roi.width; ++col) {
            // The bar is taken from the frame column, not the region column, because the region
            // starts two pixels in.
            const auto& bar = bars[(roi.left + col) / barWidth];
            const std::uint8_t* px = &rgb[(row * roi.width + col) * 3];
            SCOPED_TRACE(std::string(bar.name) + " at column " + std::to_string(col));
            ASSERT_NEAR(px[0], bar.rgb.r, 3);
            ASSERT_NEAR(px[1], bar.rgb.g, 3);
            ASSERT_NEAR(px[2], bar.rgb.b, 3);
        }
    }
}

// A small frame of noise and a converter that has converted one region.
class GpuConverterFailures : public ::testing::Test {
protected:
    // Converting once gives the converter a device buffer. Counters are captured afterwards, so
    // tests see only their own calls.
    void SetUp() override {
        frame.host = YuvReference::NoisePlane(frame.host.size(), 3);
        frame.Upload();
        converter.ConvertToHostBuffer(&frame, rgb.data(), roi);
        before = GetCounters();
    }

    // The next conversion of `roi` allocates nothing and gives the right pixels.
    void ExpectPreviousBufferServes() {
        // The same frame and region as SetUp must reproduce rgb byte for byte.
        std::vector<std::uint8_t> again(rgb.size());
        converter.ConvertToHostBuffer(&frame, again.data(), roi);
        EXPECT_EQ(GetCounters().mallocs, before.mallocs) << "no new device buffer";
        EXPECT_EQ(GetCounters().liveBlocks, before.liveBlocks);
        EXPECT_EQ(again, rgb);
    }

    // 64 x 32 pixels with a stride equal to the width, so there is no row padding.
    Nv12Frame frame{64, 32, 64};
    const ZEL8::Rectangle roi{3, 5, 40, 20};
    // 40 * 20 * 3 = 2400 bytes, sized to match roi.
    std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(40 * 20 * 3);
    GpuFrameConverter converter;
    CudaStandIn::Counters before;
};

TEST_F(GpuConverterFailures, SameSizeReusesTheBufferAndANewWidthReplacesIt) {
    const ZEL8::Rectangle moved{11, 1, 40, 20};
    std::vector<std::uint8_t> out(rgb.size());
    // The region keeps the same size but moves, so no malloc shows that reuse depends on size, not
    // position.
    converter.ConvertToHostBuffer(&frame, out.data(), moved);
    EXPECT_EQ(GetCounters().mallocs, before.mallocs) << "same size, other place: reused";

    const ZEL8::Rectangle wider{3, 5, 41, 20};
    out.resize(41 * 20 * 3);
    // 41 * 20 * 3 = 2460 bytes needs a larger block. The old block is freed and the live count
    // stays unchanged.
    converter.ConvertToHostBuffer(&frame, out.data(), wider);
    EXPECT_EQ(GetCounters().mallocs, before.mallocs + 1);
    EXPECT_EQ(GetCounters().frees, before.frees + 1) << "the old block is released";
    EXPECT_EQ(GetCounters().liveBlocks, before.liveBlocks);
}

TEST_F(GpuConverterFailures, AllocationFailureKeepsThePreviousBuffer) {
    // One extra row forces an allocation, which the hook makes fail.
    const ZEL8::Rectangle taller{3, 5, 40, 21};
    std::vector<std::uint8_t> out(40 * 21 * 3, 0xA5);
    {
        // The braces end the hook before ExpectPreviousBufferServes, so later calls run normally.
        ScopedFailureHook hook([](Call call) { return call == Call::Malloc ? int{cudaErrorMemoryAllocation} : 0; });
        EXPECT_THROW(converter.ConvertToHostBuffer(&frame, out.data(), taller), std::bad_alloc);
    }
    // The 0xA5 fill survives, so no bytes were copied out after the failed allocation.
    EXPECT_EQ(out, std::vector<std::uint8_t>(40 * 21 * 3, 0xA5)) << "nothing converted";
    ExpectPreviousBufferServes();
}

TEST_F(GpuConverterFailures, ConversionFailureNamesNppStatus) {
    // NPP_NO_OPERATION_WARNING is a warning status, yet any status other than zero must throw with
    // its code.
    for (int status : {int{NPP_SIZE_ERROR}, int{NPP_NO_OPERATION_WARNING}}) {
        std::vector<std::uint8_t> out(rgb.size(), 0xA5);
        // A new hook each iteration applies only to that status's conversion.
        ScopedFailureHook hook([status](Call call) { return call == Call::Nv12ToRgb ? status : 0; });
        try {
            converter.ConvertToHostBuffer(&frame, out.data(), roi);
            ADD_FAILURE() << "no exception for status " << status;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Failed to convert gpu frame. code:" + std::to_string(status));
        }
        EXPECT_EQ(out, std::vector<std::uint8_t>(rgb.size(), 0xA5)) << "destination untouched";
    }
    ExpectPreviousBufferServes();
}

TEST_F(GpuConverterFailures, CopyFailureIsReported) {
    {
        // Conversion succeeds, and only the device-to-host copy fails.
        ScopedFailureHook hook([](Call call) { return call == Call::Memcpy ? int{cudaErrorIllegalAddress} : 0; });
        std::vector<std::uint8_t> out(rgb.size());
        try {
            converter.ConvertToHostBuffer(&frame, out.data(), roi);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Failed copying frame to host.");
        }
    }
    ExpectPreviousBufferServes();
}

TEST_F(GpuConverterFailures, RegionsOutsideTheFrameAreRefusedBeforeAnyDeviceWork) {
    struct Case {
        const char* name;
        ZEL8::Rectangle roi;
    };
    // For huge width, 1 + 0x7fffffff overflows int, so the bounds check must not rely on a wrapped
    // sum.
    const Case cases[] = {
        {"negative left", {-1, 0, 8, 8}},   {"negative top", {0, -2, 8, 8}},
        {"zero width", {0, 0, 0, 8}},       {"negative height", {0, 0, 8, -8}},
        {"past the right", {60, 0, 5, 8}},  {"past the bottom", {0, 30, 8, 3}},
        {"huge width", {1, 0, 0x7fffffff, 8}},
    };
    std::vector<std::uint8_t> out(64 * 32 * 3);
    for (const Case& c : cases) {
        EXPECT_THROW(converter.ConvertToHostBuffer(&frame, out.data(), c.roi), std::out_of_range) << c.name;
    }
    frame.bufferSize -= 1;  // the last chroma byte is not the host's
    EXPECT_THROW(converter.ConvertToHostBuffer(&frame, out.data(), {0, 0, 64, 32}), std::out_of_range)
        << "buffer shorter than the frame";
    // A null frame throws invalid_argument rather than out_of_range.
    EXPECT_THROW(converter.ConvertToHostBuffer(nullptr, out.data(), roi), std::invalid_argument);
    // None of the refused calls reached allocation or conversion.
    EXPECT_EQ(GetCounters().mallocs, before.mallocs);
    EXPECT_EQ(GetCounters().conversions, before.conversions);
    // The frame size is restored before the check so roi fits again.
    frame.bufferSize += 1;
    ExpectPreviousBufferServes();
}

TEST(GpuFrameConverter, DestructionReleasesTheDeviceBuffer) {
    // This test uses its own converter, so the counters start from whatever earlier tests left.
    Nv12Frame frame(16, 8, 16);
    const auto before = GetCounters();
    {
        GpuFrameConverter converter;
        std::vector<std::uint8_t> out(16 * 8 * 3);
        converter.ConvertToHostBuffer(&frame, out.data(), {0, 0, 16, 8});
        // Exactly one block is live while the converter exists.
        EXPECT_EQ(GetCounters().liveBlocks, before.liveBlocks + 1);
    }
    // The destructor frees that block.
    EXPECT_EQ(GetCounters().liveBlocks, before.liveBlocks);
}

}  // namespace

// Frames as the test host makes them (encoded from a BGR picture by OpenCV,
// every plane its own allocation of exactly its size) through both
// converters: the picture comes back, and regions up to the frame's last
// byte read nothing beyond it.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "FrameConverter/FrameConverter.h"
#include "GpuFrameConverter.h"
#include "TestHost/Frames.h"

namespace {

using TestHost::PlanarFormat;

constexpr int kPatch = 16;

// A grid of flat colour patches, kPatch pixels square (BGR).
cv::Mat Patches(int width, int height) {
    static const cv::Vec3b colours[] = {{30, 30, 200},  {30, 200, 30},   {200, 30, 30},  {40, 220, 220},
                                        {220, 220, 40}, {220, 40, 220}, {128, 128, 128}, {250, 250, 250}};
    cv::Mat bgr(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) bgr.at<cv::Vec3b>(y, x) = colours[(x / kPatch + 3 * (y / kPatch)) % 8];
    }
    return bgr;
}

// Compares the region's RGB with the picture away from patch borders, where
// chroma subsampling blends neighbours.
void ExpectPicture(const cv::Mat& bgr, const ZEL8::Rectangle& roi, const std::uint8_t* rgb, int stride, bool grey) {
    int compared = 0;
    for (int row = 0; row < roi.height; ++row) {
        for (int col = 0; col < roi.width; ++col) {
            const int x = roi.left + col, y = roi.top + row;
            if (x % kPatch < 3 || x % kPatch > kPatch - 4 || y % kPatch < 3 || y % kPatch > kPatch - 4) continue;
            const cv::Vec3b& want = bgr.at<cv::Vec3b>(y, x);
            const std::uint8_t* px = rgb + row * stride + col * 3;
            ++compared;
            if (grey) {
                const int luma = static_cast<int>(0.299 * want[2] + 0.587 * want[1] + 0.114 * want[0] + 0.5);
                ASSERT_NEAR(px[0], luma, 4) << "at " << x << "," << y;
                ASSERT_EQ(px[0], px[1]);
                ASSERT_EQ(px[1], px[2]);
            } else {
                ASSERT_NEAR(px[0], want[2], 5) << "R at " << x << "," << y;
                ASSERT_NEAR(px[1], want[1], 5) << "G at " << x << "," << y;
                ASSERT_NEAR(px[2], want[0], 5) << "B at " << x << "," << y;
            }
        }
    }
    EXPECT_GT(compared, 0);
}

struct Region {
    const char* name;
    ZEL8::Rectangle roi;
};

// 61 x 45: odd sizes; the last regions end at the frame's last pixel.
const Region kRegions[] = {
    {"whole frame", {0, 0, 61, 45}},
    {"odd edges", {3, 5, 51, 21}},
    {"bottom right corner", {54, 40, 7, 5}},
    {"last pixel", {60, 44, 1, 1}},
    {"last row", {0, 44, 61, 1}},
};

TEST(HostPlanarFrames, ComeBackAsThePicture) {
    const cv::Mat bgr = Patches(61, 45);
    struct Layout {
        const char* name;
        PlanarFormat format;
        std::uint32_t padding;
    };
    for (const Layout& layout : {Layout{"I420", PlanarFormat::I420, 0}, Layout{"I420 padded", PlanarFormat::I420, 7},
                                 Layout{"I422", PlanarFormat::I422, 0}, Layout{"Gray", PlanarFormat::Gray, 3}}) {
        TestHost::PlanarLayout planar;
        planar.format = layout.format;
        planar.padding = layout.padding;
        auto frame = TestHost::PlanarFrame::FromBgr(bgr, 1, planar);
        ZEL8::Framework::FrameConverter converter(ZelCv::PixelFormat::RGB);
        for (const Region& region : kRegions) {
            SCOPED_TRACE(std::string(layout.name) + ", " + region.name);
            converter.Convert(frame.get(), region.roi);
            ExpectPicture(bgr, region.roi, converter.Frame(), converter.Stride(), layout.format == PlanarFormat::Gray);
        }
    }
}

#ifdef PIVOT_CUDA_STAND_IN
// The test host keeps composite frames in host memory, which only the
// stand-in's NPP reads.
TEST(HostCompositeFrames, ComeBackAsThePicture) {
    const cv::Mat bgr = Patches(61, 45);
    for (std::uint32_t padding : {0u, 10u}) {
        auto frame = TestHost::CompositeFrame::FromBgr(bgr, 1, 0, padding);
        VAZiridor::GpuFrameConverter converter;
        for (const Region& region : kRegions) {
            SCOPED_TRACE(std::string(region.name) + ", padding " + std::to_string(padding));
            std::vector<std::uint8_t> rgb(region.roi.width * region.roi.height * 3);
            converter.ConvertToHostBuffer(frame.get(), rgb.data(), region.roi);
            ExpectPicture(bgr, region.roi, rgb.data(), region.roi.width * 3, false);
        }
    }
}
#endif

}  // namespace

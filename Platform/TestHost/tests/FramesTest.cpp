// Frame layouts: plane sizes and strides, and chroma placed where each
// layout says, checked against OpenCV's I420 conversion of solid colours.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "TestHost/TestHost.h"

namespace {

using TestHost::PlanarFormat;

// Y, U, V of a solid BGR colour in OpenCV's I420 conversion.
cv::Vec3b YuvOf(const cv::Vec3b& bgr) {
    // A 2x2 image converts to six I420 bytes, four Y then one U and one V, so bytes 0, 4 and 5
    // hold the colour's Y, U and V.
    cv::Mat solid(2, 2, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2])), i420;
    cv::cvtColor(solid, i420, cv::COLOR_BGR2YUV_I420);
    return {i420.data[0], i420.data[4], i420.data[5]};
}

// 2x2 blocks of distinct colours, so every chroma sample comes from one colour.
cv::Mat Blocks(int width, int height) {
    cv::Mat image(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // b numbers the 2x2 block, seven per band of two rows, which covers the widths used
            // here; at x=5, y=3 it gives 1*7+2 = 9.
            const int b = (y / 2) * 7 + x / 2;
            // Since 37 and 256 share no factor, each b below 256 gets its own first channel, so
            // neighbouring blocks never share a colour.
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(b * 37 % 256), static_cast<uchar>(b * 91 % 256),
                                                  static_cast<uchar>(255 - b * 13 % 256));
        }
    }
    return image;
}

struct LayoutCase {
    const char* name;
    PlanarFormat format;
    int sx, sy;  // luma pixels per chroma sample across and down
    // Extra bytes at the end of every row of every plane.
    ZEL8::uint32_t padding;
};

class PlanarLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(PlanarLayouts, PlanesMatchTheLayout) {
    const auto& c = GetParam();
    const int w = 12, h = 8;
    cv::Mat image = Blocks(w, h);
    // Only the format and the padding vary between cases.
    auto frame = TestHost::PlanarFrame::FromBgr(image, 42, {c.format, 0, 0, 0, c.padding});
    EXPECT_EQ(frame->GetTimeStamp(), 42u);
    // For I420Padded, Y stride is 12+20 = 32 and Y size 32*8 = 256; chroma is 6x4, so its stride
    // is 26 and its size 104.
    EXPECT_EQ(frame->GetStrideY(), w + c.padding);
    EXPECT_EQ(frame->GetBufferYSize(), (w + c.padding) * h);
    const ZEL8::uint32_t cw = w / c.sx, ch = h / c.sy;
    EXPECT_EQ(frame->GetStrideU(), cw + c.padding);
    EXPECT_EQ(frame->GetBufferUSize(), (cw + c.padding) * ch);
    EXPECT_EQ(frame->GetBufferVSize(), frame->GetBufferUSize());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Each chroma sample covers pixels of a single block, so it must equal the solid
            // colour's U and V exactly, with no averaging between colours.
            const cv::Vec3b yuv = YuvOf(image.at<cv::Vec3b>(y, x));
            ASSERT_EQ(frame->GetBufferY()[y * frame->GetStrideY() + x], yuv[0]) << c.name << " at " << x << "," << y;
            const int cx = x / c.sx, cy = y / c.sy;
            ASSERT_EQ(frame->GetBufferU()[cy * frame->GetStrideU() + cx], yuv[1]) << c.name << " at " << x << "," << y;
            ASSERT_EQ(frame->GetBufferV()[cy * frame->GetStrideV() + cx], yuv[2]) << c.name << " at " << x << "," << y;
        }
    }
}

const LayoutCase kLayouts[] = {
    {"I420", PlanarFormat::I420, 2, 2, 0},
    {"I420Padded", PlanarFormat::I420, 2, 2, 20},
    {"I422", PlanarFormat::I422, 2, 1, 0},
    {"I422Padded", PlanarFormat::I422, 2, 1, 3},
    {"I444", PlanarFormat::I444, 1, 1, 0},
};
INSTANTIATE_TEST_SUITE_P(Formats, PlanarLayouts, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

TEST(PlanarFrame, OddSizesAndGray) {
    // Odd sizes round chroma up: 7x5 in the default layout gives 4x3 chroma, so stride 4 and size
    // 12 with no padding.
    auto odd = TestHost::PlanarFrame::FromBgr(Blocks(7, 5), 0);
    EXPECT_EQ(odd->GetStrideU(), 4u);
    EXPECT_EQ(odd->GetBufferUSize(), 12u);
    // Gray has no chroma planes at all (null pointer, zero size and stride), and its luma matches
    // the default frame's.
    auto gray = TestHost::PlanarFrame::FromBgr(Blocks(7, 5), 0, {PlanarFormat::Gray});
    EXPECT_EQ(gray->GetBufferU(), nullptr);
    EXPECT_EQ(gray->GetBufferUSize(), 0u);
    EXPECT_EQ(gray->GetStrideV(), 0u);
    EXPECT_EQ(gray->GetBufferY()[0], odd->GetBufferY()[0]);
    // This option set is refused at construction with invalid_argument.
    EXPECT_THROW(TestHost::PlanarFrame(8, 8, 0, {PlanarFormat::I420, 4}), std::invalid_argument);
}

TEST(CompositeFrame, Nv12InterleavesTheI420Chroma) {
    cv::Mat image = Blocks(10, 6);
    auto planar = TestHost::PlanarFrame::FromBgr(image, 5);
    // The NV12 buffer holds 6 rows of Y and then 3 rows of interleaved UV, all at stride 16:
    // 16*(6+3) = 144 bytes.
    auto nv12 = TestHost::CompositeFrame::FromBgr(image, 5, 16);
    EXPECT_EQ(nv12->GetStride(), 16u);
    EXPECT_EQ(nv12->GetBufferSize(), 16u * (6 + 3));
    EXPECT_EQ(nv12->GetWidth(), 10u);
    // The UV plane begins right after height rows of luma.
    const ZEL8::uint8_t* uv = nv12->GetBuffer() + nv12->GetHeight() * nv12->GetStride();
    for (int cy = 0; cy < 3; ++cy) {
        for (int cx = 0; cx < 5; ++cx) {
            // Column 2*cx holds U and column 2*cx+1 holds V of chroma sample cx, matching the
            // planar I420 frame made from the same image.
            EXPECT_EQ(uv[cy * 16 + 2 * cx], planar->GetBufferU()[cy * planar->GetStrideU() + cx]);
            EXPECT_EQ(uv[cy * 16 + 2 * cx + 1], planar->GetBufferV()[cy * planar->GetStrideV() + cx]);
        }
    }
    // The last luma sample, at row 5 and column 9, must match as well.
    EXPECT_EQ(nv12->GetBuffer()[5 * 16 + 9], planar->GetBufferY()[5 * planar->GetStrideY() + 9]);
    EXPECT_NE(nv12->QueryContract(ZEL8::MFF::ICompositeBuffer2::ContractName), nullptr);
    EXPECT_EQ(nv12->QueryContract(ZEL8::MFF::IPlanarBuffer::ContractName), nullptr);
}

TEST(Frames, ReceiverDestroysThroughTheBufferView) {
    // After release the frame is owned only through the buffer view, and Destroy called through
    // that view must delete it and count exactly once.
    auto frame = std::make_unique<TestHost::CompositeFrame>(4, 4, 0);
    auto counter = frame->Counter();
    ZEL8::MFF::IMultimediaBuffer* handed = frame.release();
    handed->Destroy();
    EXPECT_TRUE(counter.DestroyedOnce());
}

}  // namespace

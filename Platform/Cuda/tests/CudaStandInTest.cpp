// The CUDA runtime and NPP stand-in: device blocks, copies, NV12 colours and
// injected failures.
#include <cuda_runtime.h>
#include <gtest/gtest.h>
#include <npp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CudaStandIn/TestControl.h"
#include "YuvReference.h"

namespace {

using CudaStandIn::Call;
using CudaStandIn::GetCounters;
using CudaStandIn::ScopedFailureHook;

// A device block released at scope exit.
struct DeviceBlock {
    // A failed cudaMalloc is only an EXPECT, so the test goes on with data null, and the
    // destructor's cudaFree(nullptr) then succeeds.
    explicit DeviceBlock(std::size_t bytes) { EXPECT_EQ(cudaMalloc(&data, bytes), cudaSuccess); }
    // The result is ignored; if a failure hook is still installed at this point, the block stays
    // allocated.
    ~DeviceBlock() { cudaFree(data); }
    std::uint8_t* bytes() { return static_cast<std::uint8_t*>(data); }
    void* data = nullptr;
};

TEST(CudaRuntimeStandIn, BlocksAreTrackedUntilFreed) {
    // The counters are process-wide and other tests may hold blocks, so every check is relative to
    // this snapshot.
    const auto before = GetCounters();
    void* block = nullptr;
    ASSERT_EQ(cudaMalloc(&block, 1000), cudaSuccess);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 256, 0u);
    EXPECT_EQ(GetCounters().liveBlocks, before.liveBlocks + 1);
    EXPECT_EQ(GetCounters().liveBytes, before.liveBytes + 1000);

    int notABlock = 0;
    EXPECT_EQ(cudaFree(&notABlock), cudaErrorInvalidValue);
    // An interior pointer is not the start of a block, so Release refuses it.
    EXPECT_EQ(cudaFree(static_cast<char*>(block) + 1), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(block), cudaSuccess);
    EXPECT_EQ(cudaFree(block), cudaErrorInvalidValue) << "a second release is refused";
    EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
    EXPECT_EQ(GetCounters().liveBlocks, before.liveBlocks);
    EXPECT_EQ(GetCounters().liveBytes, before.liveBytes);
}

TEST(CudaRuntimeStandIn, CopiesStayInsideTheDeviceBlock) {
    DeviceBlock block(64);
    std::vector<std::uint8_t> host(64, 7);
    ASSERT_EQ(cudaMemcpy(block.data, host.data(), 64, cudaMemcpyHostToDevice), cudaSuccess);
    // back is 80 bytes, so the 65-byte copy below fails on the device source range, not on the
    // host buffer.
    std::vector<std::uint8_t> back(80, 0);
    ASSERT_EQ(cudaMemcpy(back.data(), block.data, 64, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 64), host);

    EXPECT_EQ(cudaMemcpy(back.data(), block.data, 65, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
    // From start + 1 only 63 of the 64 bytes remain.
    EXPECT_EQ(cudaMemcpy(back.data(), block.bytes() + 1, 64, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
    // A host buffer claimed as the device source lies in no live block.
    EXPECT_EQ(cudaMemcpy(back.data(), host.data(), 8, cudaMemcpyDeviceToHost), cudaErrorInvalidValue)
        << "host memory is not a device source";
    EXPECT_EQ(cudaMemcpy(back.data(), nullptr, 8, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy(back.data(), block.data, 8, static_cast<cudaMemcpyKind>(9)),
              cudaErrorInvalidMemcpyDirection);
    // Default sees block.data as device and back as host, and 16 bytes fit inside the block.
    EXPECT_EQ(cudaMemcpy(back.data(), block.data, 16, cudaMemcpyDefault), cudaSuccess);
}

// NV12 frame whose chroma blocks carry the colour bars, one bar per 2 x 2 block.
TEST(NppStandIn, ColourBarsComeOutAsTheirRgb) {
    const auto& bars = YuvReference::ColourBars();
    // Two pixels per bar and two rows, so each chroma sample covers exactly one 2 x 2 bar block.
    const int width = static_cast<int>(bars.size()) * 2;
    const int height = 2;
    // The 6 padding bytes make the source step larger than the width; the chroma plane is a single
    // padded row.
    const int stride = width + 6;
    std::vector<std::uint8_t> y(stride * height, 0), uv(stride * height / 2, 0);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        for (int r = 0; r < 2; ++r) y[r * stride + 2 * i] = y[r * stride + 2 * i + 1] = bars[i].y;
        uv[2 * i] = bars[i].u;
        uv[2 * i + 1] = bars[i].v;
    }
    // Exactly (height - 1) * 3 * width + 3 * width bytes, the least the conversion's range check
    // accepts.
    DeviceBlock dst(width * height * 3);
    const Npp8u* planes[2] = {y.data(), uv.data()};
    ASSERT_EQ(nppiNV12ToRGB_8u_P2C3R(planes, stride, dst.bytes(), width * 3, {width, height}), NPP_SUCCESS);

    std::vector<std::uint8_t> rgb(width * height * 3);
    ASSERT_EQ(cudaMemcpy(rgb.data(), dst.data, rgb.size(), cudaMemcpyDeviceToHost), cudaSuccess);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 2; ++c) {
                SCOPED_TRACE(std::string(bars[i].name) + " row " + std::to_string(r) + " col " + std::to_string(c));
                const std::uint8_t* px = &rgb[(r * width + 2 * i + c) * 3];
                EXPECT_NEAR(px[0], bars[i].rgb.r, 3);
                EXPECT_NEAR(px[1], bars[i].rgb.g, 3);
                EXPECT_NEAR(px[2], bars[i].rgb.b, 3);
            }
        }
    }
}

TEST(NppStandIn, MatchesTheReferenceWithOddSizesAndPaddedRows) {
    struct Case {
        int width, height, stride, dstStride;
    };
    // Each case keeps the source step at least the chroma row length: width 37 needs 38 bytes and
    // gets 48, width 5 needs 6 and gets 7, and width 1 needs 2 and gets 2.
    for (const Case& c : {Case{37, 11, 48, 37 * 3 + 5}, Case{1, 1, 2, 3}, Case{64, 16, 64, 192}, Case{5, 3, 7, 17}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto y = YuvReference::NoisePlane(c.stride * c.height, 1);
        // Odd heights round up: height 11 needs 6 chroma rows.
        const auto uv = YuvReference::NoisePlane(c.stride * ((c.height + 1) / 2), 2);
        const std::size_t dstBytes = c.dstStride * c.height;
        DeviceBlock dst(dstBytes);
        // Filled with 0xA5 so that any write to the bytes past 3 * width in a row shows up below.
        std::vector<std::uint8_t> canary(dstBytes, 0xA5);
        ASSERT_EQ(cudaMemcpy(dst.data, canary.data(), dstBytes, cudaMemcpyHostToDevice), cudaSuccess);

        const Npp8u* planes[2] = {y.data(), uv.data()};
        ASSERT_EQ(nppiNV12ToRGB_8u_P2C3R(planes, c.stride, dst.bytes(), c.dstStride, {c.width, c.height}),
                  NPP_SUCCESS);
        std::vector<std::uint8_t> out(dstBytes);
        ASSERT_EQ(cudaMemcpy(out.data(), dst.data, dstBytes, cudaMemcpyDeviceToHost), cudaSuccess);

        const auto expected = YuvReference::Nv12ToRgb(y.data(), uv.data(), c.stride, c.width, c.height);
        EXPECT_LE(YuvReference::MaxDifference(expected, c.width * 3, out.data(), c.dstStride), 3);
        for (int r = 0; r < c.height; ++r) {
            // These are the row-padding bytes from 3 * width to dstStride, which the conversion
            // must leave alone.
            for (int i = c.width * 3; i < c.dstStride; ++i) {
                ASSERT_EQ(out[r * c.dstStride + i], 0xA5) << "row padding written at row " << r;
            }
        }
    }
}

TEST(NppStandIn, RefusesBadArgumentsWithNppStatus) {
    std::vector<std::uint8_t> y(64 * 4), uv(64 * 2);
    DeviceBlock dst(16 * 4 * 3);
    std::vector<std::uint8_t> hostDst(16 * 4 * 3);
    const Npp8u* planes[2] = {y.data(), uv.data()};
    const Npp8u* noChroma[2] = {y.data(), nullptr};
    struct Case {
        const char* name;
        const Npp8u* const* src;
        int srcStep;
        Npp8u* dst;
        int dstStep;
        NppiSize size;
        NppStatus expected;
    };
    // The 192-byte block holds 16 x 4 RGB pixels. A step of 49 needs 3 * 49 + 48 = 195 bytes and
    // fails the block check, while 47 is below 3 * 16 = 48 and fails the step check first.
    const Case cases[] = {
        {"null planes", nullptr, 64, dst.bytes(), 48, {16, 4}, NPP_NULL_POINTER_ERROR},
        {"null chroma", noChroma, 64, dst.bytes(), 48, {16, 4}, NPP_NULL_POINTER_ERROR},
        {"null destination", planes, 64, nullptr, 48, {16, 4}, NPP_NULL_POINTER_ERROR},
        {"zero width", planes, 64, dst.bytes(), 48, {0, 4}, NPP_SIZE_ERROR},
        {"negative height", planes, 64, dst.bytes(), 48, {16, -1}, NPP_SIZE_ERROR},
        {"short source rows", planes, 15, dst.bytes(), 48, {16, 4}, NPP_STEP_ERROR},
        {"short destination rows", planes, 64, dst.bytes(), 47, {16, 4}, NPP_STEP_ERROR},
        {"destination past the block", planes, 64, dst.bytes(), 49, {16, 4}, NPP_INVALID_DEVICE_POINTER_ERROR},
        {"host destination", planes, 64, hostDst.data(), 48, {16, 4}, NPP_INVALID_DEVICE_POINTER_ERROR},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nppiNV12ToRGB_8u_P2C3R(c.src, c.srcStep, c.dst, c.dstStep, c.size), c.expected) << c.name;
    }
}

TEST(CudaStandInFailures, HookMakesEachCallFailWithItsCode) {
    DeviceBlock block(48);
    std::vector<std::uint8_t> host(48), y(16 * 2), uv(16);
    const Npp8u* planes[2] = {y.data(), uv.data()};
    const auto before = GetCounters();
    {
        // Every call gets a different code, so each assertion below shows that the code is passed
        // through unchanged.
        ScopedFailureHook hook([](Call call) {
            switch (call) {
                case Call::Malloc: return static_cast<int>(cudaErrorMemoryAllocation);
                case Call::Memcpy: return static_cast<int>(cudaErrorIllegalAddress);
                case Call::Nv12ToRgb: return static_cast<int>(NPP_SIZE_ERROR);
                case Call::Free: return static_cast<int>(cudaErrorInvalidValue);
            }
            return 0;
        });
        void* other = nullptr;
        EXPECT_EQ(cudaMalloc(&other, 16), cudaErrorMemoryAllocation);
        // A failed cudaMalloc leaves its output pointer untouched.
        EXPECT_EQ(other, nullptr);
        EXPECT_EQ(cudaMemcpy(host.data(), block.data, 48, cudaMemcpyDeviceToHost), cudaErrorIllegalAddress);
        // The arguments are valid (48 bytes fit the block and the step covers 16 pixels), so the
        // status can only come from the hook.
        EXPECT_EQ(nppiNV12ToRGB_8u_P2C3R(planes, 16, block.bytes(), 48, {16, 1}), NPP_SIZE_ERROR);
        // The failed free keeps the block, and DeviceBlock releases it for real after the hook is
        // gone.
        EXPECT_EQ(cudaFree(block.data), cudaErrorInvalidValue);
    }
    const auto after = GetCounters();
    EXPECT_EQ(after.mallocs, before.mallocs);
    EXPECT_EQ(after.memcpys, before.memcpys);
    EXPECT_EQ(after.conversions, before.conversions);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks) << "a failed release keeps the block";

    // The same call succeeds once the scope has removed the hook.
    EXPECT_EQ(nppiNV12ToRGB_8u_P2C3R(planes, 16, block.bytes(), 48, {16, 1}), NPP_SUCCESS) << "hook removed";
    EXPECT_EQ(GetCounters().conversions, before.conversions + 1);
}

}  // namespace

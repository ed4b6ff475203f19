// Frame conversion cost: the planar FrameConverter beside a bare libyuv call
// on the same 1080p buffers (the converter should stay within 1.2x of it), and
// the emulated GPU NV12 path beside the bare libyuv NV12 conversion.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>

#include <vector>

#include "FrameConverter/FrameConverter.h"
#include "Frames.h"
#include "GpuFrameConverter.h"
#include "YuvReference.h"

namespace {

using ConvertTest::Layout;
using ConvertTest::Nv12Frame;
using ConvertTest::PlanarFrame;

// Arg 0: the whole frame; arg 1: a 1440 x 810 region with odd edges.
ZEL8::Rectangle Region(const benchmark::State& state) {
    // The region 241,135 1440 x 810 starts on odd coordinates, so chroma rows and columns do not
    // line up with luma; it ends at 1681,945, inside the frame.
    return state.range(0) == 0 ? ZEL8::Rectangle{0, 0, 1920, 1080} : ZEL8::Rectangle{241, 135, 1440, 810};
}

PlanarFrame& Frame1080p() {
    // Built once on first use and never deleted, so every planar benchmark reads the same buffers;
    // fixed seeds 1 to 3 make the content repeat from run to run.
    static PlanarFrame* frame = [] {
        auto* f = new PlanarFrame(1920, 1080, Layout::I420);
        f->y = YuvReference::NoisePlane(f->y.size(), 1);
        f->u = YuvReference::NoisePlane(f->u.size(), 2);
        f->v = YuvReference::NoisePlane(f->v.size(), 3);
        f->Sync();
        return f;
    }();
    return *frame;
}

void SetProcessed(benchmark::State& state, const ZEL8::Rectangle& roi) {
    // Bytes are counted as RGB output, 3 per pixel: the whole frame is 1920 * 1080 * 3 = 6,220,800
    // bytes per iteration.
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(roi.width) * roi.height * 3);
    state.SetLabel(std::to_string(roi.width) + "x" + std::to_string(roi.height));
}

void BM_PlanarRegionToRgb_FrameConverter(benchmark::State& state) {
    PlanarFrame& frame = Frame1080p();
    const ZEL8::Rectangle roi = Region(state);
    ZEL8::Framework::FrameConverter converter(ZelCv::PixelFormat::RGB);
    for (auto _ : state) {
        converter.Convert(&frame, roi);
        // DoNotOptimize and ClobberMemory keep the compiler from dropping or hoisting the
        // conversion out of the loop.
        benchmark::DoNotOptimize(converter.Frame());
        benchmark::ClobberMemory();
    }
    SetProcessed(state, roi);
}

void BM_PlanarRegionToRgb_BareLibyuv(benchmark::State& state) {
    PlanarFrame& frame = Frame1080p();
    const ZEL8::Rectangle roi = Region(state);
    std::vector<uint8_t> out(static_cast<size_t>(roi.width) * roi.height * 3);
    const uint8_t* y = frame.planeY + roi.top * frame.strideY + roi.left;
    // Chroma is half resolution in both directions: for the odd region, row 135 / 2 = 67 and
    // column 241 / 2 = 120.
    const size_t chroma = (roi.top / 2) * frame.strideV + roi.left / 2;
    for (auto _ : state) {
        // libyuv's RAW output has R, G, B byte order, with 3 bytes per pixel in each row.
        libyuv::I420ToRAW(y, frame.strideY, frame.planeU + chroma, frame.strideU, frame.planeV + chroma,
                          frame.strideV, out.data(), roi.width * 3, roi.width, roi.height);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetProcessed(state, roi);
}

Nv12Frame& Nv12Frame1080p() {
    static Nv12Frame* frame = [] {
        auto* f = new Nv12Frame(1920, 1080, 2048);
        f->host = YuvReference::NoisePlane(f->host.size(), 4);
        f->Upload();
        return f;
    }();
    return *frame;
}

void BM_Nv12RegionToRgb_GpuConverterEmulated(benchmark::State& state) {
    Nv12Frame& frame = Nv12Frame1080p();
    const ZEL8::Rectangle roi = Region(state);
    std::vector<uint8_t> out(static_cast<size_t>(roi.width) * roi.height * 3);
    VAZiridor::GpuFrameConverter converter;
    for (auto _ : state) {
        converter.ConvertToHostBuffer(&frame, out.data(), roi);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetProcessed(state, roi);
}

void BM_Nv12RegionToRgb_BareLibyuv(benchmark::State& state) {
    Nv12Frame& frame = Nv12Frame1080p();
    const ZEL8::Rectangle roi = Region(state);
    std::vector<uint8_t> out(static_cast<size_t>(roi.width) * roi.height * 3);
    const uint8_t* y = &frame.host[roi.top * frame.stride + roi.left];
    // The interleaved UV plane begins after height rows of luma; each chroma sample takes two
    // bytes, so left 241 gives byte 120 * 2 = 240 of row 1080 + 67.
    const uint8_t* uv = &frame.host[(frame.height + roi.top / 2) * frame.stride + roi.left / 2 * 2];
    for (auto _ : state) {
        libyuv::NV12ToRAW(y, frame.stride, uv, frame.stride, out.data(), roi.width * 3, roi.width, roi.height);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetProcessed(state, roi);
}

// Arg 0 runs the whole frame and Arg 1 the odd region, per Region; times are reported in
// microseconds.
BENCHMARK(BM_PlanarRegionToRgb_FrameConverter)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanarRegionToRgb_BareLibyuv)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Nv12RegionToRgb_GpuConverterEmulated)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Nv12RegionToRgb_BareLibyuv)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

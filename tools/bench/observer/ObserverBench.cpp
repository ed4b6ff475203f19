// The observer's own cost per frame, beyond the SDK's work: the scripted SDK
// of the observer's tests takes frames and hands results back at no cost, so
// what is measured is conversion, the SDK image, numbering and the push, and
// on the way back the result record, its queue and the pop.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "FakeSdk.h"
#include "FrameConverter/FrameConverter.h"
#include "Observer.h"
#include "ObserverFixture.h"
#include "TestHost/Frames.h"

namespace {

using observertest::InstallFolder;
using observertest::MakeConfig;

cv::Mat Picture(int w, int h) {
    cv::Mat bgr(h, w, CV_8UC3);
    cv::randu(bgr, cv::Scalar::all(0), cv::Scalar::all(255));
    return bgr;
}

struct Bench {
    explicit Bench(ZEL8::Rectangle roi)
        : observer(std::make_unique<VAZiridor::Observer>(MakeConfig(install.Path(), {1920, 1080}, roi))) {}

    fakesdk::FakeStream& Stream() { return *sdk.TrackEngine()->streams.back(); }

    fakesdk::Installed sdk;
    InstallFolder install;
    std::unique_ptr<VAZiridor::Observer> observer;
};

// Planar 4:2:0 frame to the stream; arg: region width (16:9).
void BM_PushPlanar(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = w * 9 / 16;
    Bench bench({(1920 - w) / 2, (1080 - h) / 2, w, h});
    auto frame = TestHost::PlanarFrame::FromBgr(Picture(1920, 1080), 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.observer->PushFrame(frame.get()));
        state.PauseTiming();
        bench.Stream().Take();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushPlanar)->Arg(1920)->Arg(960)->Unit(benchmark::kMicrosecond);

// The conversion alone on the same frames, for comparison with the push.
void BM_PlanarConversionOnly(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = w * 9 / 16;
    const ZEL8::Rectangle roi((1920 - w) / 2, (1080 - h) / 2, w, h);
    auto frame = TestHost::PlanarFrame::FromBgr(Picture(1920, 1080), 1);
    ZEL8::Framework::FrameConverter converter(ZelCv::PixelFormat::RGB);
    for (auto _ : state) {
        benchmark::DoNotOptimize(converter.Convert(frame.get(), roi));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlanarConversionOnly)->Arg(1920)->Arg(960)->Unit(benchmark::kMicrosecond);

#if defined(PIVOT_CUDA_STAND_IN)
// NV12 frame in (emulated) device memory to the stream.
void BM_PushComposite(benchmark::State& state) {
    Bench bench({0, 0, 1920, 1080});
    auto frame = TestHost::CompositeFrame::FromBgr(Picture(1920, 1080), 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.observer->PushFrame(frame.get()));
        state.PauseTiming();
        bench.Stream().Take();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushComposite)->Unit(benchmark::kMicrosecond);
#endif

// A finished frame with `arg` faces handed to the observer and popped.
void BM_ResultToPop(benchmark::State& state) {
    Bench bench({0, 0, 1920, 1080});
    auto frame = TestHost::PlanarFrame::FromBgr(Picture(1920, 1080), 1);
    fakesdk::FrameContent content;
    tsdk::VisualCallbackData faces;
    for (int i = 0; i < state.range(0); ++i) {
        faces.trackInfo.push_back({fsdk::Rect(100 * i, 100, 80, 80), static_cast<tsdk::TrackId>(i), 0.9f, true});
    }
    faces.nTrack = static_cast<uint32_t>(faces.trackInfo.size());
    content.tracks = {faces};
    content.trackEnd = {{tsdk::EDetection_Face, 99, tsdk::TrackEndReason::NotDetected}};
    VAZiridor::FrameResult result;
    for (auto _ : state) {
        state.PauseTiming();
        bench.observer->PushFrame(frame.get());
        auto batch = fsdk::acquire(new fakesdk::FakeBatch());
        for (fakesdk::Pending& p : bench.Stream().Take()) {
            batch->Add(bench.Stream().getId(), std::move(p), content);
        }
        state.ResumeTiming();
        bench.sdk.TrackEngine()->Deliver(batch);
        benchmark::DoNotOptimize(bench.observer->PopFrameTracklets(result));
        state.PauseTiming();
        batch.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResultToPop)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Face search costs: a descriptor built from an encoded image (decode, detect,
// warp, extract) by image size and encoding, and descriptor comparisons.
//
//   bin/SearchBench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "SdkLogger.h"
#include "Searcher.h"

namespace {

VAZiridor::Searcher& TheSearcher() {
    static VAZiridor::Searcher searcher(nullptr, PIVOT_LIB_DIR);
    return searcher;
}

// grace_hopper.jpg scaled so that its longer side is `side` pixels.
std::vector<uint8_t> Encoded(int side, const char* extension) {
    const cv::Mat photo = cv::imread(std::string(PIVOT_ASSETS) + "/media/grace_hopper.jpg");
    if (photo.empty()) throw std::runtime_error("grace_hopper.jpg is missing under PIVOT_ASSETS");
    const double scale = static_cast<double>(side) / std::max(photo.cols, photo.rows);
    cv::Mat scaled;
    cv::resize(photo, scaled, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    std::vector<uint8_t> bytes;
    cv::imencode(extension, scaled, bytes);
    return bytes;
}

void BuildDescriptor(benchmark::State& state, const char* extension) {
    const auto bytes = Encoded(static_cast<int>(state.range(0)), extension);
    auto& searcher = TheSearcher();
    for (auto _ : state) {
        auto result = searcher.GetDescriptor(bytes.data(), static_cast<uint32_t>(bytes.size()));
        if (result.first != ZEL8::ENotError) {
            state.SkipWithError("no face found");
            break;
        }
        benchmark::DoNotOptimize(result.second);
    }
    state.counters["encoded_bytes"] = static_cast<double>(bytes.size());
    state.counters["images_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}

void BuildDescriptorJpeg(benchmark::State& state) { BuildDescriptor(state, ".jpg"); }
void BuildDescriptorPng(benchmark::State& state) { BuildDescriptor(state, ".png"); }
BENCHMARK(BuildDescriptorJpeg)->Arg(320)->Arg(640)->Arg(1280)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildDescriptorPng)->Arg(640)->Arg(1920)->Unit(benchmark::kMillisecond)->UseRealTime();

// Undecodable bytes: the refusal path the host pays for garbage.
void RefuseUndecodable(benchmark::State& state) {
    const std::vector<uint8_t> bytes(4096, 0x42);
    auto& searcher = TheSearcher();
    for (auto _ : state) {
        benchmark::DoNotOptimize(searcher.GetDescriptor(bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
}
BENCHMARK(RefuseUndecodable)->Unit(benchmark::kMicrosecond);

void CompareDescriptors(benchmark::State& state) {
    auto& searcher = TheSearcher();
    const auto image = Encoded(512, ".jpg");
    auto built = searcher.GetDescriptor(image.data(), static_cast<uint32_t>(image.size()));
    if (!built.second) {
        state.SkipWithError("no face found");
        return;
    }
    std::vector<uint8_t> blob(built.second->Size());
    built.second->Write(blob.data());
    const auto size = static_cast<uint32_t>(blob.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(searcher.CompareDescriptors(blob.data(), blob.data(), size, size));
    }
    state.counters["comparisons_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(CompareDescriptors)->Unit(benchmark::kMicrosecond)->ThreadRange(1, 4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

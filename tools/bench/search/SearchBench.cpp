// Face search costs through the module's face-search service, as a host calls
// it: PivotFaceDetector.so opened by path, one engine from CreateFaceSearch,
// host blobs in and out.
//   - BuildDescriptor*: a descriptor from an encoded image (decode, detect,
//     warp, extract) by image size and encoding.
//   - CompareDescriptors: comparisons per second of real descriptor blobs
//     (built from the packaged photos), on one thread and on every core.
//
//   bin/SearchBench [--benchmark_filter=CompareDescriptors]
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "TestHost/Blobs.h"
#include "ZEL8/ZEL8.h"

namespace {

namespace fs = std::filesystem;

const std::string kMedia = std::string(PIVOT_ASSETS) + "/media/";

using CreateFaceSearchFn = ZEL8::TErrorCode(ZEL8::Analytics::IFaceSearch**, const char*, const char*,
                                            ZEL8::MFF::IBlobFrameFactory*);

// The module opened by path and one face-search engine made through its
// export; both live until the process ends.
class Service {
public:
    Service() {
        const std::string module = std::string(PIVOT_LIB_DIR) + "/PivotFaceDetector.so";
        m_handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        auto* create = reinterpret_cast<CreateFaceSearchFn*>(dlsym(m_handle, "CreateFaceSearch"));
        if (create == nullptr) throw std::runtime_error("CreateFaceSearch is not exported");
        if (create(&m_engine, "OspFaceSearch", PIVOT_LIB_DIR, &m_blobs) != ZEL8::ENotError || m_engine == nullptr) {
            throw std::runtime_error("CreateFaceSearch failed");
        }
    }

    ZEL8::Analytics::IFaceSearch& Engine() { return *m_engine; }
    TestHost::BlobFrameFactory& Blobs() { return m_blobs; }

    // The descriptor blob of an encoded image, or null when it shows no face.
    ZEL8::MFF::IBlobBuffer* Build(std::vector<ZEL8::uint8_t> bytes) {
        ZEL8::MFF::IBlobBuffer* out = nullptr;
        const auto code = m_engine->BuildDescriptor(&out, TestHost::EncodedImage::FromBytes(std::move(bytes)).release());
        return code == ZEL8::ENotError ? out : nullptr;
    }

private:
    void* m_handle = nullptr;
    TestHost::BlobFrameFactory m_blobs;
    ZEL8::Analytics::IFaceSearch* m_engine = nullptr;
};

Service& TheService() {
    static Service* service = new Service();  // never destroyed: benchmark threads may outlive main's statics
    return *service;
}

std::vector<ZEL8::uint8_t> Encode(const cv::Mat& image, const char* extension) {
    std::vector<ZEL8::uint8_t> bytes;
    if (!cv::imencode(extension, image, bytes)) throw std::runtime_error("encoding failed");
    return bytes;
}

// grace_hopper.jpg scaled so that its longer side is `side` pixels.
std::vector<ZEL8::uint8_t> Encoded(int side, const char* extension) {
    const cv::Mat photo = cv::imread(kMedia + "grace_hopper.jpg");
    if (photo.empty()) throw std::runtime_error("grace_hopper.jpg is missing under PIVOT_ASSETS");
    const double scale = static_cast<double>(side) / std::max(photo.cols, photo.rows);
    cv::Mat scaled;
    cv::resize(photo, scaled, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    return Encode(scaled, extension);
}

void BuildDescriptor(benchmark::State& state, const char* extension) {
    const auto bytes = Encoded(static_cast<int>(state.range(0)), extension);
    auto& service = TheService();
    for (auto _ : state) {
        if (service.Build(bytes) == nullptr) {
            state.SkipWithError("no face found");
            break;
        }
    }
    state.counters["encoded_bytes"] = static_cast<double>(bytes.size());
    state.counters["images_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BuildDescriptorJpeg(benchmark::State& state) { BuildDescriptor(state, ".jpg"); }
void BuildDescriptorPng(benchmark::State& state) { BuildDescriptor(state, ".png"); }

// Undecodable bytes: the refusal path the host pays for garbage.
void RefuseUndecodable(benchmark::State& state) {
    const std::vector<ZEL8::uint8_t> bytes(4096, 0x42);
    auto& service = TheService();
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.Build(bytes));
    }
}

// Descriptor blobs of every packaged photo in which the service finds a face.
const std::vector<ZEL8::MFF::IBlobBuffer*>& PhotoDescriptors() {
    static const std::vector<ZEL8::MFF::IBlobBuffer*> blobs = [] {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(kMedia)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".jpg" || ext == ".png") files.push_back(entry.path().string());
        }
        std::sort(files.begin(), files.end());
        std::vector<ZEL8::MFF::IBlobBuffer*> built;
        for (const auto& file : files) {
            const cv::Mat photo = cv::imread(file);
            if (photo.empty()) continue;
            if (auto* blob = TheService().Build(Encode(photo, ".png"))) built.push_back(blob);
        }
        if (built.size() < 2) throw std::runtime_error("fewer than two packaged photos with a face");
        return built;
    }();
    return blobs;
}

// Every ordered pair of photo descriptors in turn; each thread starts
// elsewhere in the list.
void CompareDescriptors(benchmark::State& state) {
    const auto& blobs = PhotoDescriptors();
    auto& engine = TheService().Engine();
    const size_t n = blobs.size();
    size_t i = static_cast<size_t>(state.thread_index()) % n;
    size_t j = (i + 1) % n;
    for (auto _ : state) {
        float similarity = 0.f;
        if (engine.CompareDescriptors(&similarity, blobs[i], blobs[j]) != ZEL8::ENotError) {
            state.SkipWithError("comparison failed");
            break;
        }
        benchmark::DoNotOptimize(similarity);
        if (++j == n) {
            j = 0;
            if (++i == n) i = 0;
        }
    }
    state.counters["comparisons_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (state.thread_index() == 0) state.counters["photos"] = static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    benchmark::RegisterBenchmark("BuildDescriptorJpeg", BuildDescriptorJpeg)
        ->Arg(320)->Arg(640)->Arg(1280)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BuildDescriptorPng", BuildDescriptorPng)
        ->Arg(640)->Arg(1920)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("RefuseUndecodable", RefuseUndecodable)->Unit(benchmark::kMicrosecond);
    // One thread, then every core of the machine.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    auto* compare = benchmark::RegisterBenchmark("CompareDescriptors", CompareDescriptors)
                        ->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(1);
    if (cores > 1) compare->Threads(cores);

    try {
        TheService();
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "SearchBench: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}

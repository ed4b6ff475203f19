// Track engine throughput and memory on the generated face clip scaled to
// 1080p, with the adapter's default settings (detector step 3, FaceDetV2,
// minimum face 20 % of the processed height, 640-pixel processed side).
//
//   TrackEngineBench [--benchmark_filter=...]
//
// OneStream1080p: frames per second one stream sustains (frames pushed as
// fast as the stream accepts them) and the CPU it spends per frame.
// OneStream1080pAt25fps: the CPU cores one live stream keeps busy when frames
// arrive at 25 per second.
// EngineMemory/N: resident memory a fresh engine adds, with N streams
// tracking at once; each run is measured in a child process.
// ScaleFrame1080p/0 and /1: a 1080p RGB frame brought to the processed 640
// side by cv::resize (0) and by the engine's own scaling (1), which gives
// the same pixels.

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../src/FaceTracker.h"
#include "../tests/RealFaceEngine.h"
#include "../tests/TrackTestSupport.h"
#include "tsdk/ITrackEngine.h"

namespace {

using namespace tsdk;
using namespace std::chrono_literals;

// This is both the number of frames decoded and the number of frames pushed per stream in each
// throughput run.
constexpr int kFrames = 150;

const std::vector<fsdk::Image>& frames1080p() {
    // The clip is decoded once and lazily. If the clip is missing the vector stays empty, and each
    // benchmark checks for that and skips.
    static const std::vector<fsdk::Image> frames = [] {
        std::vector<fsdk::Image> out;
        cv::VideoCapture clip(std::string(PIVOT_ASSETS) + "/media/faces_clip.avi");
        cv::Mat bgr, big;
        while (static_cast<int>(out.size()) < kFrames && clip.read(bgr)) {
            cv::resize(bgr, big, cv::Size(1920, 1080), 0, 0, cv::INTER_LINEAR);
            fsdk::Image image(1920, 1080, fsdk::Format::R8G8B8);
            // The destination Mat is a header over the image's own buffer, so cvtColor writes the
            // RGB pixels straight into the fsdk::Image.
            cv::cvtColor(big, cv::Mat(1080, 1920, CV_8UC3, image.getData()), cv::COLOR_BGR2RGB);
            out.push_back(image);
        }
        return out;
    }();
    return frames;
}

struct Engines {
    fsdk::IFaceEnginePtr face;
    fsdk::Ref<ITrackEngine> track;
};

Engines createEngines(int threads) {
    Engines e;
    auto face = test::createFaceEngine(test::FaceEngineSetup{FSDK_DATA_DIR, "FaceDetV2", 72, threads});
    // Any failure leaves track null, and callers test only e.track to decide whether to skip.
    if (face.isError())
        return e;
    e.face = face.getValue();
    auto conf = fsdk::createSettingsProvider(FSDK_DATA_DIR "/trackengine.conf");
    if (conf.isError())
        return e;
    fsdk::ISettingsProviderPtr s = conf.getValue();
    // These settings match the adapter defaults described at the top of this file.
    s->setValue("other", "detector-step", 3);
    s->setValue("other", "skip-frames", 18);
    s->setValue("other", "minimal-track-length", 1);
    s->setValue("other", "frames-buffer-size", 20);
    s->setValue("other", "scale-result-size", 640);
    auto track = createTrackEngine(e.face.get(), s);
    if (track.isOk())
        e.track = track.getValue();
    return e;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User plus system CPU time of the whole process, summed over all its threads, in seconds.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// kB of "VmRSS" or "VmHWM".
long statusKb(const char* key) {
    // Lines look like "VmRSS:   1234 kB". The key must include its colon; stol skips the spaces
    // after it and stops at " kB". A missing key gives -1.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key) + 1));
    return -1;
}

// Pushes every frame into each stream (round robin, offering a refused frame
// again) and waits until all results are in.
void runStreams(ITrackEngine& engine, test::RecordingObserver& observer, int streamCount, int frameCount) {
    const auto& frames = frames1080p();
    test::ReleaseLedger ledger;
    std::vector<fsdk::Ref<IStream>> streams;
    for (int s = 0; s < streamCount; ++s)
        streams.push_back(fsdk::acquire(engine.createStream()));
    for (int f = 0; f < frameCount; ++f)
        for (auto& stream : streams)
            while (!stream->pushFrame(frames[f % frames.size()], f, new test::Record(f, ledger)))
                std::this_thread::sleep_for(1ms);
    for (auto& stream : streams)
        observer.waitFrames(stream->getId(), frameCount, std::chrono::seconds(600));
    for (auto& stream : streams)
        stream->stop();
}

void OneStream1080p(benchmark::State& state) {
    if (frames1080p().empty()) {
        state.SkipWithError("faces_clip.avi is missing");
        return;
    }
    Engines e = createEngines(4);
    if (!e.track) {
        state.SkipWithError("no engine (models or settings missing)");
        return;
    }
    test::RecordingObserver observer;
    e.track->setTrackingResultObserver(&observer);
    double cpu = 0;
    int64_t frames = 0;
    // Each iteration creates and stops a fresh stream inside runStreams, so stream setup is part
    // of the measured time.
    for (auto _ : state) {
        const double before = cpuSeconds();
        runStreams(*e.track, observer, 1, kFrames);
        cpu += cpuSeconds() - before;
        frames += kFrames;
    }
    e.track->stop();
    // kIsRate divides the frame count by the elapsed time, which is wall time because of
    // UseRealTime.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / static_cast<double>(frames);
    // CPU seconds per frame times 25. Example: 40 ms of CPU per frame gives 1.0 core.
    state.counters["cores_at_25fps"] = 25.0 * cpu / static_cast<double>(frames);
}
BENCHMARK(OneStream1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void OneStream1080pAt25fps(benchmark::State& state) {
    const auto& frames = frames1080p();
    if (frames.empty()) {
        state.SkipWithError("faces_clip.avi is missing");
        return;
    }
    Engines e = createEngines(4);
    if (!e.track) {
        state.SkipWithError("no engine (models or settings missing)");
        return;
    }
    test::RecordingObserver observer;
    e.track->setTrackingResultObserver(&observer);
    double cpu = 0, wall = 0;
    int64_t refused = 0;
    for (auto _ : state) {
        test::ReleaseLedger ledger;
        fsdk::Ref<IStream> stream = fsdk::acquire(e.track->createStream());
        const double before = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f) {
            // Each frame is scheduled from the start time, not from the previous push, so delays
            // do not accumulate. Frame f goes out at f × 40 ms.
            std::this_thread::sleep_until(start + f * 40ms);
            // A refused frame is counted and dropped, not retried as it would be for a live
            // camera.
            if (!stream->pushFrame(frames[f], f, new test::Record(f, ledger)))
                ++refused;
        }
        // Only accepted frames produce results. refused accumulates across iterations, which holds
        // here because there is a single iteration.
        observer.waitFrames(stream->getId(), kFrames - refused, std::chrono::seconds(600));
        cpu += cpuSeconds() - before;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stream->stop();
    }
    e.track->stop();
    // CPU time over wall time gives the average busy cores. Example: 3 s of CPU over 6 s is 0.5
    // cores.
    state.counters["cores"] = cpu / wall;
    state.counters["refused"] = static_cast<double>(refused);
}
BENCHMARK(OneStream1080pAt25fps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void EngineMemory(benchmark::State& state) {
    const int streams = static_cast<int>(state.range(0));
    if (frames1080p().empty()) {
        state.SkipWithError("faces_clip.avi is missing");
        return;
    }
    long result[3] = {-1, -1, -1};
    for (auto _ : state) {
        int pipeFd[2];
        if (pipe(pipeFd) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        // Each measurement runs in a forked child, so memory left by earlier engines or benchmarks
        // in this process is not counted.
        const pid_t child = fork();
        if (child == 0) {
            close(pipeFd[0]);
            long out[3] = {-1, -1, -1};
            const long base = statusKb("VmRSS:");
            {
                Engines e = createEngines(4);
                if (e.track) {
                    // out[0] is the engine alone, out[1] is after streamCount streams of 75 frames
                    // each, and out[2] is the peak resident set; all are relative to the child's
                    // starting RSS.
                    out[0] = statusKb("VmRSS:") - base;
                    test::RecordingObserver observer;
                    e.track->setTrackingResultObserver(&observer);
                    runStreams(*e.track, observer, streams, 75);
                    out[1] = statusKb("VmRSS:") - base;
                    out[2] = statusKb("VmHWM:") - base;
                    e.track->stop();
                }
            }
            (void)!write(pipeFd[1], out, sizeof out);
            // _exit ends the child without running exit handlers or static destructors.
            _exit(0);
        }
        close(pipeFd[1]);
        (void)!read(pipeFd[0], result, sizeof result);
        close(pipeFd[0]);
        waitpid(child, nullptr, 0);
    }
    if (result[0] < 0) {
        state.SkipWithError("no engine (models or settings missing)");
        return;
    }
    // /proc reports kB, and dividing by 1024 gives MB.
    state.counters["engine_MB"] = result[0] / 1024.0;
    state.counters["after_streams_MB"] = result[1] / 1024.0;
    state.counters["peak_MB"] = result[2] / 1024.0;
}
BENCHMARK(EngineMemory)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

void ScaleFrame1080p(benchmark::State& state) {
    cv::Mat frame(1080, 1920, CV_8UC3);
    // The frame is filled with random noise, since only the scaling cost is measured, not the
    // content.
    cv::randu(frame, 0, 256);
    cv::Mat small;
    for (auto _ : state) {
        // Argument 0 times cv::resize and argument 1 times the engine's scaleFrame; 640x360 keeps
        // the 16:9 shape of 1920x1080.
        if (state.range(0) == 0)
            cv::resize(frame, small, cv::Size(640, 360), 0, 0, cv::INTER_LINEAR);
        else
            tsdk::detail::scaleFrame(frame, cv::Size(640, 360), small);
        // Keeps the compiler from discarding the scaled result as unused.
        benchmark::DoNotOptimize(small.data);
    }
}
BENCHMARK(ScaleFrame1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

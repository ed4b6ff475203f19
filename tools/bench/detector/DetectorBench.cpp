// DetectorBench: frames per second of "PivotFaceDetector" over the real
// adapter, fed the way a host feeds it.
//
//   DetectorBench [--streams N] [--frames M] [--width W --height H] [--paced]
//                 [--nv12] [--module PATH] [--input CLIP]
//
// Each stream is its own detector on its own thread, sending the clip's
// frames scaled to W x H (default 1920 x 1080) as planar YUV 4:2:0 (or NV12).
// Frames are converted to host buffers before the clock starts. --paced sends
// 25 frames per second per stream, as cameras do, and shows whether the
// streams keep up; otherwise each stream sends as fast as Receive returns.
// Reported per stream and in all: frames sent, frame results delivered
// (target lists), pushes the adapter refused, time in Receive and rates.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "ModuleLibrary.h"
#include "TestHost/TestHost.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int streams = 1;
    int frames = 250;
    int width = 1920;
    int height = 1080;
    bool paced = false;
    bool nv12 = false;
    std::string module = std::string(PIVOT_LIB_DIR) + "/PivotFaceDetector.so";
    std::string input = std::string(PIVOT_ASSETS) + "/media/faces_clip.avi";
};

struct StreamResult {
    int sent = 0;
    std::size_t results = 0;
    std::size_t refused = 0;
    double receiveSeconds = 0;
    double wallSeconds = 0;
};

std::vector<cv::Mat> LoadFrames(const Options& options) {
    cv::VideoCapture video(options.input);
    if (!video.isOpened()) throw std::runtime_error("cannot read " + options.input);
    std::vector<cv::Mat> frames;
    cv::Mat frame;
    while (static_cast<int>(frames.size()) < options.frames && video.read(frame)) {
        cv::Mat scaled;
        cv::resize(frame, scaled, cv::Size(options.width, options.height));
        frames.push_back(scaled);
    }
    if (frames.empty()) throw std::runtime_error("no frames in " + options.input);
    return frames;
}

StreamResult RunStream(ZEL8::Analytics::IModule* module, const std::vector<cv::Mat>& pictures,
                       const Options& options, std::atomic<int>& ready) {
    TestHost::Host host;
    host.logger.SetLevel(ZEL8::LOG_ERROR);
    ZEL8::Analytics::IDetector* detector = module->CreateDetector("PivotFaceDetector", &host.events);
    if (detector == nullptr) throw std::runtime_error("no detector");
    auto* receiver = TestHost::ViewAs<ZEL8::Analytics::IMediaReceiver>(detector);
    TestHost::ViewAs<ZEL8::Analytics::IVisualSyncAdjuster>(detector)->SetValue("mode", "CPU");

    // Host buffers made before the clock starts: the host decodes, not us.
    const ZEL8::timestamp_t start = 1'700'000'000'000ull;
    std::vector<std::unique_ptr<ZEL8::MFF::IMultimediaBuffer, void (*)(ZEL8::MFF::IMultimediaBuffer*)>> buffers;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const ZEL8::timestamp_t ts = start + i * 40;
        ZEL8::MFF::IMultimediaBuffer* buffer =
            options.nv12 ? static_cast<ZEL8::MFF::IMultimediaBuffer*>(TestHost::CompositeFrame::FromBgr(pictures[i], ts).release())
                         : TestHost::PlanarFrame::FromBgr(pictures[i], ts).release();
        buffers.emplace_back(buffer, [](ZEL8::MFF::IMultimediaBuffer* b) { b->Destroy(); });
    }
    ++ready;
    while (ready.load() < options.streams) std::this_thread::yield();

    StreamResult result;
    const auto began = Clock::now();
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (options.paced) std::this_thread::sleep_until(began + std::chrono::milliseconds(40 * i));
        const auto before = Clock::now();
        receiver->Receive(buffers[i].release());
        result.receiveSeconds += std::chrono::duration<double>(Clock::now() - before).count();
        ++result.sent;
    }
    detector->Destroy();
    result.wallSeconds = std::chrono::duration<double>(Clock::now() - began).count();
    // Lists of frame results; the first reconfiguration and the final one carry none.
    const std::size_t lists = host.events.Committed("TargetList").size();
    result.results = lists >= 2 ? lists - 2 : 0;
    result.refused = host.logger.Find("failed pushing the frame to stream").size();
    return result;
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--streams" && (v = next())) o.streams = std::max(1, std::atoi(v));
        else if (a == "--frames" && (v = next())) o.frames = std::max(1, std::atoi(v));
        else if (a == "--width" && (v = next())) o.width = std::max(16, std::atoi(v));
        else if (a == "--height" && (v = next())) o.height = std::max(16, std::atoi(v));
        else if (a == "--module" && (v = next())) o.module = v;
        else if (a == "--input" && (v = next())) o.input = v;
        else if (a == "--paced") o.paced = true;
        else if (a == "--nv12") o.nv12 = true;
        else return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::cerr << "usage: DetectorBench [--streams N] [--frames M] [--width W --height H] [--paced] [--nv12]"
                     " [--module PATH] [--input CLIP]\n";
        return 2;
    }
    try {
        const std::vector<cv::Mat> pictures = LoadFrames(options);
        TestHost::Host host;
        host.logger.SetLevel(ZEL8::LOG_ERROR);
        ModuleLibrary library(options.module);
        if (library.Initialize(&host.services, std::string(options.module).substr(0, options.module.rfind('/')).c_str()) !=
            ZEL8::ENotError) {
            throw std::runtime_error("InitializeModule failed");
        }
        std::vector<StreamResult> results(options.streams);
        std::vector<std::thread> threads;
        std::atomic<int> ready{0};
        for (int s = 0; s < options.streams; ++s) {
            threads.emplace_back([&, s] { results[s] = RunStream(library.Module(), pictures, options, ready); });
        }
        for (auto& t : threads) t.join();

        std::cout << options.streams << " stream(s) of " << pictures.size() << " frames, " << options.width << "x"
                  << options.height << (options.nv12 ? " NV12" : " I420") << (options.paced ? ", paced at 25 fps" : "")
                  << "\n";
        std::cout << "stream  sent  results  refused  receive-ms/frame  results/s\n";
        StreamResult all;
        double wall = 0;
        for (int s = 0; s < options.streams; ++s) {
            const StreamResult& r = results[s];
            std::cout << std::setw(6) << s << std::setw(6) << r.sent << std::setw(9) << r.results << std::setw(9)
                      << r.refused << std::setw(18) << std::fixed << std::setprecision(2)
                      << 1000.0 * r.receiveSeconds / r.sent << std::setw(11) << r.results / r.wallSeconds << "\n";
            all.sent += r.sent;
            all.results += r.results;
            all.refused += r.refused;
            wall = std::max(wall, r.wallSeconds);
        }
        std::cout << "all: " << all.results << " frame results in " << std::setprecision(2) << wall << " s = "
                  << all.results / wall << " results/s (" << all.results / wall / options.streams
                  << " per stream; real time is 25)\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "DetectorBench: " << e.what() << "\n";
        return 1;
    }
}

// DetectorBench: frames per second of "PivotFaceDetector" over the real
// adapter, fed the way a host feeds it.
//
//   DetectorBench [--streams N] [--frames M] [--seconds S] [--width W --height H]
//                 [--paced] [--stagger] [--nv12] [--all-features] [--timeline] [--pause S] [--module PATH]
//                 [--input CLIP]
//
// Each stream is its own detector on its own thread, sending the clip's
// frames scaled to W x H (default 1920 x 1080) as planar YUV 4:2:0 (or NV12).
// The clip's frames (at most M, default 250) are converted to host buffers
// once, before the clock starts, and shared by the streams; each send copies
// one into a fresh buffer, as a decoder hands over a new frame. --paced sends
// 25 frames per second per stream, as cameras do, and shows whether the
// streams keep up; otherwise each stream sends as fast as Receive returns.
// --seconds S sends 25 * S frames per stream, paced, running the clip
// forwards and backwards so faces move on without jumps. --all-features turns
// on "DetectFaceAttributes", "SendFaceImage", "DetectMedicalMask",
// "recognitionEnable" and sets "PreferredTimeout" 1. By default every stream
// sends the same frame at the same moment, the worst case for the engines'
// shared nets; --stagger starts stream s of N s/N of the clip's round trip
// further on and s/N of a frame time later, as independent cameras would.
//
// Reported per stream: frames sent, frame results delivered (target lists),
// time in Receive and rates. Then one summary (refused: pushes the adapter
// refused, all streams together):
//   kept-up      streams whose every frame gave a target list with no push refused
//   faces/result targets per target list: the faces the detector follows in
//                a frame, fewer than the clip shows when some go unseen
//   cores/stream process CPU time over wall time while the streams send,
//                divided by the streams (the bench's own frame copies excluded)
//   receive ms   p50 / p95 / p99 of Receive over all streams, and the share
//                of calls longer than one frame time (40 ms); the first frame
//                of each stream (it creates the detector's engines) is sent
//                before the clock starts and is left out
//   CPU ms/result process CPU time (until the detectors are destroyed) per
//                frame result: the cost of a frame, even on a loaded machine
//   MB/stream    resident memory growth (peak while sending, over the level
//                before the first detector) divided by the streams, and
//                "settled": the growth half a second after the last frame,
//                the detectors still open; paced, no frame waits any more by
//                then (a lagging stream's full queue counts in the peak
//                only), while unpaced streams still hold their full queues
//                (--pause shows them)
// The default input is the sample clip with two faces (mask_clip.avi), of
// which the detector follows one: the other is below the default
// "MinFaceSize". crowd_clip.avi has four faces it follows.
// --timeline also prints, for each second of sending, the pushes refused so
// far, the resident memory and the cores the process used in that second
// (the bench's copies included): whether streams fell behind at the start
// only or all along.
// --pause S shows when results come out for a camera that stops: results are
// drained only inside Receive. S seconds after the last stream's last frame,
// the detectors still open, it prints the frame results waiting over all
// streams (frames sent minus frame results delivered minus pushes refused),
// the resident growth over the base, and per waiting result the growth over
// the level before the burst (the detectors created, their first frames
// sent). Then each stream sends one more frame; it prints the results that
// frame let out, those still waiting and the growth right after, then the
// growth once a second for S seconds (idle frame buffers go back to the
// system about 2 s after use). The extra frames count in "sent" above.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "ModuleLibrary.h"
#include "TestHost/TestHost.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameSeconds = 0.040;

struct Options {
    int streams = 1;
    int frames = 250;
    double seconds = 0;
    int width = 1920;
    int height = 1080;
    bool paced = false;
    bool stagger = false;
    bool nv12 = false;
    bool allFeatures = false;
    bool timeline = false;
    double pause = 0;
    std::string module = std::string(PIVOT_LIB_DIR) + "/PivotFaceDetector.so";
    std::string input = std::string(PIVOT_ASSETS) + "/media/mask_clip.avi";
};

struct StreamResult {
    int sent = 0;
    std::size_t results = 0;
    std::size_t faces = 0;  // targets over all target lists
    double receiveSeconds = 0;
    double wallSeconds = 0;
    double copyCpuSeconds = 0;  // the bench's own frame copies
    std::vector<double> receiveMs;
};

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The clip's frames as host buffers, made once and only copied from.
class Pictures {
public:
    explicit Pictures(const Options& options) : m_nv12(options.nv12) {
        cv::VideoCapture video(options.input);
        if (!video.isOpened()) throw std::runtime_error("cannot read " + options.input);
        cv::Mat frame;
        while (static_cast<int>(m_planar.size() + m_composite.size()) < options.frames && video.read(frame)) {
            cv::Mat scaled;
            cv::resize(frame, scaled, cv::Size(options.width, options.height));
            if (m_nv12) {
                m_composite.push_back(TestHost::CompositeFrame::FromBgr(scaled, 0));
            } else {
                m_planar.push_back(TestHost::PlanarFrame::FromBgr(scaled, 0));
            }
        }
        if (size() == 0) throw std::runtime_error("no frames in " + options.input);
    }

    std::size_t size() const { return m_nv12 ? m_composite.size() : m_planar.size(); }

    // Frames in one round trip over the clip.
    std::size_t period() const { return size() > 1 ? 2 * (size() - 1) : 1; }

    // The i-th frame sent: the clip forwards, then backwards, and so on.
    ZEL8::MFF::IMultimediaBuffer* Make(std::size_t i, ZEL8::timestamp_t ts) const {
        const std::size_t n = size();
        const std::size_t period = this->period();
        const std::size_t k = i % period;
        const std::size_t at = k < n ? k : period - k;
        if (m_nv12) {
            const TestHost::CompositeFrame& p = *m_composite[at];
            auto copy = std::make_unique<TestHost::CompositeFrame>(p.GetWidth(), p.GetHeight(), ts, p.GetStride());
            std::memcpy(copy->GetBuffer(), p.GetBuffer(), p.GetBufferSize());
            return copy.release();
        }
        TestHost::PlanarFrame& p = *m_planar[at];
        TestHost::PlanarLayout layout;
        return TestHost::PlanarFrame::FromPlanes(p.GetWidth(), p.GetHeight(), ts, layout, p.PlaneY(), p.GetStrideY(),
                                                 p.PlaneU(), p.GetStrideU(), p.PlaneV(), p.GetStrideV())
            .release();
    }

private:
    const bool m_nv12;
    std::vector<std::unique_ptr<TestHost::PlanarFrame>> m_planar;
    std::vector<std::unique_ptr<TestHost::CompositeFrame>> m_composite;
};

struct Run {
    std::atomic<int> ready{0};
    std::atomic<int> finished{0};
    std::atomic<bool> go{false};
    std::atomic<bool> release{false};
    // --pause: target lists committed over all streams, and the extra frame.
    std::atomic<std::size_t> lists{0};
    std::atomic<bool> resume{false};
    std::atomic<int> resumed{0};
};

StreamResult RunStream(ZEL8::Analytics::IModule* module, const Pictures& pictures, int count, const Options& options,
                       int index, Run& run) {
    TestHost::Host host;
    host.logger.SetLevel(ZEL8::LOG_ERROR);
    // Only with --pause: the factory copies each committed record for a listener.
    if (options.pause > 0) {
        host.events.SetCommitListener([&run](const TestHost::EventRecord& event) {
            if (event.name == "TargetList") ++run.lists;
        });
    }
    ZEL8::Analytics::IDetector* detector = module->CreateDetector("PivotFaceDetector", &host.events);
    if (detector == nullptr) throw std::runtime_error("no detector");
    auto* receiver = TestHost::ViewAs<ZEL8::Analytics::IMediaReceiver>(detector);
    auto* adjuster = TestHost::ViewAs<ZEL8::Analytics::IVisualSyncAdjuster>(detector);
    adjuster->SetValue("mode", "CPU");
    if (options.allFeatures) {
        for (const char* name : {"DetectFaceAttributes", "SendFaceImage", "DetectMedicalMask", "recognitionEnable"}) {
            adjuster->SetValue(name, ZEL8::bool_t(true));
        }
        adjuster->SetValue("PreferredTimeout", ZEL8::int32_t(1));
    }

    StreamResult result;
    result.receiveMs.reserve(count);
    // The first frame configures the detector and creates (or shares) the
    // engines: sent before the clock starts, counted in sent and results only.
    const ZEL8::timestamp_t start = 1'700'000'000'000ull;
    const std::size_t first = options.stagger ? pictures.period() * index / options.streams : 0;
    const auto phase = std::chrono::microseconds(options.stagger ? 40'000 * index / options.streams : 0);
    receiver->Receive(pictures.Make(first, start));
    ++result.sent;
    ++run.ready;
    while (!run.go.load()) std::this_thread::yield();

    const auto began = Clock::now();
    const auto due = began + phase;  // the first frame's moment; the wall clock runs from began
    for (int i = 1; i < count; ++i) {
        if (options.paced) std::this_thread::sleep_until(due + std::chrono::milliseconds(40 * (i - 1)));
        const double copyStart = ThreadCpuSeconds();
        ZEL8::MFF::IMultimediaBuffer* buffer = pictures.Make(first + i, start + static_cast<ZEL8::timestamp_t>(i) * 40);
        result.copyCpuSeconds += ThreadCpuSeconds() - copyStart;
        const auto before = Clock::now();
        receiver->Receive(buffer);
        const double seconds = std::chrono::duration<double>(Clock::now() - before).count();
        result.receiveSeconds += seconds;
        result.receiveMs.push_back(1000.0 * seconds);
        ++result.sent;
    }
    result.wallSeconds = std::chrono::duration<double>(Clock::now() - began).count();
    ++run.finished;
    if (options.pause > 0) {
        while (!run.resume.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The camera is back after its pause: the clock has moved on.
        const auto ts = start + static_cast<ZEL8::timestamp_t>(count) * 40 +
                        static_cast<ZEL8::timestamp_t>(options.pause * 1000);
        receiver->Receive(pictures.Make(first + count, ts));
        ++result.sent;
        ++run.resumed;
    }
    // Frames still being tracked get their time, as with a host that goes on.
    while (!run.release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    detector->Destroy();
    // Lists of frame results; the first reconfiguration and the final one carry none.
    const std::vector<TestHost::EventRecord> lists = host.events.Committed("TargetList");
    result.results = lists.size() >= 2 ? lists.size() - 2 : 0;
    for (const TestHost::EventRecord& list : lists) {
        if (const TestHost::TargetList* targets = list.TargetListValue()) result.faces += targets->Size();
    }
    return result;
}

// --pause: what a camera that stops leaves waiting, and what its next frame lets out.
void Pause(const Options& options, int count, Run& run, const TestHost::Host& host, double baseMb, double readyMb,
           Clock::time_point sentAt) {
    const auto pause = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.pause));
    std::this_thread::sleep_until(sentAt + pause);
    // Each stream's first list comes from the reconfiguration on its first
    // frame and carries no frame result; the final one comes only at Destroy.
    auto delivered = [&] { return static_cast<long>(run.lists.load()) - options.streams; };
    auto refused = [&] { return static_cast<long>(host.logger.Find("failed pushing the frame to stream").size()); };
    auto growth = [&] {
        const double mb = ResidentMb();
        std::ostringstream out;
        out << std::fixed << std::setprecision(0) << "resident +" << mb - baseMb << " MB over the base ("
            << std::showpos << mb - readyMb << std::noshowpos << " over before the burst)";
        return out.str();
    };
    const long sent = static_cast<long>(options.streams) * count;
    const long before = delivered();
    const long refusedBefore = refused();
    const long waiting = sent - before - refusedBefore;
    // Against the level before the burst: the engines' nets are no result's.
    const double heldMb = ResidentMb() - readyMb;
    std::cout << "pause " << std::fixed << std::setprecision(1) << options.pause << " s: " << waiting
              << " frame results waiting (sent " << sent << ", delivered " << before << ", refused " << refusedBefore
              << "), " << growth() << ", " << std::setprecision(1) << heldMb / std::max(1L, waiting)
              << " MB per waiting result over before the burst" << std::endl;

    run.resume = true;
    while (run.resumed.load() < options.streams) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto resumedAt = Clock::now();
    const long after = delivered();
    std::cout << "one more frame per stream: " << after - before << " frame results delivered, "
              << sent + options.streams - after - refused() << " waiting, " << growth() << std::endl;
    const int seconds = static_cast<int>(std::ceil(options.pause));
    for (int second = 1; second <= seconds; ++second) {
        std::this_thread::sleep_until(resumedAt + std::chrono::seconds(second));
        std::cout << "second " << second << " after: " << growth() << std::endl;
    }
}

double Percentile(std::vector<double>& values, double p) {
    if (values.empty()) return 0;
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + at, values.end());
    return values[at];
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--streams" && (v = next())) o.streams = std::max(1, std::atoi(v));
        else if (a == "--frames" && (v = next())) o.frames = std::max(1, std::atoi(v));
        else if (a == "--seconds" && (v = next())) o.seconds = std::max(0.04, std::atof(v));
        else if (a == "--width" && (v = next())) o.width = std::max(16, std::atoi(v));
        else if (a == "--height" && (v = next())) o.height = std::max(16, std::atoi(v));
        else if (a == "--module" && (v = next())) o.module = v;
        else if (a == "--input" && (v = next())) o.input = v;
        else if (a == "--paced") o.paced = true;
        else if (a == "--stagger") o.stagger = true;
        else if (a == "--nv12") o.nv12 = true;
        else if (a == "--all-features") o.allFeatures = true;
        else if (a == "--timeline") o.timeline = true;
        else if (a == "--pause" && (v = next())) o.pause = std::max(0.1, std::atof(v));
        else return false;
    }
    if (o.seconds > 0) o.paced = true;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::cerr << "usage: DetectorBench [--streams N] [--frames M] [--seconds S] [--width W --height H] [--paced]"
                     " [--stagger] [--nv12] [--all-features] [--timeline] [--pause S] [--module PATH]"
                     " [--input CLIP]\n";
        return 2;
    }
    try {
        const Pictures pictures(options);
        const int count = options.seconds > 0 ? static_cast<int>(options.seconds / kFrameSeconds + 0.5)
                                              : static_cast<int>(pictures.size());
        TestHost::Host host;
        host.logger.SetLevel(ZEL8::LOG_ERROR);
        ModuleLibrary library(options.module);
        if (library.Initialize(&host.services, std::string(options.module).substr(0, options.module.rfind('/')).c_str()) !=
            ZEL8::ENotError) {
            throw std::runtime_error("InitializeModule failed");
        }
        const double baseMb = ResidentMb();
        std::vector<StreamResult> results(options.streams);
        std::vector<std::thread> threads;
        Run run;
        for (int s = 0; s < options.streams; ++s) {
            threads.emplace_back([&, s] { results[s] = RunStream(library.Module(), pictures, count, options, s, run); });
        }
        while (run.ready.load() < options.streams) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double readyMb = ResidentMb();

        // Resident memory sampled while the streams send; the peak counts.
        std::atomic<bool> sampling{true};
        double peakMb = ResidentMb();
        std::thread sampler([&] {
            const auto began = Clock::now();
            auto reported = began;
            double cpuBefore = ProcessCpuSeconds();
            int second = 0;
            while (sampling.load()) {
                peakMb = std::max(peakMb, ResidentMb());
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const auto now = Clock::now();
                if (options.timeline && run.finished.load() < options.streams &&
                    now - began >= std::chrono::seconds(second + 1)) {
                    ++second;
                    const double cpuNow = ProcessCpuSeconds();
                    const double wallSeconds = std::chrono::duration<double>(now - reported).count();
                    std::cout << "second " << second << ": refused "
                              << host.logger.Find("failed pushing the frame to stream").size() << ", resident "
                              << static_cast<int>(ResidentMb()) << " MB, cores " << std::fixed
                              << std::setprecision(1) << (cpuNow - cpuBefore) / wallSeconds << std::endl;
                    cpuBefore = cpuNow;
                    reported = now;
                }
            }
        });
        const double cpuStart = ProcessCpuSeconds();
        const auto wallStart = Clock::now();
        run.go = true;
        std::cerr << "DetectorBench: sending\n";  // a profiler may attach from here
        while (run.finished.load() < options.streams) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double cpu = ProcessCpuSeconds() - cpuStart;
        const double wallAll = std::chrono::duration<double>(Clock::now() - wallStart).count();
        const auto sentAt = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        sampling = false;
        sampler.join();
        const double settledMb = ResidentMb();
        if (options.pause > 0) Pause(options, count, run, host, baseMb, readyMb, sentAt);
        run.release = true;
        for (auto& t : threads) t.join();
        const double cpuWithTail = ProcessCpuSeconds() - cpuStart;
        // The detectors log through the module's host, which all streams share.
        const std::size_t refused = host.logger.Find("failed pushing the frame to stream").size();

        std::cout << options.streams << " stream(s) of " << count << " frames, " << options.width << "x"
                  << options.height << (options.nv12 ? " NV12" : " I420") << (options.paced ? ", paced at 25 fps" : "")
                  << (options.stagger ? ", staggered" : "")
                  << (options.allFeatures ? ", all features" : "") << "\n";
        std::cout << "stream  sent  results  receive-ms/frame  results/s\n";
        StreamResult all;
        double wall = 0;
        int keptUp = 0;
        std::vector<double> receiveMs;
        for (int s = 0; s < options.streams; ++s) {
            const StreamResult& r = results[s];
            std::cout << std::setw(6) << s << std::setw(6) << r.sent << std::setw(9) << r.results << std::setw(9)
                      << std::setw(18) << std::fixed << std::setprecision(2)
                      << 1000.0 * r.receiveSeconds / r.sent << std::setw(11) << r.results / r.wallSeconds << "\n";
            all.sent += r.sent;
            all.results += r.results;
            all.faces += r.faces;
            all.copyCpuSeconds += r.copyCpuSeconds;
            wall = std::max(wall, r.wallSeconds);
            // A refused push leaves its frame without a target list.
            if (r.results >= static_cast<std::size_t>(r.sent)) ++keptUp;
            receiveMs.insert(receiveMs.end(), r.receiveMs.begin(), r.receiveMs.end());
        }
        std::cout << "all: " << all.results << " frame results in " << std::setprecision(2) << wall << " s = "
                  << all.results / wall << " results/s (" << all.results / wall / options.streams
                  << " per stream; real time is 25)\n";
        const std::size_t late =
            std::count_if(receiveMs.begin(), receiveMs.end(), [](double ms) { return ms > 1000.0 * kFrameSeconds; });
        const double p50 = Percentile(receiveMs, 0.50);
        const double p95 = Percentile(receiveMs, 0.95);
        const double p99 = Percentile(receiveMs, 0.99);
        const double coresPerStream = (cpu - all.copyCpuSeconds) / wallAll / options.streams;
        std::cout << std::setprecision(2) << "summary: streams " << options.streams << ", kept-up " << keptUp << "/"
                  << options.streams << ", results " << all.results << "/" << all.sent << ", faces/result "
                  << static_cast<double>(all.faces) / std::max<std::size_t>(1, all.results) << ", refused " << refused
                  << ", cores/stream " << std::setprecision(3) << coresPerStream << " (all " << std::setprecision(2)
                  << cpu / wallAll << " cores incl. the bench's copies)"
                  << ", receive ms p50 " << p50 << " p95 " << p95 << " p99 " << p99 << ", >40ms "
                  << std::setprecision(1) << 100.0 * late / std::max<std::size_t>(1, receiveMs.size()) << "%"
                  << ", MB/stream " << std::setprecision(0) << (peakMb - baseMb) / options.streams << " (peak growth "
                  << peakMb - baseMb << " MB, settled " << (settledMb - baseMb) / options.streams << ")"
                  << ", CPU ms/result " << std::setprecision(1)
                  << 1000.0 * (cpuWithTail - all.copyCpuSeconds) / std::max<std::size_t>(1, all.results) << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "DetectorBench: " << e.what() << "\n";
        return 1;
    }
}

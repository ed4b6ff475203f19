// DemoRunner: plays the host for PivotFaceDetector.so. It opens the module
// from its install folder as a host does, initialises it with the test host's
// services, creates the face detector (and the mask-rule detector, fed with
// every target list), sets the detector's settings, sends every frame of a
// video file or a folder of pictures, and writes what the host received.
//
//   DemoRunner [options] INPUT
//   DemoRunner search ...   face search through the module (SearchMode.cpp)
//     INPUT                 video file or folder of pictures
//     --install-path DIR    the plug-in's install folder (default: the installed
//                           PivotFaceDetector beside the runner, else the build's lib/)
//     --module PATH         the module file (default: DIR/PivotFaceDetector.so)
//     --output DIR          where events.jsonl, faces/, descriptors/ and
//                           summary.json go (default: demo-output)
//     --nv12                send NV12 composite buffers instead of planar YUV 4:2:0
//     --fps N               frame rate of a picture folder (default 25)
//     --max-frames N        stop after N frames
//     --no-evasion          do not run the mask-rule detector
//     --verbose             echo the plug-in's log
//     --<setting> VALUE     any face detector setting by its key, e.g.
//                           --mode GPU0 --DetectionThreshold 70
//                           --SendFaceImage true --RegionOfInterest 0,0,1,1
// Exit codes: 0 done, 1 input, library or plug-in failure, 2 bad options.

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "EventWriter.h"
#include "FrameSource.h"
#include "ModuleLibrary.h"
#include "SearchMode.h"
#include "TestHost/TestHost.h"

namespace fs = std::filesystem;

namespace {

enum class SettingType { Text, Int, Bool, Region };

const std::map<std::string, SettingType> kSettings = {
    {"mode", SettingType::Text},
    {"DetectorAlg", SettingType::Text},
    {"DetectorScaling", SettingType::Text},
    {"NumThreads", SettingType::Int},
    {"DetectorStep", SettingType::Int},
    {"DetectionsSkipped", SettingType::Int},
    {"MinimalTrackLength", SettingType::Int},
    {"PreferredTimeout", SettingType::Int},
    {"DetectionThreshold", SettingType::Int},
    {"ImageQualityThreshold", SettingType::Int},
    {"MinFaceSize", SettingType::Int},
    {"FaceRotationPitch", SettingType::Int},
    {"FaceRotationRoll", SettingType::Int},
    {"FaceRotationYawFrom", SettingType::Int},
    {"FaceRotationYawTo", SettingType::Int},
    {"FaceRotationDetection", SettingType::Bool},
    {"DetectMedicalMask", SettingType::Bool},
    {"DetectFaceAttributes", SettingType::Bool},
    {"SendFaceImage", SettingType::Bool},
    {"recognitionEnable", SettingType::Bool},
    {"RegionOfInterest", SettingType::Region},
};

struct Options {
    fs::path input;
    fs::path installPath;
    fs::path module;
    fs::path output = "demo-output";
    bool nv12 = false;
    double fps = 25.0;
    int64_t maxFrames = 0;
    bool evasion = true;
    bool verbose = false;
    bool realtime = false;  // send each frame at its own time, like a live camera
    // The demo binds the adapter and asks for everything the host can show.
    std::map<std::string, std::string> settings = {
        {"mode", "CPU"}, {"SendFaceImage", "true"}, {"DetectFaceAttributes", "true"}, {"DetectMedicalMask", "true"}};
};

// Resolves the /proc/self/exe link to the runner's own binary and returns its folder; if the link
// cannot be read, the current working folder stands in, so the default install paths are then
// taken relative to it.
fs::path RunnerFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}

void Usage(const char* self) {
    std::cerr << "usage: " << self
              << " [--install-path DIR] [--module PATH] [--output DIR] [--nv12] [--fps N] [--max-frames N]"
                 " [--realtime] [--no-evasion] [--verbose] [--<setting> VALUE]... INPUT\n";
}

// The whole text must be consumed: "70" gives 70 and true, while "7,5" stops at the comma and ""
// is rejected, so trailing junk never passes as a number.
bool ParseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == '\0';
}

// Walks argv once; each option that takes a value reads it through the value lambda, which
// advances i past it. If the value is missing, or a number fails its check, that branch is not
// taken and the argument falls through to the later branches, ending in the error branch.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only consumes the next argument when one exists; "--output" as the last argument leaves
        // i unchanged and fails.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        double number = 0;
        if (arg == "--install-path" && value(text)) {
            options.installPath = text;
        } else if (arg == "--module" && value(text)) {
            options.module = text;
        } else if (arg == "--output" && value(text)) {
            options.output = text;
        } else if (arg == "--nv12") {
            options.nv12 = true;
        } else if (arg == "--fps" && value(text) && ParseNumber(text, number) && number > 0) {
            options.fps = number;
        } else if (arg == "--max-frames" && value(text) && ParseNumber(text, number) && number >= 0) {
            options.maxFrames = static_cast<int64_t>(number);
        } else if (arg == "--realtime") {
            options.realtime = true;
        } else if (arg == "--no-evasion") {
            options.evasion = false;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg.rfind("--", 0) == 0 && kSettings.count(arg.substr(2)) != 0 && value(text)) {
            options.settings[arg.substr(2)] = text;
        } else if (arg.rfind("--", 0) != 0 && options.input.empty()) {
            options.input = arg;
        } else {
            std::cerr << "DemoRunner: unknown or incomplete option " << arg << "\n";
            return false;
        }
    }
    if (options.input.empty()) {
        std::cerr << "DemoRunner: no input given\n";
        return false;
    }
    // The default install folder is ../PivotFaceDetector beside the runner when it holds
    // PivotFaceDetector.so, otherwise ../lib.
    if (options.installPath.empty()) {
        const fs::path installed = RunnerFolder() / ".." / "PivotFaceDetector";
        std::error_code error;
        options.installPath = fs::exists(installed / "PivotFaceDetector.so", error) ? installed
                                                                                     : RunnerFolder() / ".." / "lib";
    }
    // weakly_canonical makes the path absolute and folds "..", even for parts that do not exist,
    // so the module path derived next and the folder handed to Initialize are absolute.
    options.installPath = fs::weakly_canonical(options.installPath);
    if (options.module.empty()) options.module = options.installPath / "PivotFaceDetector.so";
    options.module = fs::weakly_canonical(options.module);
    return true;
}

bool ParseBool(const std::string& text, bool& value) {
    // Accepts only these lowercase spellings, so "True" is rejected; the comma expression stores
    // the value and then returns true.
    if (text == "true" || text == "1" || text == "on") return value = true, true;
    if (text == "false" || text == "0" || text == "off") return value = false, true;
    return false;
}

// Applies one setting through the detector's adjuster; a message when refused.
std::string ApplySetting(ZEL8::Analytics::IVisualSyncAdjuster* settings, const std::string& key,
                         const std::string& text) {
    ZEL8::result_t result = ZEL8::ENotError;
    // kSettings.at is safe to call here because every key in Options::settings either comes from
    // the defaults or passed the kSettings check in ParseOptions.
    switch (kSettings.at(key)) {
        case SettingType::Text:
            result = settings->SetValue(key.c_str(), text.c_str());
            break;
        case SettingType::Int: {
            double number = 0;
            // Fractions are rejected by comparing with the int32 cast: "70.5" casts to 70, which
            // differs, so it fails, while "70" passes.
            if (!ParseNumber(text, number) || number != static_cast<int32_t>(number)) return "not a whole number";
            result = settings->SetValue(key.c_str(), static_cast<ZEL8::int32_t>(number));
            break;
        }
        case SettingType::Bool: {
            bool value = false;
            if (!ParseBool(text, value)) return "not true or false";
            result = settings->SetValue(key.c_str(), value);
            break;
        }
        case SettingType::Region: {
            std::vector<double> parts;
            std::stringstream stream(text);
            std::string part;
            double number = 0;
            // Splits on commas and parses each part: "0,0,1,1" gives four numbers, "0,,1,1" fails
            // on the empty part, and "0,0,1," yields only three parts and fails the count below.
            while (std::getline(stream, part, ',')) {
                if (!ParseNumber(part, number)) return "expected left,top,width,height";
                parts.push_back(number);
            }
            if (parts.size() != 4) return "expected left,top,width,height";
            // The region is sent as a rectangle list holding a single rectangle.
            TestHost::RectangleList region{{parts[0], parts[1], parts[2], parts[3]}};
            result = settings->SetRectangleArray(key.c_str(), &region);
            break;
        }
    }
    // An empty string means the setting was accepted; otherwise the message carries the adjuster's
    // result code.
    return result == ZEL8::ENotError ? std::string() : "refused with result " + std::to_string(result);
}

// The plug-in's error lines, for a failure message.
void PrintErrors(const TestHost::Logger& logger) {
    // Only entries at LOG_ERROR or above are printed; lower-level log lines are skipped.
    for (const auto& entry : logger.Entries()) {
        if (entry.level >= ZEL8::LOG_ERROR) std::cerr << "  plug-in: " << entry.text << "\n";
    }
}

// A copy of a committed target list for the mask-rule detector: the host
// hands each detector its own buffer.
TestHost::TargetList& CopyList(TestHost::Host& host, const TestHost::TargetList& list) {
    // The copy is created in host.targets with the source list's time stamp; each target's id,
    // status and geometry are copied, then every named value.
    TestHost::TargetList& copy = host.targets.Create(list.TimeStamp());
    for (const TestHost::Target* target : list.Targets()) {
        TestHost::Target& t = copy.Add(target->Id()).WithStatus(target->Status()).WithGeometry(target->Geometry());
        for (const auto& [name, value] : target->Values()) {
            // std::visit calls With with the value's actual alternative type; name is captured
            // under a new name because a C++17 lambda cannot capture a structured binding
            // directly.
            std::visit([&t, &n = name](const auto& v) { t.With(n, v); }, value);
        }
    }
    return copy;
}

// Wall-clock milliseconds since the epoch, used as the base of every frame's time stamp.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int Run(const Options& options) {
    FrameSource source(options.input, options.fps);  // unreadable input stops here
    std::error_code error;
    if (!fs::exists(options.module, error)) {
        std::cerr << "DemoRunner: missing library " << options.module << "\n";
        return 1;
    }
    // The adapter is checked beside the module before loading, so a missing adapter is reported by
    // name instead of showing up as an initialisation failure.
    const fs::path adapter = options.module.parent_path() / "libFaceKitAdapterGpu.so";
    if (!fs::exists(adapter, error)) {
        std::cerr << "DemoRunner: missing library " << adapter << " (the adapter the plug-in opens)\n";
        return 1;
    }

    TestHost::Host host;
    host.logger.SetLevel(options.verbose ? ZEL8::LOG_DEBUG : ZEL8::LOG_INFO);
    host.logger.SetEcho(options.verbose);
    EventWriter writer(options.output);
    // Copies of target lists committed during a call into the face detector; they are held here
    // and handed to the mask-rule detector by feedEvasion only after that call has returned.
    std::vector<TestHost::TargetList*> pendingLists;
    // Every committed event is written out; target lists are additionally copied for the mask-rule
    // detector.
    host.events.SetCommitListener([&](const TestHost::EventRecord& event) {
        writer.Write(event);
        if (event.name == "TargetList") {
            if (const TestHost::TargetList* list = event.TargetListValue()) pendingLists.push_back(&CopyList(host, *list));
        }
    });

    ModuleLibrary library(options.module.string());
    const ZEL8::TErrorCode initialized = library.Initialize(&host.services, options.installPath.c_str());
    if (initialized != ZEL8::ENotError) {
        std::cerr << "DemoRunner: InitializeModule failed with " << initialized << "\n";
        return 1;
    }
    ZEL8::Analytics::IModule* module = library.Module();
    // Both detectors are created with host.events as their event sink, so the commit listener
    // above sees events from either one.
    ZEL8::Analytics::IDetector* detector = module->CreateDetector("PivotFaceDetector", &host.events);
    if (detector == nullptr) {
        std::cerr << "DemoRunner: the module created no face detector\n";
        PrintErrors(host.logger);
        return 1;
    }
    auto* receiver = TestHost::ViewAs<ZEL8::Analytics::IMediaReceiver>(detector);
    auto* settings = TestHost::ViewAs<ZEL8::Analytics::IVisualSyncAdjuster>(detector);
    // Settings are applied in std::map key order before any frame is sent. A refused or malformed
    // value ends the run with exit code 2, the same code as a bad option.
    for (const auto& [key, text] : options.settings) {
        const std::string problem = ApplySetting(settings, key, text);
        if (!problem.empty()) {
            std::cerr << "DemoRunner: setting " << key << " = " << text << ": " << problem << "\n";
            detector->Destroy();
            return 2;
        }
    }
    ZEL8::Analytics::IDetector* evasion =
        options.evasion ? module->CreateDetector("FaceEvasionDetector", &host.events) : nullptr;
    auto* evasionReceiver = TestHost::ViewAs<ZEL8::Analytics::IMediaReceiver>(evasion);
    // Clears the queue even when no mask-rule detector exists, so copies do not pile up under
    // --no-evasion.
    auto feedEvasion = [&] {
        for (TestHost::TargetList* list : pendingLists) {
            if (evasionReceiver != nullptr) TestHost::Send(evasionReceiver, *list);
        }
        pendingLists.clear();
    };

    std::cout << "module:  " << options.module.string() << "\n"
              << "input:   " << source.Describe() << "\n"
              << "buffers: " << (options.nv12 ? "NV12 composite" : "planar YUV 4:2:0") << "\n";

    // Frame time stamps are this start time plus the source's offset, so frame 2 of a 25 fps
    // folder gets start + 40.
    const int64_t start = NowMs();
    // A steady clock drives pacing and the frame rate, so wall-clock adjustments cannot distort
    // either.
    const auto began = std::chrono::steady_clock::now();
    auto lastProgress = began;
    std::map<ZEL8::result_t, int64_t> results;
    int64_t frames = 0;
    cv::Mat picture;
    int64_t offsetMs = 0;
    int exitCode = 0;
    // The frame limit is checked before Next, so with --max-frames 100 no 101st picture is read; 0
    // means no limit.
    while ((options.maxFrames == 0 || frames < options.maxFrames) && source.Next(picture, offsetMs)) {
        const auto ts = static_cast<ZEL8::timestamp_t>(start + offsetMs);
        // With --realtime, a frame at offset 1000 ms is sent one second after the run began; if
        // sending has fallen behind, sleep_until returns at once.
        if (options.realtime) std::this_thread::sleep_until(began + std::chrono::milliseconds(offsetMs));
        const ZEL8::result_t result =
            options.nv12 ? TestHost::Send(receiver, TestHost::CompositeFrame::FromBgr(picture, ts)).result
                         : TestHost::Send(receiver, TestHost::PlanarFrame::FromBgr(picture, ts)).result;
        // Result codes are tallied for the summary's "results" object.
        ++results[result];
        ++frames;
        // Lists produced by this frame reach the mask-rule detector right after the frame, in
        // commit order.
        feedEvasion();
        // Only an internal error on the very first frame aborts the run; later failures are
        // counted and sending continues.
        if (result == ZEL8::EInternalError && frames == 1) {
            std::cerr << "DemoRunner: the plug-in failed on the first frame\n";
            PrintErrors(host.logger);
            exitCode = 1;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        // Progress is printed at most every two seconds. The percentage appears only when the
        // source reports a count and uses integer division: 50 frames of 200 prints 25%.
        if (now - lastProgress > std::chrono::seconds(2)) {
            lastProgress = now;
            const double seconds = std::chrono::duration<double>(now - began).count();
            std::cerr << "frames " << frames;
            if (source.Count() > 0) std::cerr << "/" << source.Count() << " (" << (100 * frames / source.Count()) << "%)";
            std::cerr << ", " << std::fixed << std::setprecision(1) << frames / seconds << " fps, "
                      << writer.Tracks() << " faces\n";
        }
    }
    // The elapsed time is taken before teardown, so the final drain does not lower the reported
    // fps.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    // The detector's end: final drain and the list that ends every track.
    detector->Destroy();
    // Destroy can commit further lists; they are fed here so the mask-rule detector receives them
    // before it is destroyed, and Finalize comes only after both detectors are gone.
    feedEvasion();
    if (evasion != nullptr) evasion->Destroy();
    library.Finalize();

    Json::Value summary;
    summary["input"] = options.input.string();
    summary["frames"] = Json::Int64(frames);
    summary["seconds"] = seconds;
    // The zero-seconds guard avoids a division by zero when no time elapsed.
    summary["fps"] = seconds > 0 ? frames / seconds : 0.0;
    summary["tracks"] = Json::UInt64(writer.Tracks());
    summary["images"] = Json::UInt64(writer.Images());
    summary["descriptors"] = Json::UInt64(writer.Descriptors());
    for (const auto& [name, count] : writer.Counts()) summary["events"][name] = Json::UInt64(count);
    for (const auto& [result, count] : results) summary["results"][std::to_string(result)] = Json::Int64(count);
    summary["errors"] = Json::UInt64(host.logger.Count(ZEL8::LOG_ERROR));
    // The same summary is written to summary.json and printed to stdout.
    std::ofstream(options.output / "summary.json") << summary.toStyledString();
    std::cout << summary.toStyledString();

    for (const auto& problem : host.Problems()) std::cerr << "host saw: " << problem << "\n";
    // Any problem the host recorded makes the exit code 1, even when every frame succeeded.
    if (!host.Problems().empty()) exitCode = 1;
    // An empty input (zero frames) is not treated as a failure here; only frames that were sent
    // with none succeeding are.
    if (results.count(ZEL8::ENotError) == 0 && frames > 0) {
        std::cerr << "DemoRunner: the plug-in processed no frame\n";
        PrintErrors(host.logger);
        exitCode = 1;
    }
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    // "search" as the first argument hands the rest to search mode, with argv shifted so its
    // argv[0] is "search".
    if (argc > 1 && std::string(argv[1]) == "search") return RunSearchMode(argc - 1, argv + 1);
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage(argv[0]);
        return 2;
    }
    // Exceptions thrown by Run, such as from an unreadable input, end the program with exit code
    // 1.
    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::cerr << "DemoRunner: " << e.what() << "\n";
        return 1;
    }
}

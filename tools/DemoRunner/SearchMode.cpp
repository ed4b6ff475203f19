// Face search through the module's exports, as a host calls them: no module
// initialisation, an engine from CreateFaceSearchV2, encoded images and
// descriptor blobs in host blobs.
//
//   DemoRunner search [options] describe IMAGE...
//       writes IMAGE's descriptor blob to OUT/<image name>.fdesc
//   DemoRunner search [options] compare A B
//       prints the similarity of A and B, each an image or a .fdesc file
//   options:
//     --install-path DIR    the plug-in's install folder (as for the runner)
//     --module PATH         the module file (default: DIR/PivotFaceDetector.so)
//     --output DIR          where describe writes (default: demo-output)
//     --verbose             echo the plug-in's log
#include "SearchMode.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestHost/TestHost.h"

namespace fs = std::filesystem;

namespace {

// Marks an input as a stored descriptor in Descriptor and names each output of describe.
constexpr const char* kDescriptorExtension = ".fdesc";

using CreateFaceSearchV2Fn = ZEL8::TErrorCode(ZEL8::Analytics::IFaceSearch**, const char*, const char*,
                                              ZEL8::MFF::IBlobFrameFactory*, ZEL8::ILogger*);

struct SearchOptions {
    fs::path installPath;
    fs::path module;
    // Relative, so describe writes under the current directory by default.
    fs::path output = "demo-output";
    bool verbose = false;
    std::string command;
    std::vector<fs::path> files;
};

fs::path RunnerFolder() {
    std::error_code error;
    // Follows /proc/self/exe to the runner's own folder; if that fails, the current directory is
    // used instead.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}

void SearchUsage() {
    std::cerr << "usage: DemoRunner search [--install-path DIR] [--module PATH] [--output DIR] [--verbose]\n"
                 "         describe IMAGE...   write each image's descriptor to OUTPUT/<name>.fdesc\n"
                 "         compare A B         similarity of two images or .fdesc files\n";
}

// Returns false on an unknown option or an incomplete command; otherwise it fills in the install
// path and module when they were not given.
bool Parse(int argc, char** argv, SearchOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that takes a value is recognised only when another argument follows, so a
        // trailing "--module" falls to the unknown-or-incomplete branch.
        const bool hasValue = i + 1 < argc;
        if (arg == "--install-path" && hasValue) {
            options.installPath = argv[++i];
        } else if (arg == "--module" && hasValue) {
            options.module = argv[++i];
        } else if (arg == "--output" && hasValue) {
            options.output = argv[++i];
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg.rfind("--", 0) == 0) {
            std::cerr << "DemoRunner search: unknown or incomplete option " << arg << "\n";
            return false;
        } else if (options.command.empty()) {
            options.command = arg;
        } else {
            options.files.emplace_back(arg);
        }
    }
    // describe needs at least one file and compare exactly two, which Compare's use of files[0]
    // and files[1] relies on.
    const bool complete = (options.command == "describe" && !options.files.empty()) ||
                          (options.command == "compare" && options.files.size() == 2);
    if (!complete) {
        std::cerr << "DemoRunner search: give describe IMAGE... or compare A B\n";
        return false;
    }
    if (options.installPath.empty()) {
        // With the runner in /x/bin, this picks /x/bin/../PivotFaceDetector when that folder holds
        // PivotFaceDetector.so, else /x/bin/../lib.
        const fs::path installed = RunnerFolder() / ".." / "PivotFaceDetector";
        std::error_code error;
        options.installPath = fs::exists(installed / "PivotFaceDetector.so", error) ? installed
                                                                                     : RunnerFolder() / ".." / "lib";
    }
    if (options.module.empty()) {
        options.module = options.installPath / "PivotFaceDetector.so";
    }
    return true;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    // Reads the whole file as raw bytes; istreambuf_iterator does not skip whitespace.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The module opened by path; only the face-search export is bound.
class SearchLibrary {
public:
    explicit SearchLibrary(const fs::path& path) : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (m_handle == nullptr) throw std::runtime_error("cannot open " + path.string() + ": " + dlerror());
        create = reinterpret_cast<CreateFaceSearchV2Fn*>(dlsym(m_handle, "CreateFaceSearchV2"));
        if (create == nullptr) {
            // The constructor is about to throw, so no destructor will run; the handle is closed
            // here.
            dlclose(m_handle);
            throw std::runtime_error("entry point CreateFaceSearchV2 missing");
        }
    }
    ~SearchLibrary() { dlclose(m_handle); }
    SearchLibrary(const SearchLibrary&) = delete;
    SearchLibrary& operator=(const SearchLibrary&) = delete;

    CreateFaceSearchV2Fn* create = nullptr;

private:
    void* const m_handle;
};

struct DestroyEngine {
    // Lets unique_ptr release the engine through its Destroy method.
    void operator()(ZEL8::Analytics::IFaceSearch* engine) const { engine->Destroy(); }
};

// A descriptor blob: read from a .fdesc file, or built from an image. Null
// when the module refused; the code is printed.
ZEL8::MFF::IBlobBuffer* Descriptor(ZEL8::Analytics::IFaceSearch& engine, TestHost::Host& host, const fs::path& file) {
    // The extension test is exact and case-sensitive, so "a.FDESC" is treated as an image.
    if (file.extension() == kDescriptorExtension) {
        return &host.blobs.Create(0, "FaceDescriptor", ReadBytes(file));
    }
    ZEL8::MFF::IBlobBuffer* blob = nullptr;
    // The engine owns the image from the call on.
    const ZEL8::result_t code = engine.BuildDescriptor(&blob, TestHost::EncodedImage::FromFile(file.string()).release());
    if (code != ZEL8::ENotError) {
        std::cerr << file.string() << ": BuildDescriptor answered " << code
                  << (code == ZEL8::ESensorBundleObjectNotFound ? " (no face)" : "") << "\n";
        return nullptr;
    }
    return blob;
}

int Describe(ZEL8::Analytics::IFaceSearch& engine, TestHost::Host& host, const SearchOptions& options) {
    fs::create_directories(options.output);
    int status = 0;
    for (const fs::path& file : options.files) {
        ZEL8::MFF::IBlobBuffer* blob = Descriptor(engine, host, file);
        if (blob == nullptr) {
            // A failed file sets exit status 1, but the remaining files are still processed.
            status = 1;
            continue;
        }
        // The image's full name is kept: face.jpg becomes OUTPUT/face.jpg.fdesc, so face.jpg and
        // face.png do not collide.
        const fs::path out = options.output / (file.filename().string() + kDescriptorExtension);
        std::ofstream stream(out, std::ios::binary);
        stream.write(reinterpret_cast<const char*>(blob->GetBuffer()), blob->GetBufferSize());
        if (!stream) {
            std::cerr << "cannot write " << out.string() << "\n";
            status = 1;
        } else {
            std::cout << file.string() << " -> " << out.string() << " (" << blob->GetBufferSize() << " bytes)\n";
        }
        // Destroyed whether or not the write succeeded.
        blob->Destroy();
    }
    return status;
}

int Compare(ZEL8::Analytics::IFaceSearch& engine, TestHost::Host& host, const SearchOptions& options) {
    ZEL8::MFF::IBlobBuffer* first = Descriptor(engine, host, options.files[0]);
    // Both descriptors are built before either is checked, so each failing input prints its own
    // message.
    ZEL8::MFF::IBlobBuffer* second = Descriptor(engine, host, options.files[1]);
    int status = 1;
    if (first != nullptr && second != nullptr) {
        float similarity = 0.f;
        const ZEL8::result_t code = engine.CompareDescriptors(&similarity, first, second);
        if (code == ZEL8::ENotError) {
            std::printf("similarity %.6f\n", similarity);
            status = 0;
        } else {
            std::cerr << "CompareDescriptors answered " << code << "\n";
        }
    }
    // Runs on every path and releases whichever descriptors were made.
    for (ZEL8::MFF::IBlobBuffer* blob : {first, second}) {
        if (blob != nullptr) blob->Destroy();
    }
    return status;
}

}  // namespace

int RunSearchMode(int argc, char** argv) {
    SearchOptions options;
    if (!Parse(argc, argv, options)) {
        SearchUsage();
        // Status 2 marks a command-line error; 1 marks a failed run.
        return 2;
    }
    try {
        // Declared before the library, so the blob factory and logger handed to CreateFaceSearchV2
        // outlive both the library and the engine.
        TestHost::Host host;
        host.logger.SetEcho(options.verbose);
        const SearchLibrary library(options.module);
        ZEL8::Analytics::IFaceSearch* raw = nullptr;
        const ZEL8::TErrorCode created = library.create(&raw, "OspFaceSearch", options.installPath.c_str(),
                                                        &host.blobs, &host.logger);
        if (created != ZEL8::ENotError || raw == nullptr) {
            std::cerr << "CreateFaceSearchV2 answered " << created << "\n";
            // On failure the host's recorded log texts are printed even without --verbose.
            for (const auto& text : host.logger.Texts()) std::cerr << "  " << text << "\n";
            return 1;
        }
        // The engine goes before the library that holds its code.
        std::unique_ptr<ZEL8::Analytics::IFaceSearch, DestroyEngine> engine(raw);
        // Parse admits only describe and compare, so any command other than describe is compare
        // here.
        return options.command == "describe" ? Describe(*engine, host, options) : Compare(*engine, host, options);
    } catch (const std::exception& e) {
        std::cerr << "DemoRunner search: " << e.what() << "\n";
        return 1;
    }
}

// DemoRunner: plays the host for PivotFaceDetector.so. It opens the module,
// initialises it with the test host's services, reports the module's version
// line and finalises it.
//
//   DemoRunner [--module PATH] [--install-path DIR] [--verbose]
//
// By default the module is lib/PivotFaceDetector.so beside the runner's bin/
// folder, and the install path is the module's folder.

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "ModuleLibrary.h"
#include "TestHost/TestHost.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path module;
    fs::path installPath;
    bool verbose = false;
};

fs::path RunnerFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--module" && i + 1 < argc) {
            options.module = argv[++i];
        } else if (arg == "--install-path" && i + 1 < argc) {
            options.installPath = argv[++i];
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else {
            std::cerr << "usage: " << argv[0] << " [--module PATH] [--install-path DIR] [--verbose]\n";
            return false;
        }
    }
    if (options.module.empty()) options.module = RunnerFolder() / ".." / "lib" / "PivotFaceDetector.so";
    options.module = fs::weakly_canonical(options.module);
    if (options.installPath.empty()) options.installPath = options.module.parent_path();
    return true;
}

// The line the module's base writes at start-up.
std::string VersionLine(const TestHost::Logger& logger) {
    for (const auto& entry : logger.Entries()) {
        if (entry.file == "ZelFramework/include/BaseModule" && entry.function == "BaseModule") return entry.text;
    }
    return {};
}

int Run(const Options& options) {
    TestHost::Host host;
    host.logger.SetLevel(ZEL8::LOG_DEBUG);
    host.logger.SetEcho(options.verbose);

    ModuleLibrary library(options.module.string());
    const ZEL8::TErrorCode initialized = library.Initialize(&host.services, options.installPath.c_str());
    if (initialized != ZEL8::ENotError) {
        std::cerr << "InitializeModule failed with " << initialized << "\n";
        return 1;
    }
    std::cout << "module: " << options.module.string() << "\n";
    std::cout << VersionLine(host.logger) << "\n";

    library.Finalize();
    for (const auto& problem : host.Problems()) std::cerr << "host saw: " << problem << "\n";
    return host.Problems().empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;
    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::cerr << "DemoRunner: " << e.what() << "\n";
        return 1;
    }
}

/*
 * Helpers for engine tests. Assets are found under the PIVOT_ASSETS environment variable, or under
 * the built-in path when that variable is unset or empty. Photos are loaded and converted to
 * R8G8B8. DataFolder copies the shipped settings into a unique temporary directory, appending the
 * requested overrides, and removes that directory when destroyed. warpOf aligns a face from its
 * five landmarks.
 */
#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace fsdk::test {
namespace fs = std::filesystem;

namespace {

std::string assets() {
    const char* env = std::getenv("PIVOT_ASSETS");
    // An empty variable counts as unset.
    return env && *env ? env : PIVOT_ASSETS;
}

// The shipped file with "key = ..." lines of the given sections replaced or added.
void writeEdited(const fs::path& from, const fs::path& to, const std::map<std::string, std::string>& edits) {
    std::ifstream in(from);
    std::stringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    for (const auto& [sectionKey, value] : edits) {
        const auto slash = sectionKey.find('/');
        // Appends a new section block instead of editing the existing line. For example,
        // {"Runtime/numThreads", "2"} adds "[Runtime]" and then "numThreads = 2". The key is split
        // at its first slash.
        body += "\n[" + sectionKey.substr(0, slash) + "]\n" + sectionKey.substr(slash + 1) + " = " + value + "\n";
    }
    std::ofstream(to) << body;
}

}  // namespace

std::string mediaPath(const std::string& name) {
    return assets() + "/media/" + name;
}

bool assetsPresent() {
    std::error_code ec;
    // Both a model and a sample photo must exist. The error_code overloads return false instead of
    // throwing.
    return fs::exists(assets() + "/models/blazeface.onnx", ec) && fs::exists(mediaPath("astronaut.png"), ec);
}

Image loadPhoto(const std::string& name) {
    Image loaded, rgb;
    // If loading fails, rgb is returned empty. The result of convert is not checked.
    if (loaded.load(mediaPath(name).c_str()).isOk())
        loaded.convert(rgb, Format::R8G8B8);
    return rgb;
}

DataFolder::DataFolder(const std::map<std::string, std::string>& faceEngine,
                       const std::map<std::string, std::string>& runtime) {
    // The counter keeps folders within one process apart, and the process id keeps processes
    // apart.
    static std::atomic<int> counter{0};
    const fs::path dir = fs::temp_directory_path() /
                         ("fsdk-data-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(dir);
    const fs::path shipped = PIVOT_SOURCE_DIR "/Platform/FaceSdk/data";
    // Later entries win, so appended sections override the shipped values.
    writeEdited(shipped / "faceengine.conf", dir / "faceengine.conf", faceEngine);
    writeEdited(shipped / "runtime.conf", dir / "runtime.conf", runtime);
    // The track settings are copied without any edits.
    fs::copy_file(shipped / "trackengine.conf", dir / "trackengine.conf");
    m_path = dir.string();
}

DataFolder::~DataFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_path, ec);
}

Image warpOf(const IWarperPtr& warper, const Image& image, const Face& face) {
    Image warp;
    const Transformation t = warper->createTransformation(face.detection, face.landmarks5.value());
    // An invalid transformation leaves warp empty, so the caller gets an empty image.
    if (t.isValid)
        warper->warp(image, t, warp);
    return warp;
}

}  // namespace fsdk::test

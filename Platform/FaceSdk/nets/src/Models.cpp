#include "facenets/Models.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <opencv2/core.hpp>

namespace facenets {

std::string modelPath(const std::string& folder, const char* file) {
  if (folder.empty()) {
    return file;
  }
  if (folder.back() == '/') {
    return folder + file;
  }
  return folder + "/" + file;
}

std::string assetsModelFolder() {
  const char* assets = std::getenv("PIVOT_ASSETS");
  return modelPath(assets && *assets ? assets : "/var/cache/pivot-face", "models");
}

bool modelsPresent(const std::string& folder) {
  std::error_code ec;
  for (const char* file : {kBlazeFaceFile, kLandmarks68File, kRecognitionFile, kAgeGenderFile, kExpressionFile}) {
    if (!std::filesystem::is_regular_file(modelPath(folder, file), ec)) {
      return false;
    }
  }
  return true;
}

void runPassesOnCallerThread() {
  // Once: setting the count rebuilds OpenCV's pool, which must not happen
  // under a running pass, and the count is the host's to change afterwards.
  // Left alone when it is one already, so a host's pool is not rebuilt.
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      if (cv::getNumThreads() != 1) {
        cv::setNumThreads(1);
      }
    } catch (...) {
      // Passes then share OpenCV's pool: slower, not wrong.
    }
    // The host's module closes the face engine's library with its last
    // detector; reopened, it would have forgotten this and set the count
    // again. So the library that holds this flag stays loaded.
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&runPassesOnCallerThread), &self) != 0 && self.dli_fname != nullptr) {
      // Never closed; null when this code is in the program itself.
      dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
  });
}

}  // namespace facenets

#include "facenets/Models.h"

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
  // Only when it differs: setting it rebuilds OpenCV's pool, which must not
  // happen under a running pass.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (cv::getNumThreads() != 1) {
    cv::setNumThreads(1);
  }
}

}  // namespace facenets

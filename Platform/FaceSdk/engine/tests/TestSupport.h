#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "fsdk/FaceEngine.h"

namespace fsdk::test {

std::string mediaPath(const std::string& name);
bool assetsPresent();

// An R8G8B8 photo of the sample media.
Image loadPhoto(const std::string& name);

// A data folder with the shipped settings, some values replaced:
// {"section/key", "text as in the file"}.
class DataFolder {
public:
    explicit DataFolder(const std::map<std::string, std::string>& faceEngine = {},
                        const std::map<std::string, std::string>& runtime = {});
    ~DataFolder();
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The face's warp from its five landmarks.
Image warpOf(const IWarperPtr& warper, const Image& image, const Face& face);

}  // namespace fsdk::test

// Skips a test when the set-up step has not installed models and media.
#define FSDK_REQUIRE_ASSETS()                                                      \
    do {                                                                           \
        if (!fsdk::test::assetsPresent())                                          \
            GTEST_SKIP() << "models or sample media missing under PIVOT_ASSETS";   \
    } while (0)

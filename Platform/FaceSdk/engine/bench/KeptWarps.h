// The warps MaskEval keeps (--keep) and reads back (--from), which MaskFit
// fits on: "<person>_<style>_<variant>.png" in one folder.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct KeptWarp {
    std::filesystem::path file;
    int person = 0;
    std::string style;
    std::string variant;
};

// The folder's kept warps in name order; other files are passed over.
inline std::vector<KeptWarp> keptWarps(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".png")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<KeptWarp> warps;
    for (const auto& f : files) {
        const std::string stem = f.stem().string();
        const auto a = stem.find('_'), b = stem.rfind('_');
        if (a == std::string::npos || a == b)
            continue;
        warps.push_back({f, std::atoi(stem.substr(0, a).c_str()), stem.substr(a + 1, b - a - 1), stem.substr(b + 1)});
    }
    return warps;
}

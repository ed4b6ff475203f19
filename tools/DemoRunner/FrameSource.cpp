/*
 * Yields frames in order from either a video file or the sorted pictures of a folder, each with a
 * millisecond offset computed from a running frame index and the frame rate. The constructor picks
 * the mode once: a folder fills m_images, anything else opens m_video. Next then reads from
 * whichever is active.
 */
#include "FrameSource.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>

namespace fs = std::filesystem;

namespace {

bool IsPicture(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Compared after lowercasing, so "IMG.JPG" is accepted.
    for (const char* known : {".jpg", ".jpeg", ".png", ".bmp", ".tif", ".tiff", ".webp", ".ppm", ".pgm"}) {
        if (ext == known) return true;
    }
    return false;
}

}  // namespace

FrameSource::FrameSource(const fs::path& input, double folderFps) : m_fps(folderFps > 0 ? folderFps : 25.0) {
    std::error_code error;
    if (!fs::exists(input, error)) throw std::runtime_error("input not found: " + input.string());
    if (fs::is_directory(input, error)) {
        for (const auto& entry : fs::directory_iterator(input, error)) {
            if (entry.is_regular_file() && IsPicture(entry.path())) m_images.push_back(entry.path());
        }
        if (error) throw std::runtime_error("cannot list " + input.string() + ": " + error.message());
        // Plain path order, so "img10.png" sorts before "img2.png".
        std::sort(m_images.begin(), m_images.end());
        if (m_images.empty()) throw std::runtime_error("no pictures in folder: " + input.string());
        m_count = static_cast<int64_t>(m_images.size());
        m_description = "folder " + input.string() + " (" + std::to_string(m_count) + " pictures)";
        return;
    }
    if (!m_video.open(input.string()) || !m_video.isOpened()) {
        throw std::runtime_error("cannot read video: " + input.string());
    }
    const double fps = m_video.get(cv::CAP_PROP_FPS);
    // The video's own rate replaces folderFps only when it is positive and finite.
    if (fps > 0 && std::isfinite(fps)) m_fps = fps;
    // Negative counts are clamped to 0, which Count() reports as unknown.
    m_count = std::max<int64_t>(0, static_cast<int64_t>(m_video.get(cv::CAP_PROP_FRAME_COUNT)));
    m_description = "video " + input.string() + " (" + std::to_string(m_count) + " frames at " +
                    std::to_string(m_fps) + " fps)";
}

bool FrameSource::Next(cv::Mat& frame, int64_t& offsetMs) {
    if (m_video.isOpened()) {
        if (!m_video.read(frame) || frame.empty()) return false;
        // The offset is index × 1000 / fps, rounded: at 25 fps the fourth frame (index 3) is at
        // 120 ms.
        offsetMs = static_cast<int64_t>(std::llround(static_cast<double>(m_index++) * 1000.0 / m_fps));
        return true;
    }
    while (m_nextImage < m_images.size()) {
        const fs::path& path = m_images[m_nextImage++];
        frame = cv::imread(path.string(), cv::IMREAD_COLOR);
        if (frame.empty()) {
            std::cerr << "DemoRunner: skipping unreadable picture " << path << "\n";
            continue;
        }
        // m_index advances only for decoded pictures, so a skipped file leaves no gap in the
        // offsets.
        offsetMs = static_cast<int64_t>(std::llround(static_cast<double>(m_index++) * 1000.0 / m_fps));
        return true;
    }
    return false;
}

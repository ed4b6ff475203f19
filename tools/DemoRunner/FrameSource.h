// Frames of a video file or of a folder of images, in order, as BGR pictures
// with their offset from the start in milliseconds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

class FrameSource {
public:
    // Throws std::runtime_error when the input cannot be read. `folderFps`
    // spaces the pictures of a folder in time.
    FrameSource(const std::filesystem::path& input, double folderFps);

    // False at the end. Pictures that cannot be decoded are skipped with a warning.
    bool Next(cv::Mat& frame, int64_t& offsetMs);
    // Frames to expect, 0 when unknown.
    int64_t Count() const { return m_count; }
    std::string Describe() const { return m_description; }

private:
    cv::VideoCapture m_video;
    std::vector<std::filesystem::path> m_images;
    std::size_t m_nextImage = 0;
    double m_fps = 25.0;
    int64_t m_index = 0;
    int64_t m_count = 0;
    std::string m_description;
};

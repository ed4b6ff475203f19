// Writes what the host received: every committed event as one JSON line,
// best-shot JPEGs named by "FaceId", descriptor blobs, and counts for the
// summary. Called on the thread that commits the events.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "TestHost/TestHost.h"

class EventWriter {
public:
    // Creates `folder` with faces/ and descriptors/ inside; throws std::runtime_error.
    explicit EventWriter(const std::filesystem::path& folder);

    void Write(const TestHost::EventRecord& event);

    const std::map<std::string, std::size_t>& Counts() const { return m_counts; }
    std::size_t Tracks() const { return m_faceIds.size(); }
    std::size_t Images() const { return m_images; }
    std::size_t Descriptors() const { return m_descriptors; }

private:
    void SaveBlob(const std::filesystem::path& path, const std::vector<ZEL8::uint8_t>& bytes, std::size_t size);

    std::filesystem::path m_folder;
    std::ofstream m_events;
    std::map<std::string, std::size_t> m_counts;
    std::set<std::string> m_faceIds;
    std::size_t m_images = 0;
    std::size_t m_descriptors = 0;
};

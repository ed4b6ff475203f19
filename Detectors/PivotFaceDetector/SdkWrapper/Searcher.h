// The adapter's face searcher: a descriptor from an encoded still image, and
// the similarity of two serialized descriptors.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "SearcherEngines.h"
#include "Types.h"

namespace VAZiridor {

// Threads: host threads construct, use and delete searchers. Both operations
// run on the calling thread, take no lock and keep no state between calls;
// calls from several threads, on one searcher or several, reach the shared
// engine set's SDK objects at the same time.
class Searcher : public ISearcher {
public:
    // Images with more pixels than this are refused before decoding, so one
    // crafted header cannot make the host process allocate gigabytes.
    static constexpr uint64_t kDefaultMaxImagePixels = 64'000'000;

    // Binds the live engine set (built from installPath when none lives);
    // throws what building it throws. logger may be null.
    Searcher(ZEL8::ILogger* logger, const char* installPath, uint64_t maxImagePixels = kDefaultMaxImagePixels);
    ~Searcher() override = default;

    // {0, descriptor} for the face the SDK's one-face detection finds;
    // {3330, null} when the bytes hold no usable face (undecodable or too
    // large images included); other failures throw.
    std::pair<ZEL8::TErrorCode, std::unique_ptr<IDescriptor>> GetDescriptor(const uint8_t* data,
                                                                            uint32_t size) override;
    // {0, similarity} of two serialized descriptors; any failure throws.
    std::pair<ZEL8::TErrorCode, float> CompareDescriptors(const uint8_t* lhs, const uint8_t* rhs, uint32_t lSize,
                                                          uint32_t rSize) override;

private:
    void LogError(int line, const char* text) const;

    ZEL8::ILogger* const m_logger;  // the host's; not owned; may be null
    std::shared_ptr<SearcherEngines> m_engines;
    const uint64_t m_maxImagePixels;
};

}  // namespace VAZiridor

// Descriptor loading and comparison on arbitrary bytes. Input: a 4-byte
// little-endian length of the left blob, then the left blob, then the right
// one (the rest). A similarity or a standard exception, never a crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "Searcher.h"

namespace {

VAZiridor::Searcher& TheSearcher() {
    static VAZiridor::Searcher searcher(nullptr, PIVOT_LIB_DIR);
    return searcher;
}

}  // namespace

// The engine set is built once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TheSearcher();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > UINT32_MAX) return 0;
    uint32_t leftSize = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    const size_t rest = size - 4;
    if (leftSize > rest) leftSize = static_cast<uint32_t>(rest);
    // Each side in a buffer of its own size, so a read past either end shows.
    const std::vector<uint8_t> left(data + 4, data + 4 + leftSize);
    const std::vector<uint8_t> right(data + 4 + leftSize, data + size);
    try {
        TheSearcher().CompareDescriptors(left.data(), right.data(), static_cast<uint32_t>(left.size()),
                                         static_cast<uint32_t>(right.size()));
    } catch (const std::exception&) {
        // Damaged blobs throw with their texts.
    }
    return 0;
}

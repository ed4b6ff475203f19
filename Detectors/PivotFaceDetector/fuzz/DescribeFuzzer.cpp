// The searcher's decode-and-describe path on arbitrary bytes: a result code
// or a standard exception, never a crash, an over-read or a leak.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "Searcher.h"

namespace {

VAZiridor::Searcher& TheSearcher() {
    // A lower pixel limit keeps each run short; the refusal is the same code.
    static VAZiridor::Searcher searcher(nullptr, PIVOT_LIB_DIR, 4'000'000);
    return searcher;
}

}  // namespace

// The engine set is built once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TheSearcher();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    try {
        auto result = TheSearcher().GetDescriptor(data, static_cast<uint32_t>(size));
        if (result.first == ZEL8::ENotError && result.second == nullptr) __builtin_trap();
        if (result.second != nullptr) {
            std::vector<uint8_t> blob(result.second->Size());
            if (!result.second->Write(blob.data())) __builtin_trap();
        }
    } catch (const std::exception&) {
        // A standard exception is an allowed answer.
    }
    return 0;
}

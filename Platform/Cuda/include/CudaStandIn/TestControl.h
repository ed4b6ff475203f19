// Test control of the CUDA runtime and NPP stand-in: failure injection and
// call counters. Only tests include this header; it does not exist with the
// real CUDA runtime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace CudaStandIn {

enum class Call { Malloc, Free, Memcpy, Nv12ToRgb };

// Asked before each stand-in call does its work, on the calling thread.
// Answers 0 to let the call run, or the code the call returns instead
// (a cudaError_t for runtime calls, an NppStatus for NPP calls). A failed
// cudaFree leaves its block allocated.
using FailureHook = std::function<int(Call)>;

// An empty hook removes the current one.
void SetFailureHook(FailureHook hook);

struct Counters {
    std::uint64_t mallocs = 0;      // successful allocations
    std::uint64_t frees = 0;        // successful releases of a block
    std::uint64_t memcpys = 0;      // successful copies
    std::uint64_t conversions = 0;  // successful NV12 conversions
    std::size_t liveBlocks = 0;
    std::size_t liveBytes = 0;
};

Counters GetCounters();

// Installs a hook for one scope and removes it on exit.
class ScopedFailureHook {
public:
    explicit ScopedFailureHook(FailureHook hook) { SetFailureHook(std::move(hook)); }
    ~ScopedFailureHook() { SetFailureHook({}); }
    ScopedFailureHook(const ScopedFailureHook&) = delete;
    ScopedFailureHook& operator=(const ScopedFailureHook&) = delete;
};

}  // namespace CudaStandIn

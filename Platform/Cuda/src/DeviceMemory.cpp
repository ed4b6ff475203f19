#include "DeviceMemory.h"

#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace CudaStandIn {
namespace {

// cudaMalloc hands out blocks aligned at least this much.
constexpr std::size_t kBlockAlignment = 256;

struct State {
    std::mutex mutex;
    // An ordered map, so that upper_bound can find the block enclosing an address; entries never
    // overlap, because each comes from its own allocation.
    std::map<std::uintptr_t, std::size_t> blocks;  // start -> size
    FailureHook hook;
    Counters counters;
};

State& GetState() {
    static State* state = new State;  // outlives every static destructor that may free a block
    return *state;
}

// The block holding `address`, or end().
std::map<std::uintptr_t, std::size_t>::const_iterator FindBlock(const State& state, std::uintptr_t address) {
    // The first block starting after the address; only the block just before it can contain the
    // address. Example: for a 64-byte block at 0x1000, address 0x1040 gives offset 64, which is
    // not below 64, so the result is end().
    auto it = state.blocks.upper_bound(address);
    if (it == state.blocks.begin()) return state.blocks.end();
    --it;
    return address - it->first < it->second ? it : state.blocks.end();
}

}  // namespace

void SetFailureHook(FailureHook hook) {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.hook = std::move(hook);
}

Counters GetCounters() {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.counters;
}

namespace Detail {

int InjectedFailure(Call call) {
    State& state = GetState();
    // The mutex is not recursive and GetCounters takes it, so calling the hook while holding the
    // lock would deadlock a hook that reads the counters.
    FailureHook hook;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        hook = state.hook;
    }
    // Called unlocked: a hook may read the counters.
    return hook ? hook(call) : 0;
}

void* Allocate(std::size_t size) {
    // Allocated outside the lock; on failure nothing is recorded, and cudaMalloc answers
    // cudaErrorMemoryAllocation.
    void* block = ::operator new(size, std::align_val_t(kBlockAlignment), std::nothrow);
    if (block == nullptr) return nullptr;
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.blocks.emplace(reinterpret_cast<std::uintptr_t>(block), size);
    ++state.counters.mallocs;
    ++state.counters.liveBlocks;
    state.counters.liveBytes += size;
    return block;
}

bool Release(void* block) {
    State& state = GetState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        auto it = state.blocks.find(reinterpret_cast<std::uintptr_t>(block));
        // Only an exact start address is found here; an interior or already freed address returns
        // false and the counters stay unchanged.
        if (it == state.blocks.end()) return false;
        ++state.counters.frees;
        --state.counters.liveBlocks;
        state.counters.liveBytes -= it->second;
        state.blocks.erase(it);
    }
    ::operator delete(block, std::align_val_t(kBlockAlignment));
    return true;
}

bool InsideBlock(const void* address, std::size_t size) {
    State& state = GetState();
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = FindBlock(state, start);
    if (it == state.blocks.end()) return false;
    // Compares against the bytes left from start to the block's end; for a 64-byte block, 64 bytes
    // at offset 1 leave 63 and fail.
    return size <= it->second - (start - it->first);
}

bool IsDevicePointer(const void* address) {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return FindBlock(state, reinterpret_cast<std::uintptr_t>(address)) != state.blocks.end();
}

void CountMemcpy() {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    ++state.counters.memcpys;
}

void CountConversion() {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    ++state.counters.conversions;
}

}  // namespace Detail
}  // namespace CudaStandIn

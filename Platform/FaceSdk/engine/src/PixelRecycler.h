#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fsdk::detail {

// Time as the pixel recycler sees it. The sweeper sleeps through the clock,
// so a clock driven by hand also decides when the sweeper looks again.
class RecyclerClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~RecyclerClock() = default;
    virtual time_point now() const noexcept = 0;
    // Blocks on cv (lock held, released while asleep) until notified or, when
    // deadline is not time_point::max(), until the clock reaches it.
    virtual void sleepUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                            time_point deadline) noexcept = 0;
};

// std::chrono::steady_clock.
RecyclerClock& steadyRecyclerClock();

// Large pixel buffers of released images, kept for the next image of the same
// size. A video frame is allocated and released many times a second per
// stream; fresh memory each time costs page faults and the kernel zeroing
// every page, more than the frame's conversion. Bounded in count and bytes
// (room for the frames in flight of a few dozen streams: below that, frames
// beyond the bound were mapped and unmapped all the time), and a buffer
// nobody took for keepFor goes back to the system: the store holds what the
// streams' recent ups and downs need, not the frames of a burst long past
// (streams starting together, a stream catching up). The last given is taken
// first, so the ones at the front are the idle ones.
//
// Large buffers are mapped from the system, not taken from the allocator:
// freeing a frame-sized block to it raises the size it starts mapping blocks
// at, and from then on every thread's arena keeps freed frames (the frames of
// streams starting or falling behind stayed resident afterwards).
//
// Idle buffers go back when due even if nothing is given any more (cameras
// gone quiet, their detectors still open): while the recycler is held (by
// the face engines, see Hold) a sweeper thread sleeps until the oldest idle
// buffer is due and gives back what is. It starts when a buffer is kept, and
// the last hold's end joins it: with the last face engine the host process
// has no thread of ours left. Without holders, stale buffers go back only
// when a later buffer is given.
//
// Threads: any thread takes, gives and holds; the sweeper runs on its own.
// m_mutex guards the store, the holders and the sweeper's state; it is never
// held while pages are unmapped or the sweeper is joined.
class PixelRecycler {
public:
    struct Bounds {
        size_t smallest;                    // smaller buffers come from the allocator, never kept
        size_t maxBuffers;                  // idle buffers kept at most
        size_t maxBytes;                    // idle bytes kept at most
        std::chrono::nanoseconds keepFor;   // an idle buffer older than this goes back
    };
    // Buffers of 1 MiB and up, 64 of them or 512 MiB, 2 s. In AddressSanitizer
    // builds nothing is kept: every buffer comes from the allocator and goes
    // back on release, so a use after release is reported instead of landing
    // in the next frame.
    static Bounds defaultBounds() noexcept;

    // The process-wide recycler over the steady clock. Never destroyed:
    // images may be released during static destruction.
    static PixelRecycler& instance();

    PixelRecycler(const Bounds& bounds, RecyclerClock& clock);
    // Stops the sweeper and gives back what is kept.
    ~PixelRecycler();
    PixelRecycler(const PixelRecycler&) = delete;
    PixelRecycler& operator=(const PixelRecycler&) = delete;

    // An owner of `bytes` pixels, recycled or new, given back here with its
    // last copy; zeroed when asked. Null when out of memory.
    std::shared_ptr<uint8_t> pixels(size_t bytes, bool zeroed) noexcept;

    // New memory of `bytes` (zeroed when asked), or null. Large buffers are
    // mapped and read as zero anyway.
    uint8_t* allocate(size_t bytes, bool zeroed) const noexcept;
    // A kept buffer of exactly `bytes` (contents left over), or null.
    uint8_t* take(size_t bytes) noexcept;
    // Keeps the buffer, or frees it when it is small or the store is full;
    // frees the buffers idle for keepFor.
    void give(uint8_t* p, size_t bytes) noexcept;
    // Gives back every kept buffer.
    void releaseIdle() noexcept;

    // Held by whatever the sweeper runs for (each face engine). The end of a
    // hold gives back every kept buffer; the end of the last one also stops
    // the sweeper.
    class Hold {
    public:
        explicit Hold(PixelRecycler& recycler) noexcept;
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        PixelRecycler& m_recycler;
    };

private:
    struct Idle {
        size_t bytes = 0;
        uint8_t* data = nullptr;
        RecyclerClock::time_point since;
    };

    void release(uint8_t* p, size_t bytes) const noexcept;
    // Moves the buffers idle for keepFor at `now` to out; returns how many.
    size_t takeStale(RecyclerClock::time_point now, Idle* out) noexcept;
    void startSweeperLocked() noexcept;
    void sweep(uint64_t generation) noexcept;
    void stopSweeper() noexcept;
    // Moves the sweeper's generation on and hands over its thread to join.
    std::thread endSweeperLocked() noexcept;
    void joinSweeper(std::thread sweeper) noexcept;

    const Bounds m_bounds;
    RecyclerClock& m_clock;

    std::mutex m_mutex;
    std::vector<Idle> m_free;  // oldest first; room for maxBuffers reserved
    size_t m_bytes = 0;
    size_t m_holders = 0;
    std::thread m_sweeper;
    // A sweeper runs while this is its generation; the last hold's end moves it on.
    uint64_t m_generation = 0;
    // The sweeper sleeps with nothing to wait for: the next kept buffer wakes it.
    bool m_sweeperWaits = false;
    std::condition_variable m_wake;
};

}  // namespace fsdk::detail

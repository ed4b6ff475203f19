#include "PixelRecycler.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

#include "pivot/Sanitizers.h"

namespace fsdk::detail {
namespace {

// Stale buffers are gathered on the stack before they are unmapped outside
// the lock: a bound on the count keeps that array fixed.
constexpr size_t kMostBuffers = 64;

class SteadyRecyclerClock final : public RecyclerClock {
public:
    time_point now() const noexcept override { return std::chrono::steady_clock::now(); }
    void sleepUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                    time_point deadline) noexcept override {
        if (deadline == time_point::max())
            cv.wait(lock);
        else
            cv.wait_until(lock, deadline);
    }
};

}  // namespace

RecyclerClock& steadyRecyclerClock() {
    // Never destroyed, like the recycler that reads it.
    static SteadyRecyclerClock* const clock = new SteadyRecyclerClock;
    return *clock;
}

PixelRecycler::Bounds PixelRecycler::defaultBounds() noexcept {
#if PIVOT_ASAN
    constexpr size_t smallest = std::numeric_limits<size_t>::max();
#else
    constexpr size_t smallest = size_t(1) << 20;
#endif
    return {smallest, kMostBuffers, size_t(512) << 20, std::chrono::seconds(2)};
}

PixelRecycler& PixelRecycler::instance() {
    static PixelRecycler* const recycler = new PixelRecycler(defaultBounds(), steadyRecyclerClock());
    return *recycler;
}

PixelRecycler::PixelRecycler(const Bounds& bounds, RecyclerClock& clock)
    : m_bounds{bounds.smallest, std::min(bounds.maxBuffers, kMostBuffers), bounds.maxBytes, bounds.keepFor},
      m_clock(clock) {
    m_free.reserve(m_bounds.maxBuffers);
}

PixelRecycler::~PixelRecycler() {
    stopSweeper();
    releaseIdle();
}

std::shared_ptr<uint8_t> PixelRecycler::pixels(size_t bytes, bool zeroed) noexcept {
    uint8_t* raw = take(bytes);
    if (raw) {
        if (zeroed)
            std::memset(raw, 0, bytes);
    } else {
        raw = allocate(bytes, zeroed);
        if (!raw)
            return nullptr;
    }
    try {
        return std::shared_ptr<uint8_t>(raw, [this, bytes](uint8_t* p) { give(p, bytes); });
    } catch (...) {
        // The shared pointer has already given raw back.
        return nullptr;
    }
}

uint8_t* PixelRecycler::allocate(size_t bytes, bool zeroed) const noexcept {
    if (bytes < m_bounds.smallest)
        return zeroed ? new (std::nothrow) uint8_t[bytes]() : new (std::nothrow) uint8_t[bytes];
    // Fresh mapped pages read as zero. Populated at once: the frame is
    // written whole right away, and a page fault for each of its pages
    // costs far more (in a virtual machine above all) than the kernel
    // filling them in one go.
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

void PixelRecycler::release(uint8_t* p, size_t bytes) const noexcept {
    if (bytes < m_bounds.smallest)
        delete[] p;
    else
        munmap(p, bytes);
}

uint8_t* PixelRecycler::take(size_t bytes) noexcept {
    if (bytes < m_bounds.smallest)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_free.rbegin(); it != m_free.rend(); ++it) {
        if (it->bytes == bytes) {
            uint8_t* p = it->data;
            m_bytes -= bytes;
            m_free.erase(std::next(it).base());
            return p;
        }
    }
    return nullptr;
}

size_t PixelRecycler::takeStale(RecyclerClock::time_point now, Idle* out) noexcept {
    size_t count = 0;
    while (!m_free.empty() && now - m_free.front().since >= m_bounds.keepFor) {
        out[count++] = m_free.front();
        m_bytes -= m_free.front().bytes;
        m_free.erase(m_free.begin());
    }
    return count;
}

void PixelRecycler::give(uint8_t* p, size_t bytes) noexcept {
    if (bytes < m_bounds.smallest) {
        release(p, bytes);
        return;
    }
    const auto now = m_clock.now();
    Idle stale[kMostBuffers];
    size_t staleCount = 0;
    bool kept = false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        staleCount = takeStale(now, stale);
        if (m_free.size() < m_bounds.maxBuffers && m_bytes + bytes <= m_bounds.maxBytes) {
            // Room for maxBuffers is reserved up front: this cannot throw.
            m_free.push_back({bytes, p, now});
            m_bytes += bytes;
            kept = true;
            if (m_holders > 0 && !m_sweeper.joinable())
                startSweeperLocked();
            // A sleeping sweeper already waits for an older deadline than this
            // buffer's; only one with nothing to wait for needs a word.
            wake = m_sweeperWaits;
            m_sweeperWaits = false;
        }
    }
    // All: a sweeper of an ended generation may still wait on m_wake too.
    if (wake)
        m_wake.notify_all();
    for (size_t i = 0; i < staleCount; ++i)
        release(stale[i].data, stale[i].bytes);
    if (!kept)
        release(p, bytes);
}

void PixelRecycler::releaseIdle() noexcept {
    Idle idle[kMostBuffers];
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Idle& i : m_free)
            idle[count++] = i;
        m_free.clear();  // keeps the room give() counts on
        m_bytes = 0;
    }
    for (size_t i = 0; i < count; ++i)
        release(idle[i].data, idle[i].bytes);
}

void PixelRecycler::startSweeperLocked() noexcept {
    // The sweeper takes no signals (it starts with all of them blocked):
    // where the host's signals land stays as the host arranged it.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        m_sweeper = std::thread(&PixelRecycler::sweep, this, m_generation);
    } catch (...) {
        // No thread to be had: stale buffers go back with a later give() or
        // the end of the holds, as without holders.
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void PixelRecycler::sweep(uint64_t generation) noexcept {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_generation == generation) {
        if (m_free.empty()) {
            m_sweeperWaits = true;
            m_clock.sleepUntil(m_wake, lock, RecyclerClock::time_point::max());
            // The flag is the current sweeper's once this one's generation ended.
            if (m_generation == generation)
                m_sweeperWaits = false;
            continue;
        }
        const auto now = m_clock.now();
        const auto due = m_free.front().since + m_bounds.keepFor;
        if (now < due) {
            m_clock.sleepUntil(m_wake, lock, due);
            continue;
        }
        Idle stale[kMostBuffers];
        const size_t count = takeStale(now, stale);
        lock.unlock();
        for (size_t i = 0; i < count; ++i)
            release(stale[i].data, stale[i].bytes);
        lock.lock();
    }
}

std::thread PixelRecycler::endSweeperLocked() noexcept {
    ++m_generation;
    m_sweeperWaits = false;
    return std::move(m_sweeper);
}

void PixelRecycler::joinSweeper(std::thread sweeper) noexcept {
    m_wake.notify_all();
    if (sweeper.joinable())
        sweeper.join();
}

void PixelRecycler::stopSweeper() noexcept {
    std::thread sweeper;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sweeper = endSweeperLocked();
    }
    joinSweeper(std::move(sweeper));
}

PixelRecycler::Hold::Hold(PixelRecycler& recycler) noexcept : m_recycler(recycler) {
    std::lock_guard<std::mutex> lock(m_recycler.m_mutex);
    ++m_recycler.m_holders;
}

// The last hold ends the sweeper's generation in the same step as it leaves:
// a hold and a give() coming right after start a sweeper of their own.
PixelRecycler::Hold::~Hold() {
    std::thread sweeper;
    {
        std::lock_guard<std::mutex> lock(m_recycler.m_mutex);
        if (--m_recycler.m_holders == 0)
            sweeper = m_recycler.endSweeperLocked();
    }
    m_recycler.joinSweeper(std::move(sweeper));
    m_recycler.releaseIdle();
}

}  // namespace fsdk::detail

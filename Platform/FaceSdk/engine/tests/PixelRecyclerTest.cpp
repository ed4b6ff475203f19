/*
 * Tests a recycler that keeps released pixel buffers and hands them out again for requests of the
 * same size, within bounds on the smallest kept size, the number of buffers, the total bytes and
 * the idle time. A DrivenClock takes the place of real time, so each sweep is run by moving the
 * clock and can be observed by waiting for the sweeper's next sleep. Whether a buffer went back to
 * the system is read through mincore, and whether a sweeper thread runs, and which signals it
 * blocks, is read from /proc. A PixelRecycler::Hold lets a sweeper run, and the end of the last
 * Hold stops it.
 */
#include "../src/PixelRecycler.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "AsanRuntime.h"

namespace {

using fsdk::detail::PixelRecycler;
using fsdk::detail::RecyclerClock;
using namespace std::chrono_literals;

// 1,048,576 bytes. Every size in these tests is a multiple of it.
constexpr size_t kMiB = size_t(1) << 20;

// mincore fails with ENOMEM once the pages are unmapped.
bool mapped(const void* p, size_t bytes) {
    // One residency byte for each 4096-byte page, rounded up, so 3 MiB needs 768 entries.
    std::vector<unsigned char> resident((bytes + 4095) / 4096);
    // Only the return code matters. The residency bytes themselves are never read.
    return mincore(const_cast<void*>(p), bytes, resident.data()) == 0;
}

// Reads the "Threads:" line of the process status, or returns -1 if there is none.
int threadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

// A joined thread may still be counted for a moment: the kernel lets the
// joiner go before it takes the thread out of the count.
int threadsOfThisProcessSettledAt(int expected) {
    // Polls every millisecond for up to 10 s and returns the last count either way, so a failing
    // EXPECT shows the count actually seen.
    int now = threadsOfThisProcess();
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         now != expected && std::chrono::steady_clock::now() < until; now = threadsOfThisProcess())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return now;
}

// Threads of this process that block SIGTERM.
int threadsBlockingSigterm() {
    // Counts tasks rather than signals: each thread adds at most one, since its status has a
    // single SigBlk line.
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // SigBlk is a hex mask with bit (signal - 1) set for each blocked signal, so SIGTERM,
        // which is 15, is bit 14.
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1)
                ++count;
    }
    return count;
}

// Time moves only when the test says so; the sweeper sleeps until the test
// moves it (or something is kept), and the test can wait for it to sleep.
class DrivenClock final : public RecyclerClock {
public:
    // Locked because the test thread advances the time while the sweeper reads it.
    time_point now() const noexcept override {
        std::lock_guard<std::mutex> lock(m_state);
        return m_now;
    }

    // Ignores the deadline and only records it. The sweeper stays in the wait until advance()
    // notifies it, or until the recycler notifies the same condition variable itself.
    void sleepUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                    time_point deadline) noexcept override {
        {
            std::lock_guard<std::mutex> state(m_state);
            // Kept so that advance() can take the recycler's own mutex before notifying. They stay
            // set after the sleeper wakes.
            m_sleeperCv = &cv;
            m_sleeperMutex = lock.mutex();
            m_asleep = true;
            m_deadline = deadline;
            ++m_sleeps;
        }
        // Wakes awaitSleep, which then checks the new deadline and sleep count.
        m_changed.notify_all();
        // The recycler's lock is held until the wait releases it, so advance()
        // cannot notify in between.
        cv.wait(lock);
        // Cleared after waking, so that awaitSleep waits for the next sleep and not for this
        // finished one.
        std::lock_guard<std::mutex> state(m_state);
        m_asleep = false;
    }

    // Moves the time first, so the sweeper sees the new value when it wakes. It notifies only if
    // some sleep has already been recorded.
    void advance(std::chrono::nanoseconds by) {
        std::condition_variable* cv = nullptr;
        std::mutex* mutex = nullptr;
        {
            std::lock_guard<std::mutex> state(m_state);
            m_now += by;
            cv = m_sleeperCv;
            mutex = m_sleeperMutex;
        }
        if (cv) {
            // Holding the sleeper's mutex makes this notify wait until the sweeper is inside
            // cv.wait, so the wake-up cannot be lost.
            std::lock_guard<std::mutex> lock(*mutex);
            cv->notify_all();
        }
    }

    // Snapshot for the after argument of awaitSleep.
    int sleeps() const {
        std::lock_guard<std::mutex> state(m_state);
        return m_sleeps;
    }

    // Waits until the sweeper sleeps (for the after-th time or later) until
    // `deadline`; false if it does not within a long while.
    bool awaitSleep(time_point deadline, int after = 0) {
        // The predicate needs a sleep counted after the snapshot and the exact deadline, so a
        // sleep that is still pending from before an advance does not satisfy it.
        std::unique_lock<std::mutex> state(m_state);
        return m_changed.wait_for(state, 60s, [&] { return m_asleep && m_sleeps > after && m_deadline == deadline; });
    }

    // The deadline the sweeper sleeps until when nothing is kept.
    static constexpr time_point kNothingDue = time_point::max();

private:
    mutable std::mutex m_state;
    std::condition_variable m_changed;
    time_point m_now{std::chrono::hours(1)};
    std::condition_variable* m_sleeperCv = nullptr;
    std::mutex* m_sleeperMutex = nullptr;
    // True only between recording a sleep and waking from it.
    bool m_asleep = false;
    time_point m_deadline;
    // Counts every sleep since construction and never resets.
    int m_sleeps = 0;
};

// Positional fields: buffers under 1 MiB are never kept, then the count limit and the byte limit,
// then the 2 s idle time that the timing tests count against.
PixelRecycler::Bounds bounds(size_t maxBuffers = 64, size_t maxBytes = 512 * kMiB) {
    return {kMiB, maxBuffers, maxBytes, 2s};
}

// pixels() returns an owning handle. Letting it go out of scope gives the buffer back to the
// recycler.
TEST(PixelRecyclerTest, ABufferServesTheNextOfItsSizeZeroedWhenAsked) {
    DrivenClock clock;
    PixelRecycler recycler(bounds(), clock);
    const uint8_t* released = nullptr;
    {
        // false asks for no zeroing, which is why the fill with 200 can later show that the reused
        // buffer was zeroed on request.
        auto frame = recycler.pixels(3 * kMiB, false);
        ASSERT_TRUE(frame);
        std::fill_n(frame.get(), 3 * kMiB, uint8_t{200});
        released = frame.get();
    }
    // A 2 MiB request must not take the released 3 MiB buffer.
    auto other = recycler.pixels(2 * kMiB, false);
    EXPECT_NE(other.get(), released) << "only a buffer of the same size serves";
    auto next = recycler.pixels(3 * kMiB, true);
    ASSERT_EQ(next.get(), released);
    EXPECT_TRUE(std::all_of(next.get(), next.get() + 3 * kMiB, [](uint8_t v) { return v == 0; }));
    // next still holds the kept buffer, so this request gets a fresh one.
    auto third = recycler.pixels(3 * kMiB, true);
    EXPECT_NE(third.get(), released) << "a buffer in use is not handed out twice";
}

// Under AddressSanitizer, from gcc or clang, the process-wide recycler keeps
// nothing, so that a write through a released frame is reported; otherwise
// it keeps frame-sized buffers.
TEST(PixelRecyclerTest, TheDefaultKeepsNothingExactlyUnderAddressSanitizer) {
    // A smallest size of the size_t maximum means no buffer ever qualifies to be kept.
    const PixelRecycler::Bounds defaults = PixelRecycler::defaultBounds();
    if (fsdk::test::asanRuntimeLoaded()) {
        EXPECT_EQ(defaults.smallest, std::numeric_limits<size_t>::max());
    } else {
        // 1920 × 1080 × 3 = 6,220,800 bytes, one R8G8B8 frame at that size, must be large enough
        // to be kept.
        EXPECT_LE(defaults.smallest, size_t(1920) * 1080 * 3);
    }
}

// One byte below the 1 MiB smallest size, so give releases it at once and take finds nothing.
TEST(PixelRecyclerTest, SmallBuffersAreNeverKept) {
    DrivenClock clock;
    PixelRecycler recycler(bounds(), clock);
    uint8_t* small = recycler.allocate(kMiB - 1, true);
    ASSERT_NE(small, nullptr);
    recycler.give(small, kMiB - 1);
    EXPECT_EQ(recycler.take(kMiB - 1), nullptr);
}

// kept[i] says whether buffer i is still mapped right after its give.
struct BoundCase {
    const char* name;
    PixelRecycler::Bounds bounds;
    std::vector<size_t> mebibytes;  // given in this order
    std::vector<bool> kept;
};

class PixelRecyclerBoundsTest : public testing::TestWithParam<BoundCase> {};

// No Hold exists, so no sweeper runs, and the bounds alone decide during each give.
TEST_P(PixelRecyclerBoundsTest, BuffersBeyondTheBoundGoBackAtOnce) {
    const BoundCase& c = GetParam();
    DrivenClock clock;
    PixelRecycler recycler(c.bounds, clock);
    for (size_t i = 0; i < c.mebibytes.size(); ++i) {
        const size_t bytes = c.mebibytes[i] * kMiB;
        uint8_t* p = recycler.allocate(bytes, false);
        ASSERT_NE(p, nullptr);
        recycler.give(p, bytes);
        EXPECT_EQ(mapped(p, bytes), c.kept[i]) << c.name << ", buffer " << i;
    }
}

// Count: a fourth 1 MiB buffer exceeds 3. Bytes: 2+2 = 4 MiB fits, another 2 would make 6 > 5,
// then 1 makes exactly 5. The last case asks for 100 buffers, but the 65th is still released.
const BoundCase kBoundCases[] = {
    {"Count", bounds(3), {1, 1, 1, 1}, {true, true, true, false}},
    {"Bytes", bounds(64, 5 * kMiB), {2, 2, 2, 1}, {true, true, false, true}},
    {"CountAbove64IsHeldTo64", bounds(100, 1024 * kMiB), std::vector<size_t>(65, 1),
     [] {
         std::vector<bool> kept(65, true);
         kept.back() = false;
         return kept;
     }()},
};
// The lambda turns each case's name into its test name suffix.
INSTANTIATE_TEST_SUITE_P(Bounds, PixelRecyclerBoundsTest, testing::ValuesIn(kBoundCases),
                         [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

// releaseIdle unmaps every kept buffer, whatever its size, and empties the pool, so take then
// finds nothing.
TEST(PixelRecyclerTest, ReleasingAllGivesBackEveryKeptBuffer) {
    DrivenClock clock;
    PixelRecycler recycler(bounds(), clock);
    std::vector<uint8_t*> buffers;
    for (size_t mib : {1, 2, 2}) {
        buffers.push_back(recycler.allocate(mib * kMiB, false));
        ASSERT_NE(buffers.back(), nullptr);
    }
    recycler.give(buffers[0], kMiB);
    recycler.give(buffers[1], 2 * kMiB);
    recycler.give(buffers[2], 2 * kMiB);
    // Shows the buffer was kept, so the checks after releaseIdle prove it was released by that
    // call.
    ASSERT_TRUE(mapped(buffers[0], kMiB));
    recycler.releaseIdle();
    EXPECT_FALSE(mapped(buffers[0], kMiB));
    EXPECT_FALSE(mapped(buffers[1], 2 * kMiB));
    EXPECT_FALSE(mapped(buffers[2], 2 * kMiB));
    EXPECT_EQ(recycler.take(2 * kMiB), nullptr);
}

// Without a Hold there is no sweeper, so staleness is checked only on a give. old is given at t
// and recent at t+1 s. At t+2 s the give of a 2 MiB buffer releases old, idle exactly 2 s, and
// keeps recent, idle 1 s, so the sweep is not limited to the size being given.
TEST(PixelRecyclerTest, WithoutHoldersStaleBuffersGoBackWithTheNextGive) {
    DrivenClock clock;
    PixelRecycler recycler(bounds(), clock);
    uint8_t* old = recycler.allocate(kMiB, false);
    uint8_t* recent = recycler.allocate(kMiB, false);
    recycler.give(old, kMiB);
    clock.advance(1s);
    recycler.give(recent, kMiB);
    clock.advance(1s);
    EXPECT_TRUE(mapped(old, kMiB)) << "nothing given since it went stale";
    recycler.give(recycler.allocate(2 * kMiB, false), 2 * kMiB);
    EXPECT_FALSE(mapped(old, kMiB));
    EXPECT_TRUE(mapped(recent, kMiB)) << "idle for 1 s only";
}

// Cameras gone quiet with their detectors open: nothing is given any more,
// and the frames of the last burst must still go back.
TEST(PixelRecyclerTest, BuffersLeftAloneGoBackOnceTheyHaveBeenIdleFor2s) {
    DrivenClock clock;
    PixelRecycler recycler(bounds(), clock);
    // With a Hold alive, a sweeper thread releases buffers that are due without waiting for a
    // give.
    PixelRecycler::Hold hold(recycler);
    uint8_t* first = recycler.allocate(kMiB, false);
    uint8_t* second = recycler.allocate(2 * kMiB, false);
    const auto since = clock.now();
    recycler.give(first, kMiB);
    // Trace: first is due at since+2 s and second, given at since+0.5 s, at since+2.5 s. At +1.999
    // s nothing is due yet. At +2 s first goes. At +2.5 s second goes and the sweeper sleeps until
    // kNothingDue.
    ASSERT_TRUE(clock.awaitSleep(since + 2s)) << "the sweeper waits for the oldest buffer to be due";
    clock.advance(500ms);
    recycler.give(second, 2 * kMiB);

    // Without the snapshot, the earlier sleep with the same since+2s deadline would satisfy the
    // wait before the sweeper has seen the advance.
    int sleeps = clock.sleeps();
    clock.advance(1499ms);
    ASSERT_TRUE(clock.awaitSleep(since + 2s, sleeps));
    EXPECT_TRUE(mapped(first, kMiB)) << "not yet due";

    sleeps = clock.sleeps();
    clock.advance(1ms);
    ASSERT_TRUE(clock.awaitSleep(since + 2500ms, sleeps));
    EXPECT_FALSE(mapped(first, kMiB));
    EXPECT_TRUE(mapped(second, 2 * kMiB));

    sleeps = clock.sleeps();
    clock.advance(500ms);
    ASSERT_TRUE(clock.awaitSleep(DrivenClock::kNothingDue, sleeps)) << "nothing kept: asleep until a buffer is";
    EXPECT_FALSE(mapped(second, 2 * kMiB));

    // A buffer kept later wakes it to wait for that one.
    uint8_t* third = recycler.allocate(kMiB, false);
    recycler.give(third, kMiB);
    // Giving a buffer wakes the sweeper from its kNothingDue sleep, and it then sleeps until that
    // buffer is due.
    ASSERT_TRUE(clock.awaitSleep(clock.now() + 2s));
    clock.advance(2s);
    ASSERT_TRUE(clock.awaitSleep(DrivenClock::kNothingDue));
    EXPECT_FALSE(mapped(third, kMiB));
}

// The sweeper must be gone when the last face engine closes: the host
// process is left without a thread of ours.
TEST(PixelRecyclerTest, TheLastHoldsEndGivesBackEverythingAndStopsTheSweeper) {
    DrivenClock clock;
    PixelRecycler recycler(bounds(), clock);
    // Both counts are taken before any Hold exists, so each later difference is the sweeper alone.
    const int threadsBefore = threadsOfThisProcess();
    const int blockingBefore = threadsBlockingSigterm();
    uint8_t* first = recycler.allocate(kMiB, false);
    uint8_t* second = recycler.allocate(kMiB, false);
    {
        PixelRecycler::Hold engine(recycler);
        {
            PixelRecycler::Hold other(recycler);
            recycler.give(first, kMiB);
            // Two Holds are alive but one thread is expected, so the sweeper is shared and is
            // started only once.
            ASSERT_TRUE(clock.awaitSleep(clock.now() + 2s));
            EXPECT_EQ(threadsOfThisProcess(), threadsBefore + 1);
            // The sweeper blocks SIGTERM, so a process-directed SIGTERM is never delivered to it.
            EXPECT_EQ(threadsBlockingSigterm(), blockingBefore + 1) << "the host's signals never land on it";
        }
        // Ending a Hold gives back idle buffers even though another Hold remains. first was idle
        // for less than 2 s here.
        EXPECT_FALSE(mapped(first, kMiB)) << "each engine's end gives back the idle buffers";
        EXPECT_EQ(threadsOfThisProcess(), threadsBefore + 1) << "an engine is left";
        recycler.give(second, kMiB);
    }
    EXPECT_FALSE(mapped(second, kMiB));
    // Settled, because the joined sweeper can stay in the kernel's thread count for a short time.
    EXPECT_EQ(threadsOfThisProcessSettledAt(threadsBefore), threadsBefore);

    // Without holders nothing starts a sweeper again.
    recycler.give(recycler.allocate(kMiB, false), kMiB);
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore);
}

}  // namespace

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "../src/NetPool.h"

namespace {

struct Net {
    static std::atomic<int> built;
    std::atomic<int> users{0};
    Net() { ++built; }
};
std::atomic<int> Net::built{0};

// Holds a lease on a thread of its own until let go.
struct Holder {
    explicit Holder(fsdk::detail::NetPool<Net>& pool)
        : thread([this, &pool] {
              auto net = pool.lease();
              held.set_value();
              release.get_future().wait();
          }) {
        held.get_future().wait();
    }
    void letGo() {
        release.set_value();
        thread.join();
    }
    std::promise<void> held, release;
    std::thread thread;
};

// Leases on a thread of its own.
struct Caller {
    explicit Caller(fsdk::detail::NetPool<Net>& pool)
        : thread([this, &pool] {
              auto net = pool.lease();
              served.set_value();
          }) {}
    bool servedWithin(std::chrono::seconds limit) { return done.wait_for(limit) == std::future_status::ready; }
    std::promise<void> served;
    std::future<void> done = served.get_future();
    std::thread thread;
};

TEST(NetPoolTest, BuildsCopiesOnlyUpToItsLimitAndNeverSharesOne) {
    Net::built = 0;
    fsdk::detail::NetPool<Net> pool([] { return std::make_unique<Net>(); }, 2);
    EXPECT_EQ(Net::built, 1);  // the first one at once
    std::atomic<int> running{0}, most{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                auto net = pool.lease();
                EXPECT_EQ(++net->users, 1);
                const int now = ++running;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                --running;
                --net->users;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_LE(Net::built, 2);
    EXPECT_LE(most.load(), 2);
}

TEST(NetPoolTest, AFailingFirstBuildFailsThePool) {
    EXPECT_THROW(fsdk::detail::NetPool<Net>([]() -> std::unique_ptr<Net> { throw std::runtime_error("no model"); }, 3),
                 std::runtime_error);
}

// Loading a copy takes a few times the model's size in passing; overlapping
// callers must not each load one.
TEST(NetPoolTest, BuildsOneCopyAtATimeAndServesEveryCaller) {
    std::atomic<int> building{0}, mostBuilding{0}, built{0};
    fsdk::detail::NetPool<Net> pool(
        [&] {
            const int now = ++building;
            int seen = mostBuilding.load();
            while (now > seen && !mostBuilding.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --building;
            ++built;
            return std::make_unique<Net>();
        },
        8);
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            auto net = pool.lease();
            EXPECT_EQ(++net->users, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            --net->users;
            ++served;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(served, 8);
    EXPECT_EQ(mostBuilding, 1);
    EXPECT_LE(built, 8);
}

TEST(NetPoolTest, AFailedBuildLetsWaitersGoOnAndALaterBuildTryAgain) {
    std::atomic<int> calls{0};
    fsdk::detail::NetPool<Net> pool(
        [&]() -> std::unique_ptr<Net> {
            if (++calls == 2) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                throw std::runtime_error("out of memory");
            }
            return std::make_unique<Net>();
        },
        3);
    {
        auto held = pool.lease();  // the first copy is busy: the next callers build
        std::atomic<int> failed{0};
        auto caller = [&] {
            try {
                pool.lease();
            } catch (const std::runtime_error&) {
                ++failed;
            }
        };
        std::thread first(caller);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::thread second(caller);  // waits for the failing build, then builds itself
        first.join();
        second.join();
        EXPECT_EQ(failed, 1);
    }
    EXPECT_EQ(calls, 3);
    auto a = pool.lease();
    auto b = pool.lease();  // both copies are there
    EXPECT_EQ(calls, 3);
}

// In a patient pool calls that merely touch share the copies there are; a
// caller left waiting longer than a lease usually lasts gets another one.
TEST(NetPoolTest, APatientPoolBuildsACopyOnlyForCallersThatKeepWaiting) {
    std::atomic<int> built{0};
    fsdk::detail::NetPool<Net> pool(
        [&] {
            ++built;
            return std::make_unique<Net>();
        },
        4, /*patient=*/true);
    {
        auto net = pool.lease();  // leases last about 40 ms here
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    {
        std::promise<void> held;
        std::thread holder([&] {
            auto net = pool.lease();
            held.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        held.get_future().wait();
        auto net = pool.lease();  // the holder's copy is back long before 40 ms
        holder.join();
    }
    EXPECT_EQ(built, 1);

    Holder holder(pool);
    Caller caller(pool);
    const bool servedWhileHeld = caller.servedWithin(std::chrono::seconds(10));
    holder.letGo();
    caller.thread.join();
    EXPECT_TRUE(servedWhileHeld);
    EXPECT_EQ(built, 2);
}

// A load takes far longer than a pass: the caller that starts one must not
// wait for it when a copy comes back first.
TEST(NetPoolTest, TheCallerThatStartsABuildTakesACopyGivenBackMeanwhile) {
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    std::atomic<int> calls{0};
    fsdk::detail::NetPool<Net> pool(
        [&] {
            if (++calls == 2)
                gate.wait();  // the second copy loads until the test lets it
            return std::make_unique<Net>();
        },
        2);
    Holder holder(pool);
    Caller caller(pool);
    while (calls < 2)
        std::this_thread::yield();
    holder.letGo();  // the first copy comes back while the second loads
    const bool servedFirst = caller.servedWithin(std::chrono::seconds(10));
    open.set_value();
    caller.thread.join();
    EXPECT_TRUE(servedFirst);
    auto a = pool.lease();
    auto b = pool.lease();  // the second copy still joined the pool
    EXPECT_EQ(calls, 2);
}

}  // namespace

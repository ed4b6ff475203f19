#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

}  // namespace

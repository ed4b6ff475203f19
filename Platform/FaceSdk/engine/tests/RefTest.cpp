/*
 * Tests the SDK's intrusive reference counting: Ref as a strong handle, WeakRef that can be locked
 * while the object lives, acquire adopting an existing reference, detach handing it out, and as
 * querying another interface. g_alive counts the live Thing objects, so each test can check that
 * the last release destroys the object and that it is destroyed only once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fsdk/Ref.h"
#include "fsdk/RefCountedImpl.h"

namespace {

struct IThing : fsdk::IRefCounted {
    virtual int value() const = 0;
};
struct IOther : fsdk::IRefCounted {};

// Shared by every test. Each test leaves it at 0, so a leak in one test also shows in the tests
// after it.
int g_alive = 0;

class Thing final : public fsdk::RefCountedImpl<IThing> {
public:
    explicit Thing(int v) : m_v(v) { ++g_alive; }
    ~Thing() override { --g_alive; }
    int value() const override { return m_v; }

private:
    int m_v;
};

TEST(RefTest, AcquireAdoptsAndLastReleaseDestroys) {
    {
        // acquire adopts the new object's single reference without adding one, so the count is 1
        // and not 2.
        fsdk::Ref<IThing> a = fsdk::acquire<IThing>(new Thing(7));
        EXPECT_EQ(a.getRefCount(), 1);
        fsdk::Ref<IThing> b = a;
        EXPECT_EQ(a.getRefCount(), 2);
        // Unlike acquire, construction from a raw pointer adds a reference, so the count goes from
        // 2 to 3.
        fsdk::Ref<IThing> c(a.get());  // shares
        EXPECT_EQ(a.getRefCount(), 3);
        b.reset();
        c = nullptr;
        EXPECT_EQ(a.getRefCount(), 1);
        EXPECT_EQ(a->value(), 7);
        EXPECT_EQ(g_alive, 1);
    }
    EXPECT_EQ(g_alive, 0);
}

TEST(RefTest, WeakRefLocksOnlyWhileAlive) {
    fsdk::WeakRef<IThing> weak;
    {
        auto strong = fsdk::make_ref<Thing>(3);
        fsdk::Ref<IThing> base = strong;
        weak = base;
        EXPECT_FALSE(weak.expired());
        auto locked = weak.lock();
        ASSERT_TRUE(locked);
        EXPECT_EQ(locked->value(), 3);
        // strong, base and locked: the weak reference does not count.
        EXPECT_EQ(strong.getRefCount(), 3);
    }
    EXPECT_EQ(g_alive, 0);
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak.lock());
    fsdk::WeakRef<IThing> copy = weak;  // a copy of an expired reference stays expired
    EXPECT_FALSE(copy.lock());
}

TEST(RefTest, DetachHandsTheReferenceOver) {
    auto r = fsdk::make_ref<Thing>(1);
    // detach leaves r empty and does not release, so the count stays 1 until back, which adopts it
    // without adding, ends.
    Thing* raw = r.detach();
    EXPECT_FALSE(r);
    EXPECT_EQ(raw->getRefCount(), 1);
    auto back = fsdk::acquire(raw);
    EXPECT_EQ(back.getRefCount(), 1);
}

TEST(RefTest, AsGivesAnotherViewOrNull) {
    fsdk::Ref<IThing> thing = fsdk::make_ref<Thing>(2);
    fsdk::Ref<fsdk::IRefCounted> root = thing;
    EXPECT_EQ(root.as<IThing>(), thing);
    EXPECT_FALSE(root.as<IOther>());
    // Still 2, thing and root, so the temporary made by as has already been released.
    EXPECT_EQ(thing.getRefCount(), 2);
}

TEST(RefTest, ConcurrentRetainReleaseAndLock) {
    auto strong = fsdk::make_ref<Thing>(5);
    // Four threads each copy and lock 10,000 times. The final count of 1 shows that every retain
    // was matched by a release. An ASSERT failure inside a thread only returns from that thread's
    // lambda.
    fsdk::WeakRef<IThing> weak{fsdk::Ref<IThing>(strong)};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                fsdk::Ref<Thing> copy = strong;
                auto locked = weak.lock();
                ASSERT_TRUE(locked);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(strong.getRefCount(), 1);
    strong.reset();
    EXPECT_FALSE(weak.lock());
    EXPECT_EQ(g_alive, 0);
}

}  // namespace

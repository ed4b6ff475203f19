// Giving a copy back to a NetPool happens in a lease's destructor, where a
// failed allocation could only end the process. This binary replaces the
// global allocation functions so that a test can make them fail on its own
// thread; the rest of the process allocates as usual.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "../src/NetPool.h"

namespace {

thread_local bool tNoMemory = false;

// Allocation on this thread fails from Start() until the end of the scope.
struct NoMemoryHere {
    void Start() { tNoMemory = true; }
    ~NoMemoryHere() { tNoMemory = false; }
};

struct Net {};

}  // namespace

// All plain forms are replaced together, so that a sanitizer's own forms
// never pair with these.
void* operator new(std::size_t size) {
    if (!tNoMemory) {
        if (void* p = std::malloc(size == 0 ? 1 : size))
            return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Every copy the pool built comes back with no memory to be had: the pool
// holds room for all of them from the moment each was added.
TEST(NetPoolGiveBackTest, CopiesGoBackWithoutAllocating) {
    fsdk::detail::NetPool<Net> pool([] { return std::make_unique<Net>(); }, 3);
    bool refused = false;
    {
        NoMemoryHere noMemory;
        auto a = pool.lease();
        auto b = pool.lease();  // all busy: each further lease builds a copy
        auto c = pool.lease();
        EXPECT_NE(&*a, &*b);
        EXPECT_NE(&*b, &*c);
        noMemory.Start();
        try {
            void* volatile kept = ::operator new(16);  // volatile: not optimised away
            ::operator delete(kept);
        } catch (const std::bad_alloc&) {
            refused = true;
        }
    }  // c, b and a go back before noMemory ends
    EXPECT_TRUE(refused);
    auto a = pool.lease();
    auto b = pool.lease();
    auto c = pool.lease();  // all three are there again
}

}  // namespace

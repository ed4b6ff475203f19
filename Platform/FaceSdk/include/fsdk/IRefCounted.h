#pragma once

#include <atomic>
#include <cstdint>

#include "fsdk/Def.h"

namespace fsdk {

// Counts shared by a reference-counted object and its weak references. It
// outlives the object while weak references remain, so a weak reference can
// always ask whether the object is still alive.
class RefCounter final {
public:
    RefCounter() noexcept = default;
    RefCounter(const RefCounter&) = delete;
    RefCounter& operator=(const RefCounter&) = delete;

    int32_t retainStrong() noexcept { return m_strong.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t releaseStrong() noexcept { return m_strong.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    // Takes a strong reference only while at least one exists.
    bool tryRetainStrong() noexcept {
        int32_t n = m_strong.load(std::memory_order_relaxed);
        while (n > 0) {
            if (m_strong.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
                return true;
        }
        return false;
    }
    int32_t strongCount() const noexcept { return m_strong.load(std::memory_order_acquire); }

    void retainWeak() noexcept { m_weak.fetch_add(1, std::memory_order_relaxed); }
    // The counter frees itself with the last weak reference (all strong
    // references together hold one weak reference).
    void releaseWeak() noexcept {
        if (m_weak.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    // Weak references held by users, not counting the one of the strong group.
    int32_t weakCount() const noexcept {
        const int32_t w = m_weak.load(std::memory_order_acquire);
        return strongCount() > 0 ? w - 1 : w;
    }

private:
    ~RefCounter() = default;
    std::atomic<int32_t> m_strong{1};
    std::atomic<int32_t> m_weak{1};
};

// Root of every SDK object. Objects start with one strong reference that the
// creator hands over; the last release destroys the object.
struct IRefCounted {
    virtual int32_t retain() noexcept = 0;
    virtual int32_t release() noexcept = 0;
    virtual int32_t getRefCount() const noexcept = 0;
    // The object's counter, for weak references; valid while the object lives.
    virtual RefCounter* getRefCounter() const noexcept = 0;

protected:
    virtual ~IRefCounted() = default;
};

}  // namespace fsdk

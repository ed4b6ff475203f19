// Pieces shared by every test-host object: destroy counting and the log of
// contract breaches seen by the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TestHost {

// Counts Destroy() calls on one host object. A copy stays valid after the
// object is gone, so a test can check a buffer the receiver has released.
class DestroyCounter {
public:
    DestroyCounter() : m_count(std::make_shared<std::atomic<int>>(0)) {}
    int Count() const { return m_count->load(); }
    bool DestroyedOnce() const { return Count() == 1; }
    bool Destroyed() const { return Count() > 0; }
    // Returns the count after this call.
    int Add() const { return ++*m_count; }

private:
    std::shared_ptr<std::atomic<int>> m_count;
};

// Breaches of the host contracts seen by the host objects (double Destroy,
// use after Destroy, a second Commit...). Shared by the objects of one host;
// thread-safe.
class ProblemLog {
public:
    void Add(std::string text);
    std::vector<std::string> All() const;
    bool Empty() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_problems;  // guarded by m_mutex
};

using ProblemLogPtr = std::shared_ptr<ProblemLog>;

// Process-wide register of the test host's live multimedia buffers (keyed by
// their IMultimediaBuffer address), so the host destroys at its end only the
// buffers still alive: a test may keep a taken buffer on its stack. Each
// registration gets a fresh serial, so a reused address is not mistaken for
// an earlier buffer. Thread-safe.
class LiveBuffers {
public:
    static std::uint64_t Register(const void* buffer);
    static void Unregister(const void* buffer);
    // The serial of the live buffer at `buffer`, or 0.
    static std::uint64_t SerialOf(const void* buffer);
};

// Registers its owner for as long as it lives.
class LiveBuffer {
public:
    explicit LiveBuffer(const void* buffer) : m_buffer(buffer) { LiveBuffers::Register(buffer); }
    ~LiveBuffer() { LiveBuffers::Unregister(m_buffer); }
    LiveBuffer(const LiveBuffer&) = delete;
    LiveBuffer& operator=(const LiveBuffer&) = delete;

private:
    const void* const m_buffer;
};

// Who releases an object handed out by the host. The maker keeps objects it
// hands to the plug-in alive until the maker goes (Destroy only counts), so a
// second Destroy or a late call is recorded instead of crashing; buffers the
// test hands to a receiver are deleted by their Destroy.
enum class Ownership { Maker, Receiver };

}  // namespace TestHost

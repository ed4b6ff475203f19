// Ends the process when a scope is not left in time: a test of code that
// could spin or block forever fails with a message instead of hanging ctest.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace TestHost {

// Threads: the constructor starts one thread that waits on `m_done` under
// `m_mutex` until the destructor sets it or the limit passes; then it writes
// `what` to stderr and aborts the process.
class Watchdog {
public:
    explicit Watchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(120))
        : m_what(std::move(what)), m_thread([this, limit] { Watch(limit); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void Watch(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, limit, [this] { return m_done; })) return;
        std::fprintf(stderr, "Watchdog: %s did not finish within %lld s\n", m_what.c_str(),
                     static_cast<long long>(limit.count()));
        std::abort();
    }

    const std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;  // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace TestHost

#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fsdk::detail {

// Instances of one net, each serving one call at a time. The first instance
// is built at once (so a missing model fails the object's creation), further
// ones on demand up to the pool's limit, so the memory grows only with the
// concurrency actually seen. Any thread may lease.
//
// A patient pool serves nets called now and then, whose calls overlap only
// in bursts (the estimators of a track's best shot, when the tracks of many
// streams end together): a caller that finds every copy busy there waits as
// long as a lease usually lasts before it asks for another when callers have
// had to wait of late, and four times that when they rarely wait. Copies are
// never dropped, and each holds its own activations, so one built for each
// caller of a burst would stay for good. The nets of every frame (detector,
// landmarks) grow at once instead: there a caller kept waiting holds up its
// stream, and streams starting together fell behind.
//
// One instance is built at a time: loading a model takes a few times its size
// in passing and far longer than a pass, so callers that overlap while one
// loads wait for it or for a returned instance instead of each loading their
// own (a burst of calls would otherwise leave as many copies, and the memory
// of as many loads, behind). Builds after the first run on a thread of their
// own, and the caller that asked for one takes whichever copy is free first:
// a returned one usually comes long before the new one is loaded. A failed
// build fails the call that asked for it, unless that call was served
// before the build ended; a later call tries again.
template <class Net>
class NetPool {
    using Clock = std::chrono::steady_clock;

public:
    using Factory = std::function<std::unique_ptr<Net>()>;

    NetPool(Factory factory, int limit, bool patient = false)
        : m_factory(std::move(factory)), m_limit(limit < 1 ? 1 : limit), m_patient(patient) {
        m_idle.push_back(build());
        m_created = 1;
    }

    class Lease {
    public:
        Lease(NetPool& pool, std::unique_ptr<Net> net) : m_pool(pool), m_net(std::move(net)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { m_pool.giveBack(std::move(m_net), Clock::now() - m_since); }
        Net& operator*() const { return *m_net; }
        Net* operator->() const { return m_net.get(); }

    private:
        NetPool& m_pool;
        std::unique_ptr<Net> m_net;
        const Clock::time_point m_since = Clock::now();
    };

    Lease lease() {
        std::unique_lock<std::mutex> lock(m_mutex);
        uint64_t mine = 0;  // the build this caller started, if any
        const Clock::time_point arrived = Clock::now();
        for (;;) {
            if (mine != 0 && m_failed == mine) {
                std::exception_ptr error = m_error;
                m_failed = 0;
                m_error = nullptr;
                std::rethrow_exception(error);
            }
            if (!m_idle.empty()) {
                std::unique_ptr<Net> net = std::move(m_idle.back());
                m_idle.pop_back();
                const Clock::duration waited = std::min<Clock::duration>(Clock::now() - arrived, kLongest);
                m_waited = (7 * m_waited + waited) / 8;
                return Lease(*this, std::move(net));
            }
            if (mine != 0 && m_finished >= mine)
                mine = 0;  // built, but another caller took the copy first
            if (mine == 0 && m_created < m_limit && !m_growing) {
                const Clock::duration patience = !m_patient              ? Clock::duration::zero()
                                                 : 4 * m_waited >= m_held ? m_held
                                                                          : 4 * m_held;
                const Clock::time_point due = arrived + patience;
                if (Clock::now() < due) {
                    m_available.wait_until(lock, due);
                    continue;
                }
                // Room for the new copy in the idle list before it exists: a
                // lease gives its copy back from a destructor, which must not
                // allocate, and neither must the build's thread.
                m_idle.reserve(m_created + 1);
                ++m_created;
                m_growing = true;
                mine = ++m_started;
                // The caller does not wait for the build as such: a copy given
                // back meanwhile serves it sooner, and the new one the next.
                std::thread done = std::move(m_loader);  // past its build; only its exit is left
                try {
                    m_loader = std::thread([this, mine] { grow(mine); });
                } catch (...) {
                    --m_created;
                    m_growing = false;
                    lock.unlock();
                    m_available.notify_all();  // another caller may build
                    if (done.joinable())
                        done.join();
                    throw;
                }
                if (done.joinable()) {
                    lock.unlock();  // leases go back meanwhile
                    done.join();
                    lock.lock();
                    continue;  // things may have changed
                }
            }
            m_available.wait(lock);
        }
    }

    ~NetPool() {
        if (m_loader.joinable())
            m_loader.join();
    }

    int limit() const noexcept { return m_limit; }

private:
    // Runs the factory on a short-lived thread of its own. A load passes
    // through a few times the model's size in small blocks, which the
    // allocator keeps in the arena of the loading thread; a new thread takes
    // the arena the last loader left, so that memory serves every load
    // instead of staying behind in each thread that once loaded a copy.
    std::unique_ptr<Net> build() {
        std::unique_ptr<Net> net;
        std::exception_ptr error;
        std::thread loader([&] { net = make(error); });
        loader.join();
        if (error)
            std::rethrow_exception(error);
        return net;
    }

    // Build number `ticket`, on a thread of its own as in build().
    void grow(uint64_t ticket) {
        std::exception_ptr error;
        std::unique_ptr<Net> net = make(error);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (net) {
                m_idle.push_back(std::move(net));
            } else {
                --m_created;  // a later caller may try again
                m_failed = ticket;
                m_error = error ? error : std::make_exception_ptr(std::runtime_error("net not built"));
            }
            m_finished = ticket;
            m_growing = false;
        }
        m_available.notify_all();
    }

    std::unique_ptr<Net> make(std::exception_ptr& error) noexcept {
        try {
            return m_factory();
        } catch (...) {
            error = std::current_exception();
            return nullptr;
        }
    }

    void giveBack(std::unique_ptr<Net> net, Clock::duration held) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_idle.push_back(std::move(net));
            // Averages, and bounded, so that one stalled call neither stops
            // growth for long nor starts it.
            held = std::min<Clock::duration>(held, kLongest);
            m_held = m_returned ? (3 * m_held + held) / 4 : held;
            m_returned = true;
        }
        m_available.notify_one();
    }

    const Factory m_factory;
    const int m_limit;
    const bool m_patient;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<Net>> m_idle;  // room for every copy created; guarded by m_mutex
    int m_created = 0;                          // guarded by m_mutex
    bool m_growing = false;                     // an instance is being built; guarded by m_mutex
    uint64_t m_started = 0;                     // builds started; guarded by m_mutex
    uint64_t m_finished = 0;                    // the last build over; guarded by m_mutex
    uint64_t m_failed = 0;                      // a failed build whose caller has not seen it; guarded by m_mutex
    std::exception_ptr m_error;                 // its error; guarded by m_mutex
    std::thread m_loader;                       // builds copies after the first; guarded by m_mutex
    // How long leases last and callers wait, on average. Until a lease has
    // come back one counts as the longest: streams that start together
    // overlap in their first passes, the slowest ones, and that alone should
    // not leave a copy for each of them.
    static constexpr Clock::duration kLongest = std::chrono::milliseconds(50);
    Clock::duration m_held = kLongest;                   // guarded by m_mutex
    Clock::duration m_waited = Clock::duration::zero();  // guarded by m_mutex
    bool m_returned = false;                             // guarded by m_mutex
};

}  // namespace fsdk::detail

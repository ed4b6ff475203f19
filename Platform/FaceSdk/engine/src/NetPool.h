#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fsdk::detail {

// Instances of one net, each serving one call at a time. The first instance
// is built at once (so a missing model fails the object's creation), further
// ones on demand up to the pool's limit, so the memory grows only with the
// concurrency actually seen. Any thread may lease.
//
// One instance is built at a time: loading a model takes a few times its size
// in passing and far longer than a pass, so callers that overlap while one
// loads wait for it or for a returned instance instead of each loading their
// own (a burst of calls would otherwise leave as many copies, and the memory
// of as many loads, behind).
template <class Net>
class NetPool {
public:
    using Factory = std::function<std::unique_ptr<Net>()>;

    NetPool(Factory factory, int limit) : m_factory(std::move(factory)), m_limit(limit < 1 ? 1 : limit) {
        m_idle.push_back(build());
        m_created = 1;
    }

    class Lease {
    public:
        Lease(NetPool& pool, std::unique_ptr<Net> net) : m_pool(pool), m_net(std::move(net)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { m_pool.giveBack(std::move(m_net)); }
        Net& operator*() const { return *m_net; }
        Net* operator->() const { return m_net.get(); }

    private:
        NetPool& m_pool;
        std::unique_ptr<Net> m_net;
    };

    Lease lease() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (!m_idle.empty()) {
                std::unique_ptr<Net> net = std::move(m_idle.back());
                m_idle.pop_back();
                return Lease(*this, std::move(net));
            }
            if (m_created < m_limit && !m_growing) {
                ++m_created;
                m_growing = true;
                lock.unlock();
                std::unique_ptr<Net> net;
                try {
                    net = build();
                } catch (...) {
                    lock.lock();
                    --m_created;
                    m_growing = false;
                    lock.unlock();
                    m_available.notify_all();
                    throw;
                }
                lock.lock();
                m_growing = false;
                lock.unlock();
                // Waiters may build the next one.
                m_available.notify_all();
                return Lease(*this, std::move(net));
            }
            m_available.wait(lock);
        }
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
        std::thread loader([&] {
            try {
                net = m_factory();
            } catch (...) {
                error = std::current_exception();
            }
        });
        loader.join();
        if (error)
            std::rethrow_exception(error);
        return net;
    }

    void giveBack(std::unique_ptr<Net> net) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_idle.push_back(std::move(net));
        }
        m_available.notify_one();
    }

    const Factory m_factory;
    const int m_limit;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<Net>> m_idle;  // guarded by m_mutex
    int m_created = 0;                          // guarded by m_mutex
    bool m_growing = false;                     // an instance is being built; guarded by m_mutex
};

}  // namespace fsdk::detail

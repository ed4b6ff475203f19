#include "ZelRiDezaz/ThreadPool.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace ZelRiDezaz {

namespace {

// Boost.Asio's thread pool does the queueing and the running; this class adds
// the queue limit, growth up to maxThreads and the refusal after Shutdown.
//
// Threads: Post from any thread; workers run tasks and touch only m_pending;
// Shutdown and the destructor from a thread outside the pool.
// m_mutex guards m_open, m_dropQueued, m_pending and m_extraWorkers.
class DynamicThreadPool final : public IDynamicThreadPool {
public:
    DynamicThreadPool(ZEL8::ILogger* logger, std::string name, std::size_t maxQueueLength, std::size_t minThreads,
                      std::size_t maxThreads, bool finishQueueOnShutdown)
        : m_logger(logger),
          m_name(std::move(name)),
          m_maxQueueLength(maxQueueLength),
          m_minThreads(std::max<std::size_t>(minThreads, 1)),
          m_maxThreads(std::max(m_minThreads, maxThreads)),
          m_finishQueueOnShutdown(finishQueueOnShutdown),
          m_pool(m_minThreads) {}

    ~DynamicThreadPool() override { Shutdown(); }

    bool Post(Task_t&& task) override {
        if (!task) {
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_open || (m_maxQueueLength != 0 && m_pending >= m_maxQueueLength)) {
                return false;
            }
            ++m_pending;
            // Every worker is busy and the pool may grow: attach one more.
            if (m_pending > m_minThreads + m_extraWorkers.size() &&
                m_minThreads + m_extraWorkers.size() < m_maxThreads) {
                m_extraWorkers.emplace_back([this] { m_pool.attach(); });
            }
        }
        boost::asio::post(m_pool, [this, t = std::move(task)]() { Run(t); });
        return true;
    }

    void Shutdown() override {
        std::vector<std::thread> extra;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_open) {
                return;
            }
            m_open = false;
            m_dropQueued = !m_finishQueueOnShutdown;
            extra.swap(m_extraWorkers);
        }
        // Dropped tasks still pass through Run, which destroys them unrun, so
        // the promise of a dropped PostTask is broken rather than left pending.
        m_pool.join();
        for (auto& t : extra) {
            t.join();
        }
    }

private:
    void Run(const Task_t& task) {
        bool drop = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            drop = m_dropQueued;
        }
        try {
            if (!drop) {
                task();
            }
        } catch (const std::exception& e) {
            Report(e.what());
        } catch (...) {
            Report("non-standard exception");
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_pending;
    }

    void Report(const char* what) {
        // A task that throws must not take the worker down with it.
        if (m_logger != nullptr && m_logger->GetLogLevel() <= ZEL8::LOG_ERROR) {
            const std::string text = "Task of pool '" + m_name + "' failed: " + what;
            m_logger->Log(ZEL8::LOG_ERROR, __FILE__, __LINE__, "Run", text.c_str());
        }
    }

    ZEL8::ILogger* const m_logger;
    const std::string m_name;
    const std::size_t m_maxQueueLength;
    const std::size_t m_minThreads;
    const std::size_t m_maxThreads;
    const bool m_finishQueueOnShutdown;

    std::mutex m_mutex;
    bool m_open = true;
    bool m_dropQueued = false;
    std::size_t m_pending = 0;
    std::vector<std::thread> m_extraWorkers;

    boost::asio::thread_pool m_pool;
};

}  // namespace

PDynamicThreadPool CreateDynamicThreadPool(ZEL8::ILogger* logger, const std::string& name, std::size_t maxQueueLength,
                                           std::size_t minThreads, std::size_t maxThreads,
                                           bool finishQueueOnShutdown) {
    return std::make_shared<DynamicThreadPool>(logger, name, maxQueueLength, minThreads, maxThreads,
                                               finishQueueOnShutdown);
}

}  // namespace ZelRiDezaz

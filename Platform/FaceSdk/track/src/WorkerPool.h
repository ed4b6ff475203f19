#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tsdk {
namespace detail {

// Fixed set of worker threads running posted tasks in posting order.
// post() and stop() may come from any thread, stop() also from a worker.
class WorkerPool {
public:
    explicit WorkerPool(size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False once the pool is stopped; the task is then destroyed unrun.
    bool post(std::function<void()> task);

    // Drops the tasks not yet started and waits for the running ones. From a
    // worker of this pool it cannot wait: the workers are joined by the
    // destructor instead.
    void stop();

    // Index of the calling worker of this pool, or -1 for other threads.
    int currentWorker() const;
    size_t size() const { return m_threads.size(); }

private:
    // Shared with the workers, so a worker outlives a pool destroyed from
    // inside one of its own tasks.
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks; // guarded by mutex
        bool stopping = false;                   // guarded by mutex
    };
    static void run(std::shared_ptr<Queue> queue, const WorkerPool* pool, size_t index);

    std::shared_ptr<Queue> m_queue;
    std::mutex m_joinMutex; // serialises joins; never taken with the queue's mutex held
    std::vector<std::thread> m_threads;
};

} // namespace detail
} // namespace tsdk

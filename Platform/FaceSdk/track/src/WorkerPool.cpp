/*
 * Runs posted tasks on a fixed set of threads that take them from one shared queue. Each worker
 * records in thread-locals which pool it belongs to and its index, so stop() and the destructor
 * can tell when they run on one of their own workers and must not join it. Every worker holds the
 * queue by shared_ptr, so a detached worker keeps a valid queue after its pool is gone.
 */
#include "WorkerPool.h"

namespace tsdk {
namespace detail {

namespace {
thread_local const WorkerPool* t_pool = nullptr;
thread_local int t_index = -1;
} // namespace

WorkerPool::WorkerPool(size_t threads) : m_queue(std::make_shared<Queue>()) {
    m_threads.reserve(threads);
    for (size_t i = 0; i < threads; ++i)
        m_threads.emplace_back(&WorkerPool::run, m_queue, this, i);
}

WorkerPool::~WorkerPool() {
    stop();
    std::lock_guard<std::mutex> join(m_joinMutex);
    for (std::thread& t : m_threads) {
        if (!t.joinable())
            continue;
        // A thread cannot join itself; std::thread would throw for it.
        if (t.get_id() == std::this_thread::get_id())
            t.detach(); // destroyed from inside a task: this worker ends on its own
        else
            t.join();
    }
}

bool WorkerPool::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        if (m_queue->stopping)
            return false;
        m_queue->tasks.push_back(std::move(task));
    }
    m_queue->wake.notify_one();
    return true;
}

void WorkerPool::stop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        m_queue->stopping = true;
        // Tasks not yet started are swapped out and destroyed outside the lock, so a task's
        // destructor may call post or stop without deadlocking on the queue mutex.
        dropped.swap(m_queue->tasks);
    }
    m_queue->wake.notify_all();
    dropped.clear();
    // On a worker of this pool, stop returns without joining; the destructor joins the other
    // workers or detaches this one.
    if (currentWorker() >= 0)
        return;
    std::lock_guard<std::mutex> join(m_joinMutex);
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
}

int WorkerPool::currentWorker() const {
    return t_pool == this ? t_index : -1;
}

void WorkerPool::run(std::shared_ptr<Queue> queue, const WorkerPool* pool, size_t index) {
    t_pool = pool;
    t_index = static_cast<int>(index);
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(queue->mutex);
            queue->wake.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
            // Once stopping is set, a worker leaves even if tasks were posted; stop has already
            // dropped them.
            if (queue->stopping)
                break;
            task = std::move(queue->tasks.front());
            queue->tasks.pop_front();
        }
        // The task runs without the lock, so other workers keep taking tasks and a task may post
        // more.
        task();
    }
    t_pool = nullptr;
    t_index = -1;
}

} // namespace detail
} // namespace tsdk

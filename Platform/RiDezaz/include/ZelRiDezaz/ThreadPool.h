// Dynamic worker-thread pool of the platform utility library.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/exception_ptr.hpp>
#include <boost/function.hpp>
#include <boost/thread/future.hpp>

#include "ZEL8/Services.h"

namespace ZelRiDezaz {

// The future PostTask returns for a callable with result T.
template <class T>
using Future_t = decltype(std::declval<boost::promise<T>&>().get_future());

// A task the pool could not accept.
class XDynamicThreadPoolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs posted tasks on its worker threads. Post and PostTask may be called
// from any thread, including the pool's own workers; the pool must not be
// destroyed from one of its own workers.
class IDynamicThreadPool {
public:
    using Task_t = boost::function<void()>;

    virtual ~IDynamicThreadPool() = default;

    // True when the pool accepted the task; it then runs exactly once on one
    // worker. False when the pool is shut down or its queue is full.
    virtual bool Post(Task_t&& task) = 0;

    // Stops accepting tasks; finishes the queued ones or drops them, as chosen
    // at creation, and joins the workers. Safe to call more than once.
    virtual void Shutdown() = 0;

    // Runs `f` on a worker; the future carries its result or the exception
    // that escaped it. Throws XDynamicThreadPoolError when the pool refuses.
    template <class F>
    auto PostTask(F f);
};

using PDynamicThreadPool = std::shared_ptr<IDynamicThreadPool>;

// logger: where failing tasks are reported; may be null, not owned.
// maxQueueLength: tasks accepted but not yet finished, at most (0: no limit).
// minThreads, maxThreads: workers started at once, and the most the pool
// grows to while tasks wait (maxThreads below minThreads counts as minThreads;
// at least one worker always runs).
// finishQueueOnShutdown: Shutdown (and destruction) runs the queued tasks
// first instead of dropping them.
PDynamicThreadPool CreateDynamicThreadPool(ZEL8::ILogger* logger, const std::string& name, std::size_t maxQueueLength,
                                           std::size_t minThreads, std::size_t maxThreads,
                                           bool finishQueueOnShutdown);

template <class F>
auto IDynamicThreadPool::PostTask(F f) {
    using Result = std::invoke_result_t<F&>;
    auto promise = std::make_shared<boost::promise<Result>>();
    auto future = promise->get_future();
    // Held by pointer so that move-only callables fit into a Task_t.
    auto fn = std::make_shared<F>(std::move(f));
    Task_t task = [promise, fn]() {
        try {
            if constexpr (std::is_void_v<Result>) {
                (*fn)();
                promise->set_value();
            } else {
                promise->set_value((*fn)());
            }
        } catch (...) {
            promise->set_exception(boost::current_exception());
        }
    };
    if (!Post(std::move(task))) {
        throw XDynamicThreadPoolError("unable to post a task into the pool");
    }
    return future;
}

}  // namespace ZelRiDezaz

/*
 * Tests of the dynamic thread pool. Results and exceptions travel through PostTask futures, one
 * worker keeps posting order, the queue limit, empty tasks and Shutdown lead to refusals, and
 * shutdown either finishes or drops the queue as configured. Other tests cover growth to
 * maxThreads and logging of tasks posted with Post that throw. Gates and latches keep tasks
 * blocked so each test controls how many are pending when it posts or shuts down.
 */
#include "ZelRiDezaz/ThreadPool.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/thread/latch.hpp>
#include <gtest/gtest.h>

namespace {

using ZelRiDezaz::CreateDynamicThreadPool;
using ZelRiDezaz::XDynamicThreadPoolError;

// Collects log text so the pool's failure report can be compared word for word.
struct RecordingLogger : ZEL8::ILogger {
    std::mutex mutex;
    std::vector<std::string> entries;
    void* QueryContract(const char*) override { return nullptr; }
    const void* QueryConstContract(const char*) const override { return nullptr; }
    // Reports the debug level so the pool's level check against LOG_ERROR lets failure reports
    // through.
    int32_t GetLogLevel() const override { return ZEL8::LOG_DEBUG; }
    void Log(int32_t, const char* text) override { Add(text); }
    void Log(int32_t, const char*, int32_t, const char*, const char* text) override { Add(text); }
    void Add(const char* text) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.emplace_back(text);
    }
};

// A gate a task can wait on, so tests control when workers are busy.
struct Gate {
    boost::promise<void> open;
    // Shared so several tasks can each hold a copy and all wake when open is set.
    boost::shared_future<void> opened = open.get_future().share();
};

TEST(DynamicThreadPool, PostTaskRunsOnAWorkerAndReturnsTheValue) {
    auto pool = CreateDynamicThreadPool(nullptr, "PivotFaceDetector", 256, 1, 1, true);
    auto future = pool->PostTask([] { return std::this_thread::get_id(); });
    // The result has to come from a worker thread, not the posting one.
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(DynamicThreadPool, OneWorkerRunsTasksInOrderOnOneThread) {
    auto pool = CreateDynamicThreadPool(nullptr, "p", 256, 1, 1, true);
    // The futures' completion orders these writes before the checks below, so no lock is needed.
    std::vector<int> order;  // touched only by the single worker
    std::set<std::thread::id> threads;
    std::vector<ZelRiDezaz::Future_t<void>> futures;
    for (int i = 0; i < 20; ++i) {
        futures.push_back(pool->PostTask([&, i] {
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        }));
    }
    for (auto& f : futures) {
        f.get();
    }
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_EQ(threads.size(), 1u);
}

TEST(DynamicThreadPool, ExceptionOfTheTaskReachesTheFuture) {
    auto pool = CreateDynamicThreadPool(nullptr, "p", 256, 1, 1, true);
    // PostTask catches the exception inside the task and stores it in the promise; get rethrows
    // it.
    auto future = pool->PostTask([]() -> int { throw std::runtime_error("boom"); });
    try {
        future.get();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "boom");
    }
    // The worker survives.
    EXPECT_EQ(pool->PostTask([] { return 7; }).get(), 7);
}

TEST(DynamicThreadPool, MoveOnlyCallable) {
    auto pool = CreateDynamicThreadPool(nullptr, "p", 256, 1, 1, true);
    auto value = std::make_unique<int>(5);
    // PostTask keeps the callable behind a shared pointer, which lets a lambda owning a unique_ptr
    // fit into a copyable Task_t.
    EXPECT_EQ(pool->PostTask([v = std::move(value)] { return *v; }).get(), 5);
}

TEST(DynamicThreadPool, FullQueueRefusesAndPostTaskThrows) {
    // Queue limit 2 with one worker: the blocked first task and the waiting second task make 2
    // pending, so the third post is refused.
    auto pool = CreateDynamicThreadPool(nullptr, "p", 2, 1, 1, true);
    Gate gate;
    auto first = pool->PostTask([f = gate.opened] { f.wait(); });
    auto second = pool->PostTask([] {});
    EXPECT_FALSE(pool->Post([] {}));
    try {
        pool->PostTask([] {});
        FAIL() << "no exception";
    } catch (const XDynamicThreadPoolError& e) {
        EXPECT_STREQ(e.what(), "unable to post a task into the pool");
    }
    gate.open.set_value();
    first.get();
    second.get();
    // Room again once the queue drained.
    EXPECT_NO_THROW(pool->PostTask([] {}).get());
}

TEST(DynamicThreadPool, RefusesAfterShutdownAndEmptyTasks) {
    auto pool = CreateDynamicThreadPool(nullptr, "p", 0, 1, 1, true);
    // An empty function is refused before the pool state is even checked.
    EXPECT_FALSE(pool->Post(ZelRiDezaz::IDynamicThreadPool::Task_t()));
    pool->Shutdown();
    // The second call finds the pool already closed and returns at once.
    pool->Shutdown();
    EXPECT_FALSE(pool->Post([] {}));
    EXPECT_THROW(pool->PostTask([] {}), XDynamicThreadPoolError);
}

TEST(DynamicThreadPool, ShutdownFinishesQueuedTasksWhenAskedTo) {
    // A limit of 0 means no queue limit, so all 50 posts are accepted; Shutdown returns only after
    // the queued tasks have run.
    auto pool = CreateDynamicThreadPool(nullptr, "p", 0, 1, 1, true);
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(pool->Post([&] { ++ran; }));
    }
    pool->Shutdown();
    EXPECT_EQ(ran.load(), 50);
}

TEST(DynamicThreadPool, ShutdownDropsQueuedTasksOtherwise) {
    auto pool = CreateDynamicThreadPool(nullptr, "p", 0, 1, 1, false);
    Gate gate;
    boost::latch started(1);
    auto running = pool->PostTask([&started, f = gate.opened] {
        started.count_down();
        f.wait();
    });
    auto queued = pool->PostTask([] {});
    started.wait();
    std::thread opener([&] {
        // The delay lets Shutdown mark the queue as dropped before the running task is released,
        // so the queued task reaches Run after the mark.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.open.set_value();
    });
    pool->Shutdown();
    opener.join();
    running.get();
    // The dropped task's promise is broken, never left hanging.
    EXPECT_ANY_THROW(queued.get());
}

TEST(DynamicThreadPool, GrowsUpToMaxThreadsWhileTasksWait) {
    // With one to three workers, the second post makes 2 pending against 1 worker and attaches
    // one, and the third makes 3 against 2 and attaches another.
    auto pool = CreateDynamicThreadPool(nullptr, "p", 0, 1, 3, true);
    boost::latch allStarted(3);
    Gate gate;
    std::vector<ZelRiDezaz::Future_t<std::thread::id>> futures;
    for (int i = 0; i < 3; ++i) {
        futures.push_back(pool->PostTask([&allStarted, f = gate.opened] {
            allStarted.count_down();
            f.wait();
            return std::this_thread::get_id();
        }));
    }
    // Three tasks blocked at once need three workers.
    allStarted.wait();
    gate.open.set_value();
    std::set<std::thread::id> threads;
    for (auto& f : futures) {
        threads.insert(f.get());
    }
    EXPECT_EQ(threads.size(), 3u);
}

TEST(DynamicThreadPool, PostedTaskThatThrowsIsLogged) {
    RecordingLogger logger;
    auto pool = CreateDynamicThreadPool(&logger, "named", 0, 1, 1, true);
    // Post rather than PostTask, so the exception escapes into the pool's Run, which logs it;
    // Shutdown joins the workers before entries are read.
    ASSERT_TRUE(pool->Post([] { throw std::runtime_error("bad"); }));
    pool->Shutdown();
    ASSERT_EQ(logger.entries.size(), 1u);
    EXPECT_EQ(logger.entries[0], "Task of pool 'named' failed: bad");
}

}  // namespace

/*
 * Runs small tasks through SimpleTaskManager and the shared ThreadPool and checks limits, waiting,
 * exceptions and clearing. One functor records how many of its calls overlap, another holds a
 * worker at a known point, so the results don't hang on luck in scheduling. Tasks refer to these
 * functors rather than copy them, so a functor is declared before the manager that runs it and
 * outlives it. Counts of finished tasks are read after waitCompletion() or the manager's
 * destructor has returned.
 */
#include <libutilkit/simpletaskmanager.h>

#include <libjournal/logcapture.h>

#include <boost/ref.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Counts how many of its tasks run at once.
struct ConcurrencyProbe
{
    std::atomic<int> running {0};
    std::atomic<int> peak {0};
    std::atomic<int> done {0};

    void operator()()
    {
        const int now = ++running;
        int seen = peak.load();
        // A failed exchange reloads seen, so the loop ends once peak is at least now: with seen 1
        // and now 3, a rival storing 2 first makes the exchange fail, and 3 > 2 tries again.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
        // The pause makes tasks overlap; without it they could finish one by one and peak stay
        // below the limit the tests expect.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        --running;
        ++done;
    }
};

// Blocks its tasks until released.
struct Gate
{
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> entered {0};

    void operator()()
    {
        // Counted before the lock is taken, so a test can see that the task has started while the
        // gate is still shut.
        ++entered;
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return open; });
    }
    void release()
    {
        {
            // Set under the mutex, or a task that has just read open as false could miss the
            // notification and sleep on.
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

TEST(SimpleTaskManager, ThreadLimitCapsTasksRunningAtOnce)
{
    // Its atomics make the probe uncopyable, hence boost::ref below; all tasks then count in the
    // same object.
    ConcurrencyProbe probe;
    qv::SimpleTaskManager manager;
    manager.setThreadLimit(2);
    EXPECT_EQ(manager.threadLimit(), 2);
    for (int i = 0; i < 8; ++i)
        manager.queueTask(boost::ref(probe));
    manager.waitCompletion();
    EXPECT_TRUE(manager.isCompleted());
    EXPECT_EQ(probe.done.load(), 8);
    EXPECT_EQ(probe.peak.load(), 2);
}

TEST(SimpleTaskManager, CategoryLimitHoldsOverAllItsManagers)
{
    qv::ThreadPool* pool = qv::ThreadPool::instance();
    // The pool is shared by the whole process and keeps its category limits, so the tests use
    // category names of their own.
    pool->setCategoryLimit("test-category-limit", 2);
    EXPECT_EQ(pool->categoryLimit("test-category-limit"), 2);
    EXPECT_EQ(pool->categoryLimit("test-category-unset"), 0);
    ConcurrencyProbe probe;
    {
        // Leaving the block destroys both managers, which wait for their tasks, so all ten have
        // run when the counts are read.
        qv::SimpleTaskManager a("test-category-limit"), b("test-category-limit");
        a.setThreadLimit(4);
        b.setThreadLimit(4);
        // The smaller of the two limits is reported: min(4, 2) = 2.
        EXPECT_EQ(a.threadLimit(), 2);
        for (int i = 0; i < 5; ++i) {
            a.queueTask(boost::ref(probe));
            b.queueTask(boost::ref(probe));
        }
    }
    EXPECT_EQ(probe.done.load(), 10);
    EXPECT_EQ(probe.peak.load(), 2);
}

TEST(SimpleTaskManager, LimitsBelowOneCountAsOne)
{
    qv::SimpleTaskManager manager;
    EXPECT_GE(manager.threadLimit(), 1);
    manager.setThreadLimit(0);
    EXPECT_EQ(manager.threadLimit(), 1);
    qv::ThreadPool::instance()->setCategoryLimit("test-category-zero", -3);
    EXPECT_EQ(qv::ThreadPool::instance()->categoryLimit("test-category-zero"), 1);
    std::atomic<int> ran {0};
    // A limit really kept at 0 would never let this task start, and waitCompletion() would not
    // return.
    manager.queueTask([&ran] { ++ran; });
    manager.waitCompletion();
    EXPECT_EQ(ran.load(), 1);
}

TEST(SimpleTaskManager, TaskExceptionIsRaisedAgainInTheOwnerThread)
{
    qv::SimpleTaskManager manager;
    std::thread::id taskThread;
    manager.queueTask([&taskThread] {
        taskThread = std::this_thread::get_id();
        throw qv::InterruptException(QStringLiteral("Interrupt mosaicing"), qv::SOFTWARE, QStringLiteral("INTERRUPT"));
    });
    manager.waitCompletion();
    EXPECT_NE(taskThread, std::this_thread::get_id());
    try {
        manager.rethrowCaughtExceptions();
        FAIL() << "nothing rethrown";
    } catch (const qv::SimpleTaskManager::TransferableException& e) {
        // The cast succeeds only if the exception kept its own type on the way between the threads
        // and was not sliced to the base.
        EXPECT_NE(dynamic_cast<const qv::InterruptException*>(&e), nullptr);
        EXPECT_EQ(e.code(), QStringLiteral("INTERRUPT"));
    }
    // The first call took the stored exception out, so nothing is left to raise.
    EXPECT_NO_THROW(manager.rethrowCaughtExceptions());
}

TEST(SimpleTaskManager, FirstOfSeveralExceptionsIsRethrownTheOthersLogged)
{
    qv::LogCapture capture;
    qv::SimpleTaskManager manager;
    // One task at a time fixes the order in which the exceptions are stored; with two threads
    // "second" could come first.
    manager.setThreadLimit(1);
    manager.queueTask([] { throw std::runtime_error("first"); });
    manager.queueTask(
        [] { throw qv::IOFileException(QStringLiteral("second"), qv::FILESYSTEM, QStringLiteral("IO")); });
    manager.waitCompletion();
    EXPECT_THROW(manager.rethrowCaughtExceptions(), std::runtime_error);
    const auto logged = capture.withCode(QStringLiteral("TASK_EXCEPTION"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].message.contains(QStringLiteral("second"))) << logged[0].message.toStdString();
}

TEST(SimpleTaskManager, DestructorWaitsForEveryTaskAndLogsUnclaimedExceptions)
{
    qv::LogCapture capture;
    ConcurrencyProbe probe;
    {
        qv::SimpleTaskManager manager;
        manager.setThreadLimit(3);
        for (int i = 0; i < 6; ++i)
            manager.queueTask(boost::ref(probe));
        manager.queueTask([] { throw std::runtime_error("never claimed"); });
    }
    EXPECT_EQ(probe.done.load(), 6);
    EXPECT_EQ(probe.running.load(), 0);
    const auto logged = capture.withCode(QStringLiteral("TASK_EXCEPTION"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].message.contains(QStringLiteral("never claimed")));
}

// A cancel interrupts every task of a batch: rethrown or left to the destructor, the
// interruptions log nothing, while a real failure among them is still logged.
TEST(SimpleTaskManager, InterruptionsOfABatchAreNeverLogged)
{
    const auto interrupt = [] {
        throw qv::InterruptException(QStringLiteral("Interrupt mosaicing"), qv::SOFTWARE, QStringLiteral("INTERRUPT"));
    };
    const struct
    {
        const char* name;
        bool rethrown;
        bool failureAmong; // one task of the batch fails for another reason
        std::size_t logged;
    } cases[] = {
        {"rethrown", true, false, 0},
        {"never rethrown", false, false, 0},
        {"rethrown, a failure among them", true, true, 1},
        {"never rethrown, a failure among them", false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv::LogCapture capture;
        {
            qv::SimpleTaskManager manager;
            // Runs the interruptions in queue order ahead of the failure, so the first stored
            // exception is an InterruptException. In the third case 13 exceptions are stored: one
            // is rethrown, eleven interruptions are dropped and "disk full" gives the one log
            // entry.
            manager.setThreadLimit(1);
            for (int i = 0; i < 12; ++i)
                manager.queueTask(interrupt);
            if (c.failureAmong)
                manager.queueTask([] { throw std::runtime_error("disk full"); });
            manager.waitCompletion();
            if (c.rethrown) {
                EXPECT_THROW(manager.rethrowCaughtExceptions(), qv::InterruptException);
            }
        }
        const auto logged = capture.withCode(QStringLiteral("TASK_EXCEPTION"));
        ASSERT_EQ(logged.size(), c.logged);
        if (c.failureAmong) {
            EXPECT_TRUE(logged[0].message.contains(QStringLiteral("disk full"))) << logged[0].message.toStdString();
        }
    }
}
TEST(SimpleTaskManager, ClearTasksRemovesOnlyTasksNotStarted)
{
    Gate gate;
    std::atomic<int> others {0};
    qv::SimpleTaskManager manager;
    manager.setThreadLimit(1);
    manager.queueTask(boost::ref(gate));
    for (int i = 0; i < 4; ++i)
        manager.queueTask([&others] { ++others; });
    // Until the gate task has started it still counts as queued, and clearTasks() could remove it
    // too and return 5.
    while (gate.entered.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(manager.clearTasks(), 4);
    EXPECT_FALSE(manager.isCompleted());
    gate.release();
    manager.waitCompletion();
    EXPECT_TRUE(manager.isCompleted());
    EXPECT_EQ(others.load(), 0);
    EXPECT_EQ(manager.clearTasks(), 0);
}

TEST(SimpleTaskManager, ManagersDoNotWaitForEachOther)
{
    Gate gate;
    qv::SimpleTaskManager blocked, free;
    blocked.queueTask(boost::ref(gate));
    std::atomic<int> ran {0};
    for (int i = 0; i < 3; ++i)
        free.queueTask([&ran] { ++ran; });
    // This would hang if waiting covered the whole pool, as the gate opens only further down.
    free.waitCompletion();
    EXPECT_EQ(ran.load(), 3);
    EXPECT_FALSE(blocked.isCompleted());
    gate.release();
    blocked.waitCompletion();
}

} // namespace

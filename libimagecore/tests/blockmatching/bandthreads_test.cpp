/*
 * Checks the threading helpers that split work over reusable workers. A worker runs posted jobs on
 * a thread of its own, a lease supplies a group of workers, and runOnWorkers has the calling
 * thread serve the first of them. The remaining tests cover turning an exception into a value that
 * can be rethrown later, and choosing how many workers a number of items deserves.
 */
#include <libimagecore/bandthreads.h>

#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

namespace {
// Own names: the test program compiles its files as one unit.
namespace bandthreads {

// The fields are plain and unlocked, so a test may read them only once the job that writes them
// has ended.
class Worker : public qv::PooledThread
{
public:
    std::set<std::thread::id> threads;
    int jobs = 0;
};

TEST(PooledThread, JobsRunOnTheWorkersOwnThreadOneAfterAnother)
{
    Worker w;
    for (int k = 0; k < 5; ++k) {
        w.post([&w] {
            w.threads.insert(std::this_thread::get_id());
            ++w.jobs;
        });
        // Waiting here is what makes reading the counter on the next line valid.
        w.finish();
        EXPECT_EQ(w.jobs, k + 1);
    }
    ASSERT_EQ(w.threads.size(), 1u);
    EXPECT_NE(*w.threads.begin(), std::this_thread::get_id());
}

TEST(RunOnWorkers, TheFirstWorkerIsTheCallerAndEveryWorkerRunsOnce)
{
    for (std::size_t n : {1u, 2u, 5u}) {
        qv::WorkerLease<Worker> lease(n);
        ASSERT_EQ(lease.workers.size(), n);
        std::atomic<int> calls {0};
        qv::runOnWorkers(lease.workers, [&calls](Worker& w) {
            // A worker may come back from an earlier lease with old thread ids, so its set is
            // emptied first.
            w.threads.clear();
            w.threads.insert(std::this_thread::get_id());
            ++calls;
        });
        EXPECT_EQ(calls.load(), int(n));
        EXPECT_EQ(*lease.workers.front()->threads.begin(), std::this_thread::get_id());
        // Two workers sharing a thread would collapse into one entry and leave fewer than n ids.
        std::set<std::thread::id> all;
        for (const auto& w : lease.workers)
            all.insert(*w->threads.begin());
        EXPECT_EQ(all.size(), n);
    }
}

TEST(CaptureFailure, KeepsAndLogsWhatTheWorkThrew)
{
    qv::LogCapture capture;
    const auto failure = qv::captureFailure([] { throw std::runtime_error("broken"); },
                                            qv::Logger::logger("test.bandthreads"), "BANDEX", "fake band");
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error);
    ASSERT_EQ(capture.withCode(QStringLiteral("BANDEX")).size(), 1u);
    EXPECT_EQ(capture.withCode(QStringLiteral("BANDEX"))[0].message,
              QStringLiteral("Caught std::exception in fake band: broken"));
    // Work that ends normally yields a null exception pointer, so callers can test the result
    // directly.
    EXPECT_FALSE(qv::captureFailure([] {}, qv::Logger::logger("test.bandthreads"), "BANDEX", "fake band"));
}

} // namespace bandthreads
} // namespace

namespace {

TEST(BalancedWorkers, AsFewWorkersAsFinishInTheSameRounds)
{
    struct Case
    {
        long items, limit, workers;
    };
    // Nine items on 8 threads need two rounds, and 5 workers also manage that (5 + 4). For 17
    // items it is three rounds, so 6 workers are enough. No items or no threads gives 0.
    const Case cases[] = {{9, 8, 5},  {49, 8, 7}, {8, 8, 8}, {16, 8, 8}, {17, 8, 6},
                          {3, 8, 3},  {1, 8, 1},  {9, 1, 1}, {0, 8, 0},  {5, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(qv::balancedWorkers(c.items, c.limit), c.workers) << c.items << " items, " << c.limit << " threads";
}

// A type of its own, so that no other test has already set up workers for it.
struct FreshWorker
{
};

TEST(BalancedWorkers, AFreshProcessSetsUpTheBalancedCountThenEveryThread)
{
    EXPECT_EQ(qv::workersFor<FreshWorker>(9, 8), 5);
    {
        // Once a lease has set up five workers, the same question is answered with the full limit
        // of 8; three items still get three.
        qv::WorkerLease<FreshWorker> lease(5);
    }
    EXPECT_EQ(qv::workersFor<FreshWorker>(9, 8), 8);
    EXPECT_EQ(qv::workersFor<FreshWorker>(3, 8), 3);
}

} // namespace

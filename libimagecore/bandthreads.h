#ifndef QV_BANDTHREADS_H
#define QV_BANDTHREADS_H

#include <libbasics/baseexception.h>
#include <libjournal/logger.h>

#include <QThread>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

// Worker of a block-matching filter; specialised beside each filter.
template <class TFilter>
class MatchingThread;

// Runs a band's work and returns what it threw (null when nothing), after logging it at error
// level on the logger with the code word: "Caught BaseException in <thread>: message", or
// "Caught std::exception in <thread>: what()".
template <class TWork>
std::exception_ptr captureFailure(TWork&& work, const Logger* logger, const char* code, const char* thread)
{
    const QString prefix = QStringLiteral("Caught %1 in ") + QString::fromLatin1(thread) + QStringLiteral(": %2");
    std::exception_ptr failure;
    try {
        work();
    } catch (const BaseException& e) {
        failure = std::current_exception();
        logger->log(LogLevel::getError(), IMPROCESS, QString::fromLatin1(code),
                    prefix.arg(QStringLiteral("BaseException"), e.getMessage()), QV_LOCATION);
    } catch (const std::exception& e) {
        failure = std::current_exception();
        logger->log(LogLevel::getError(), IMPROCESS, QString::fromLatin1(code),
                    prefix.arg(QStringLiteral("std::exception"), QString::fromLocal8Bit(e.what())), QV_LOCATION);
    } catch (...) {
        failure = std::current_exception();
        logger->log(LogLevel::getError(), IMPROCESS, QString::fromLatin1(code),
                    prefix.arg(QStringLiteral("unknown exception"), QString()), QV_LOCATION);
    }
    return failure;
}

// A thread kept for many jobs, waiting between them. post() hands it a job, finish() waits for
// that job; a thread that cannot be started leaves its job to finish(), which then runs it on
// the calling thread. Jobs must not throw. The destructor stops and joins the thread.
class PooledThread : public QThread
{
public:
    PooledThread();
    ~PooledThread() override;

    void post(std::function<void()> job);
    void finish();

protected:
    void run() override;

private:
    std::mutex _mutex;
    std::condition_variable _wake;
    std::function<void()> _pending; // posted, not yet finished
    bool _quit = false;
};

// Idle workers of one type with their threads and whatever they keep (plans, buffers), for the
// next jobs of any filter. Never destroyed: the threads wait for work until the process ends.
template <class TWorker>
class WorkerPool
{
public:
    static WorkerPool& instance()
    {
        static WorkerPool* pool = new WorkerPool;
        return *pool;
    }

    std::vector<std::shared_ptr<TWorker>> take(std::size_t n)
    {
        std::vector<std::shared_ptr<TWorker>> out;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            while (out.size() < n && !_idle.empty()) {
                out.push_back(std::move(_idle.back()));
                _idle.pop_back();
            }
        }
        while (out.size() < n)
            out.push_back(std::make_shared<TWorker>());
        return out;
    }

    std::size_t idle()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _idle.size();
    }

    void give(std::vector<std::shared_ptr<TWorker>>& workers)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (auto& w : workers)
            _idle.push_back(std::move(w));
        workers.clear();
    }

private:
    std::mutex _mutex;
    std::vector<std::shared_ptr<TWorker>> _idle;
};

// Workers taken from their pool for one job, given back even when the job fails.
template <class TWorker>
struct WorkerLease
{
    explicit WorkerLease(std::size_t n) : workers(WorkerPool<TWorker>::instance().take(n)) {}
    ~WorkerLease() { WorkerPool<TWorker>::instance().give(workers); }
    WorkerLease(const WorkerLease&) = delete;
    WorkerLease& operator=(const WorkerLease&) = delete;
    std::vector<std::shared_ptr<TWorker>> workers;
};

// Workers worth setting up for `items` items on at most `limit` threads: as few as finish them
// in the same number of rounds (9 blocks on 8 threads take two rounds, which 5 workers give),
// since a cold worker pays for its buffers and plans before its first item.
inline long balancedWorkers(long items, long limit)
{
    if (items <= 0 || limit <= 0)
        return 0;
    const long rounds = (items + limit - 1) / limit;
    return (items + rounds - 1) / rounds;
}

// Workers for `items` items on at most `limit` threads: every thread once the pool holds
// workers (set up by earlier jobs), the balanced count while it is empty (a fresh process).
template <class TWorker>
long workersFor(long items, long limit)
{
    return WorkerPool<TWorker>::instance().idle() > 0 ? std::min(items, limit) : balancedWorkers(items, limit);
}

// Runs job(worker) for every leased worker, the first on the calling thread and every other on
// its own thread, and returns once all are done.
template <class TWorker, class TJob>
void runOnWorkers(const std::vector<std::shared_ptr<TWorker>>& workers, const TJob& job)
{
    for (std::size_t k = 1; k < workers.size(); ++k) {
        TWorker* w = workers[k].get();
        w->post([w, &job] { job(*w); });
    }
    if (!workers.empty())
        job(*workers.front());
    for (std::size_t k = 1; k < workers.size(); ++k)
        workers[k]->finish();
}

} // namespace qv

#endif

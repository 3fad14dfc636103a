#ifndef QV_THREADPOOL_H
#define QV_THREADPOOL_H

#include <libbasics/singleton.h>

#include <boost/function.hpp>

#include <exception>
#include <memory>
#include <vector>

namespace qv {

class SimpleTaskManager;

// Process-wide worker threads that run the tasks of every SimpleTaskManager
// (SimpleSingleton<ThreadPool>::instance()). Threads are started when queued tasks may
// run and no thread is free, and live until the pool is destroyed; each runs under a
// C-locale scope. A task starts when its manager runs fewer tasks than its thread limit
// and its category, if it has a limit, runs fewer than that limit over all managers.
// Destroying the pool runs every queued task to its end, then joins the threads.
// Thread-safe.
class ThreadPool : public SimpleSingleton<ThreadPool>
{
public:
    ThreadPool();
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // At most `limit` tasks of the category run at once (a limit below 1 counts as 1).
    void setCategoryLimit(const char* category, int limit);
    // The category's limit, 0 when it has none.
    int categoryLimit(const char* category) const;
    // Thread limit of a new manager: the number of cores, at least 1.
    int defaultThreadLimit() const;

private:
    friend class SimpleTaskManager;
    struct Queue;
    struct Imp;

    std::shared_ptr<Queue> _createQueue(const char* category);
    void _push(Queue& queue, const boost::function<void()>& task);
    void _setLimit(Queue& queue, int limit);
    int _limit(const Queue& queue) const;
    int _clear(Queue& queue);
    bool _isCompleted(const Queue& queue) const;
    void _wait(Queue& queue);
    std::vector<std::exception_ptr> _takeErrors(Queue& queue);
    // Once the pool is gone no thread touches the queue any more.
    static std::vector<std::exception_ptr> _takeErrorsAfterShutdown(Queue& queue);
    void _dispatch(); // under the lock: wakes or starts threads for tasks that may start
    void _worker();

    std::unique_ptr<Imp> _imp;
};

} // namespace qv

#endif

#ifndef QV_SIMPLETASKMANAGER_H
#define QV_SIMPLETASKMANAGER_H

#include <libbasics/baseexception.h>
#include <libutilkit/threadpool.h>

#include <boost/function.hpp>

#include <memory>

namespace qv {

// A queue of tasks run by the process-wide ThreadPool, at most threadLimit() at once.
// A null category gives the pool's default threads; a named category also obeys the
// pool's limit for that category. The owner's thread queues, waits and rethrows; the
// tasks run on pool threads. An exception escaping a task is kept and thrown again in
// the owner's thread by rethrowCaughtExceptions(); the destructor waits for every
// queued task and logs kept exceptions that were never rethrown. Interruptions (a user's
// cancel) are never logged.
class SimpleTaskManager
{
public:
    using TransferableException = qv::TransferableException;

    explicit SimpleTaskManager(const char* category = nullptr);
    ~SimpleTaskManager();
    SimpleTaskManager(const SimpleTaskManager&) = delete;
    SimpleTaskManager& operator=(const SimpleTaskManager&) = delete;

    // Tasks of this manager that run at once; a limit below 1 counts as 1.
    void setThreadLimit(int limit);
    // The manager's limit, lowered to its category's limit when that is smaller.
    int threadLimit() const;

    // The callable is copied; it runs once on a pool thread.
    void queueTask(const boost::function<void()>& task);
    // Removes the tasks not started yet; returns their number.
    int clearTasks();
    // True when no task of this manager is queued or running.
    bool isCompleted() const;
    void waitCompletion();
    // Throws the first exception kept since the last call (its dynamic type intact) and
    // forgets the others, which are logged unless they are interruptions. Does nothing when
    // none was kept.
    void rethrowCaughtExceptions();

private:
    std::shared_ptr<ThreadPool::Queue> _queue;
};

} // namespace qv

#endif

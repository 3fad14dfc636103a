/*
 * Passes queueing, limits and waiting on to the process-wide ThreadPool, naming the manager's own
 * queue in each call, and deals with the exceptions its tasks left behind. Kept errors leave the
 * queue in one of two ways: rethrowCaughtExceptions() throws the first and logs the rest, and the
 * destructor logs what is still there. Waiting, the completion check and the destructor first ask
 * whether the pool still exists.
 */
#include <libutilkit/simpletaskmanager.h>

#include <libjournal/logger.h>

namespace qv {

namespace {

Logger* simpleTaskManagerLogger()
{
    static Logger* const log = Logger::logger("utilkit.simpletaskmanager");
    return log;
}

// An exception_ptr gives no access to its object, so it is thrown again and sorted by the
// handlers. A thrown int ends as "unknown exception". The pointer must not be null.
QString simpleTaskManagerDescribe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BaseException& e) {
        return e.catchLogStr(true);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

bool isInterruption(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const InterruptException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A cancel stops every task of a batch at its next progress call, each with its own copy of
// the interruption: the one rethrown carries the cancel, the others are no fault to report.
void logDropped(const std::exception_ptr& error, const char* why)
{
    if (isInterruption(error))
        return;
    QV_LOG_ERROR(simpleTaskManagerLogger(), SOFTWARE, QStringLiteral("TASK_EXCEPTION"),
                 QStringLiteral("Task exception %1: %2").arg(QLatin1String(why), simpleTaskManagerDescribe(error)));
}

} // namespace

SimpleTaskManager::SimpleTaskManager(const char* category) : _queue(ThreadPool::instance()->_createQueue(category)) {}

SimpleTaskManager::~SimpleTaskManager()
{
    // A destroyed pool has run every queued task already.
    if (ThreadPool::exists()) {
        ThreadPool* pool = ThreadPool::instance();
        pool->_wait(*_queue);
        // Taken only after the wait: a task still running could keep another error once this loop
        // is done.
        for (const auto& error : pool->_takeErrors(*_queue))
            logDropped(error, "never rethrown");
    } else {
        for (const auto& error : ThreadPool::_takeErrorsAfterShutdown(*_queue))
            logDropped(error, "never rethrown");
    }
}

void SimpleTaskManager::setThreadLimit(int limit) { ThreadPool::instance()->_setLimit(*_queue, limit); }

int SimpleTaskManager::threadLimit() const { return ThreadPool::instance()->_limit(*_queue); }

void SimpleTaskManager::queueTask(const boost::function<void()>& task) { ThreadPool::instance()->_push(*_queue, task); }

int SimpleTaskManager::clearTasks() { return ThreadPool::instance()->_clear(*_queue); }

bool SimpleTaskManager::isCompleted() const
{
    return !ThreadPool::exists() || ThreadPool::instance()->_isCompleted(*_queue);
}

void SimpleTaskManager::waitCompletion()
{
    if (ThreadPool::exists())
        ThreadPool::instance()->_wait(*_queue);
}

void SimpleTaskManager::rethrowCaughtExceptions()
{
    // Does not wait: a task still running may keep its error for a later call, so a whole batch
    // needs waitCompletion() first.
    std::vector<std::exception_ptr> errors = ThreadPool::instance()->_takeErrors(*_queue);
    if (errors.empty())
        return;
    // Logged before the throw, which leaves the method.
    for (std::size_t i = 1; i < errors.size(); ++i)
        logDropped(errors[i], "dropped after the first one");
    std::rethrow_exception(errors.front());
}

} // namespace qv

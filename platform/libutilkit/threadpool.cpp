/*
 * Runs queued tasks on worker threads that are started on demand. _push() appends a task and lists
 * its queue in pending; _dispatch() compares the tasks that could start with the threads already
 * on their way and wakes or starts the rest; a _worker() takes tasks through next() until none may
 * start, then sleeps. One mutex guards the pool's state and its queues; workers release it while
 * they run a task or wait. The pending list holds plain pointers, so a queue has to outlive its
 * listed and running tasks.
 */
#include <libutilkit/threadpool.h>

#include <libbasics/threadlocale.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace qv {

struct ThreadPool::Queue
{
    std::string category; // empty: no category
    int limit = 1;
    int running = 0;
    bool listed = false; // in Imp::pending
    std::deque<boost::function<void()>> tasks;
    std::vector<std::exception_ptr> errors;
    std::condition_variable idle;
};

struct ThreadPool::Imp
{
    struct Category
    {
        int limit = 0; // 0: no limit
        int running = 0;
    };

    mutable std::mutex mutex;
    std::condition_variable work;
    std::vector<std::thread> threads;
    std::deque<Queue*> pending; // queues holding tasks, served in turn
    std::map<std::string, Category> categories;
    int idle = 0;     // threads waiting for work
    int notified = 0; // of those, already woken for a task
    int starting = 0; // threads started that have not looked for work yet
    bool stopping = false;
    int defaultLimit = 1;

    // The extra count stands for tasks the caller has already reckoned as starting in the same
    // category; next() passes none.
    bool categoryAllows(const Queue& q, int extra = 0) const
    {
        if (q.category.empty())
            return true;
        auto it = categories.find(q.category);
        return it == categories.end() || it->second.limit == 0 || it->second.running + extra < it->second.limit;
    }

    // Takes the next task that may start, serving the queues in turn.
    Queue* next()
    {
        // One full round at most: a blocked queue goes to the back, so after a fruitless pass the
        // order is as before.
        for (std::size_t k = 0; k < pending.size(); ++k) {
            Queue* q = pending.front();
            pending.pop_front();
            if (q->running < q->limit && categoryAllows(*q)) {
                // The caller takes one task under the same lock, so a queue with a single task
                // already counts as empty here and is not listed again.
                if (q->tasks.size() > 1)
                    pending.push_back(q);
                else
                    q->listed = false;
                return q;
            }
            pending.push_back(q);
        }
        return nullptr;
    }

    // Tasks that could start now, beyond those already promised a thread.
    int startable() const
    {
        std::map<std::string, int> extra;
        int n = 0;
        for (const Queue* q : pending) {
            int free = std::min<int>(static_cast<int>(q->tasks.size()), q->limit - q->running);
            // With category limit 2, none running and two queues of 3 tasks and limit 4 each, the
            // first queue adds 2 and the second 0, since extra is shared by the category.
            while (free > 0 && categoryAllows(*q, extra[q->category])) {
                --free;
                ++n;
                if (!q->category.empty())
                    ++extra[q->category];
            }
        }
        // Threads notified or starting have yet to take the lock and a task; without the
        // subtraction, a quick run of pushes would call up more threads for the same tasks.
        return n - notified - starting;
    }
};

ThreadPool::ThreadPool() : _imp(new Imp)
{
    _imp->defaultLimit = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard<std::mutex> lock(_imp->mutex);
        _imp->stopping = true;
    }
    _imp->work.notify_all();
    // Joined without the mutex, which the workers need to finish. They leave only when next()
    // finds nothing, and a task held back by a limit is picked up by the worker whose own task
    // ends.
    for (std::thread& t : _imp->threads)
        t.join();
}

void ThreadPool::setCategoryLimit(const char* category, int limit)
{
    std::lock_guard<std::mutex> lock(_imp->mutex);
    _imp->categories[category ? category : ""].limit = std::max(1, limit);
    _dispatch();
}

int ThreadPool::categoryLimit(const char* category) const
{
    std::lock_guard<std::mutex> lock(_imp->mutex);
    auto it = _imp->categories.find(category ? category : "");
    return it == _imp->categories.end() ? 0 : it->second.limit;
}

int ThreadPool::defaultThreadLimit() const { return _imp->defaultLimit; }

std::shared_ptr<ThreadPool::Queue> ThreadPool::_createQueue(const char* category)
{
    auto q = std::make_shared<Queue>();
    q->category = category ? category : "";
    q->limit = _imp->defaultLimit;
    return q;
}

void ThreadPool::_push(Queue& queue, const boost::function<void()>& task)
{
    std::lock_guard<std::mutex> lock(_imp->mutex);
    queue.tasks.push_back(task);
    if (!queue.listed) {
        queue.listed = true;
        _imp->pending.push_back(&queue);
    }
    _dispatch();
}

void ThreadPool::_dispatch()
{
    int need = _imp->startable();
    if (need <= 0)
        return;
    // With need 3, idle 2 and notified 1, one thread is woken and two are started.
    const int wake = std::max(0, std::min(need, _imp->idle - _imp->notified));
    for (int i = 0; i < wake; ++i)
        _imp->work.notify_one();
    _imp->notified += wake;
    for (need -= wake; need > 0; --need) {
        ++_imp->starting;
        _imp->threads.emplace_back([this] { _worker(); });
    }
}

void ThreadPool::_setLimit(Queue& queue, int limit)
{
    std::lock_guard<std::mutex> lock(_imp->mutex);
    queue.limit = std::max(1, limit);
    _dispatch();
}

int ThreadPool::_limit(const Queue& queue) const
{
    std::lock_guard<std::mutex> lock(_imp->mutex);
    if (!queue.category.empty()) {
        auto it = _imp->categories.find(queue.category);
        if (it != _imp->categories.end() && it->second.limit > 0)
            return std::min(queue.limit, it->second.limit);
    }
    return queue.limit;
}

int ThreadPool::_clear(Queue& queue)
{
    // Declared before the lock, so the removed tasks and what they hold are destroyed after the
    // mutex is released.
    std::deque<boost::function<void()>> removed;
    std::lock_guard<std::mutex> lock(_imp->mutex);
    removed.swap(queue.tasks);
    if (queue.listed) {
        _imp->pending.erase(std::find(_imp->pending.begin(), _imp->pending.end(), &queue));
        queue.listed = false;
    }
    // Clearing may complete the queue with no worker left to tell the waiters.
    if (queue.running == 0)
        queue.idle.notify_all();
    return static_cast<int>(removed.size());
}

bool ThreadPool::_isCompleted(const Queue& queue) const
{
    std::lock_guard<std::mutex> lock(_imp->mutex);
    return queue.tasks.empty() && queue.running == 0;
}

void ThreadPool::_wait(Queue& queue)
{
    std::unique_lock<std::mutex> lock(_imp->mutex);
    queue.idle.wait(lock, [&queue] { return queue.tasks.empty() && queue.running == 0; });
}

std::vector<std::exception_ptr> ThreadPool::_takeErrors(Queue& queue)
{
    std::vector<std::exception_ptr> errors;
    std::lock_guard<std::mutex> lock(_imp->mutex);
    errors.swap(queue.errors);
    return errors;
}

std::vector<std::exception_ptr> ThreadPool::_takeErrorsAfterShutdown(Queue& queue)
{
    std::vector<std::exception_ptr> errors;
    errors.swap(queue.errors);
    return errors;
}

void ThreadPool::_worker()
{
    ThreadLocale locale;
    std::unique_lock<std::mutex> lock(_imp->mutex);
    --_imp->starting;
    for (;;) {
        Queue* q = _imp->next();
        if (!q) {
            if (_imp->stopping)
                break;
            ++_imp->idle;
            _imp->work.wait(lock);
            --_imp->idle;
            // A wake by the destructor or a spurious one is not counted in notified, so the count
            // is lowered only above 0.
            if (_imp->notified > 0)
                --_imp->notified;
            continue;
        }
        boost::function<void()> task;
        task.swap(q->tasks.front());
        q->tasks.pop_front();
        ++q->running;
        // operator[] creates a missing entry, so running tasks are counted even before the
        // category gets a limit.
        if (!q->category.empty())
            ++_imp->categories[q->category].running;
        lock.unlock();

        std::exception_ptr error;
        try {
            task();
        } catch (...) {
            error = std::current_exception();
        }
        // Destroys what the task holds before the queue can count as completed, and outside the
        // mutex.
        task.clear();

        lock.lock();
        if (error)
            q->errors.push_back(error);
        --q->running;
        if (!q->category.empty())
            --_imp->categories[q->category].running;
        // Notified under the mutex: a waiter cannot go on and drop the queue until this thread has
        // let go of it.
        if (q->tasks.empty() && q->running == 0)
            q->idle.notify_all();
    }
}

} // namespace qv

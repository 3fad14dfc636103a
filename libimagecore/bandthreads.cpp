/*
 * Passes one job at a time from a caller to a waiting thread through the slot _pending, with one
 * mutex and one condition variable for both directions.
 */
#include <libimagecore/bandthreads.h>

namespace qv {

PooledThread::PooledThread() : QThread(nullptr) {}

PooledThread::~PooledThread()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _quit = true;
    }
    _wake.notify_all();
    wait();
}

void PooledThread::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _pending = std::move(job);
    }
    if (!isRunning())
        start(QThread::InheritPriority);
    _wake.notify_all();
}

void PooledThread::finish()
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (_pending && !isRunning()) {
        const std::function<void()> job = std::move(_pending);
        _pending = nullptr;
        lock.unlock();
        job();
        return;
    }
    _wake.wait(lock, [this] { return !_pending; });
}

void PooledThread::run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _quit || _pending; });
        if (_quit)
            return;
        // Copied, not moved: the slot must stay full until the job has returned, because finish()
        // takes an empty slot as done and its caller may then destroy what the job still uses.
        const std::function<void()> job = _pending;
        lock.unlock();
        job();
        lock.lock();
        _pending = nullptr;
        _wake.notify_all();
    }
}

} // namespace qv

#ifndef QV_TASKTESTUTIL_H
#define QV_TASKTESTUTIL_H

// Runs wizard tasks on the process-wide pool as the pages do, and records what they signal
// (signals arrive on the pool thread, so the log is locked).

#include <libutilkit/simpletaskmanager.h>

#include <testmovie.h>

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QString>

#include <boost/ref.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace qv {
namespace test {

struct TaskCompletion
{
    int result = -99;
    QString msg;
    QString file; // mosaicing task only
};

class TaskSignalLog
{
public:
    void progress(double v)
    {
        QMutexLocker lock(&_m);
        _progress.push_back(v);
    }
    void complete(int result, const QString& msg, const QString& file = QString())
    {
        QMutexLocker lock(&_m);
        _completions.push_back({result, msg, file});
    }
    std::vector<double> progressValues() const
    {
        QMutexLocker lock(&_m);
        return _progress;
    }
    std::vector<TaskCompletion> completions() const
    {
        QMutexLocker lock(&_m);
        return _completions;
    }
    // The one completion of a run; result -99 when there was none or more than one.
    TaskCompletion only() const
    {
        QMutexLocker lock(&_m);
        return _completions.size() == 1 ? _completions.front() : TaskCompletion();
    }
    void clear()
    {
        QMutexLocker lock(&_m);
        _progress.clear();
        _completions.clear();
    }

private:
    mutable QMutex _m;
    std::vector<double> _progress;
    std::vector<TaskCompletion> _completions;
};

// Queues a reference to the task on an uncategorised manager and waits for the run. A run
// that is not over after five minutes ends the test program with a message: the pool still
// holds the task, so the test cannot go on without it.
template <class Task>
void runOnPool(Task& task)
{
    SimpleTaskManager manager;
    manager.queueTask(boost::ref(task));
    QElapsedTimer clock;
    clock.start();
    while (!manager.isCompleted()) {
        if (clock.elapsed() > 300000) {
            std::fprintf(stderr, "runOnPool: the task still runs after five minutes\n");
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    manager.waitCompletion();
}

// A 16 x 16 movie of three 32-bit float frames with fibres: a known, unsupported pixel type.
inline QString floatMovie(const QString& path)
{
    TestMovie m(16, 16);
    m.pixType(QV_FLOAT).attr("fovx", 40.0f).attr("fovy", 40.0f).fibres({4.f, 4.f, 8.f, 8.f, 12.f, 12.f});
    for (int k = 0; k < 3; ++k)
        m.frame(std::vector<float>(16 * 16, 100.0f + k));
    return m.write(path);
}

// The same without a pixel type in its header.
inline QString untypedMovie(const QString& path)
{
    TestMovie m(16, 16);
    m.attr("fovx", 40.0f).attr("fovy", 40.0f);
    for (int k = 0; k < 3; ++k)
        m.frame(std::vector<short>(16 * 16, short(100 + k)));
    return m.write(path);
}

} // namespace test
} // namespace qv

#endif

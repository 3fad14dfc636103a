#include <libimagecore/threadingguards.h>

#include <libimagecore/fftthreader.h>

#include <libjournal/logger.h>
#include <libmklshim/mkl_service.h>

#include <itkMultiThreaderBase.h>
#include <itkThreadPool.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

namespace {

struct ITKThreads
{
    static std::uint32_t current() { return itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads(); }
    // The pool is kept at the count in force outside guards as well: a guard's lower count
    // must not size it.
    static void apply(std::uint32_t n, std::uint32_t unguarded) { setItkThreadCount(n, unguarded); }
};

struct FFTThreads
{
    static std::uint32_t current() { return FFTThreader::getNumberOfThreads(); }
    static void apply(std::uint32_t n, std::uint32_t) { FFTThreader::setNumberOfThreads(n); }
};

struct MKLThreads
{
    static std::uint32_t current() { return static_cast<std::uint32_t>(MKL_Get_Max_Threads()); }
    static void apply(std::uint32_t n, std::uint32_t) { MKL_Set_Num_Threads(static_cast<int>(n)); }
};

// Key 0: the count found before the first guard; every live guard owns a larger key; the
// largest key is in force. The mutex covers both the map and the library call.
template <class Threads>
class ThreadingControl
{
public:
    std::uint32_t set(std::uint32_t n)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_guardMap.empty())
            _guardMap[0] = Threads::current();
        const std::uint32_t key = _guardMap.rbegin()->first + 1;
        _guardMap[key] = n;
        try {
            Threads::apply(n, _guardMap.begin()->second);
        } catch (...) {
            _guardMap.erase(key);
            throw;
        }
        return key;
    }

    void unset(std::uint32_t key)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_guardMap.empty())
            return;
        const std::uint32_t largest = _guardMap.rbegin()->first;
        _guardMap.erase(key);
        if (key == largest && !_guardMap.empty())
            Threads::apply(_guardMap.rbegin()->second, _guardMap.begin()->second);
    }

private:
    std::mutex _mutex;
    std::map<std::uint32_t, std::uint32_t> _guardMap;
};

// Never destroyed, so guards that outlive static destruction still find their control.
ThreadingControl<ITKThreads>& itkThreadingControl()
{
    static auto* c = new ThreadingControl<ITKThreads>;
    return *c;
}

ThreadingControl<FFTThreads>& fftThreadingControl()
{
    static auto* c = new ThreadingControl<FFTThreads>;
    return *c;
}

ThreadingControl<MKLThreads>& mklThreadingControl()
{
    static auto* c = new ThreadingControl<MKLThreads>;
    return *c;
}

// A destructor that throws ends the program: a failed restore is logged and dropped.
template <class Control>
void releaseQuietly(Control& control, std::uint32_t key, const char* kind) noexcept
{
    try {
        control.unset(key);
    } catch (const std::exception& e) {
        try {
            QV_LOG_ERROR(Logger::logger("processing.threadingguards"), SOFTWARE,
                         QString::fromLatin1("THREADGUARDRELEASE"),
                         QString::fromLatin1("Restoring the %1 thread count failed: %2")
                             .arg(QString::fromLatin1(kind), QString::fromLocal8Bit(e.what())));
        } catch (...) {}
    } catch (...) {}
}

} // namespace

void setItkThreadCount(unsigned int n, unsigned int poolAtLeast)
{
    static std::mutex* poolMutex = new std::mutex; // never destroyed, like the controls
    // Maximum first: ITK clamps the default to the maximum in force.
    itk::MultiThreaderBase::SetGlobalMaximumNumberOfThreads(n);
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(n);
    if (itk::MultiThreaderBase::GetGlobalDefaultThreader() != itk::MultiThreaderBase::ThreaderEnum::Pool)
        return;
    std::lock_guard<std::mutex> lock(*poolMutex);
    static bool started = false;
    itk::ThreadPool* pool = itk::ThreadPool::GetInstance();
    const unsigned int wanted = std::max(poolAtLeast, itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads());
    const unsigned int size = pool->GetMaximumNumberOfThreads();
    if (wanted > size)
        pool->AddThreads(wanted - size);
    else if (started)
        return;
    started = true;
    // Returns once every thread of the pool runs: a process that ends while ITK's threads are
    // still starting can crash in them at exit. Bounded in time, should a pool thread be busy
    // (or be the caller).
    struct Latch
    {
        std::mutex m;
        std::condition_variable all;
        unsigned int arrived = 0;
    };
    const auto latch = std::make_shared<Latch>();
    const unsigned int threads = pool->GetMaximumNumberOfThreads();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::vector<std::future<void>> jobs;
    jobs.reserve(threads);
    for (unsigned int i = 0; i < threads; ++i)
        jobs.push_back(pool->AddWork([latch, threads, deadline] {
            std::unique_lock<std::mutex> hold(latch->m);
            ++latch->arrived;
            latch->all.notify_all();
            latch->all.wait_until(hold, deadline, [&] { return latch->arrived >= threads; });
        }));
    for (auto& job : jobs)
        job.wait_until(deadline);
}

ITKThreadingGuard::ITKThreadingGuard(unsigned int n) : _id(itkThreadingControl().set(n)) {}

ITKThreadingGuard::~ITKThreadingGuard() { releaseQuietly(itkThreadingControl(), _id, "ITK"); }

FFTThreadingGuard::FFTThreadingGuard(unsigned int n) : _id(fftThreadingControl().set(n)) {}

FFTThreadingGuard::~FFTThreadingGuard() { releaseQuietly(fftThreadingControl(), _id, "FFT"); }

MKLThreadingGuard::MKLThreadingGuard(unsigned int n) : _id(mklThreadingControl().set(n)) {}

MKLThreadingGuard::~MKLThreadingGuard() { releaseQuietly(mklThreadingControl(), _id, "MKL"); }

} // namespace qv

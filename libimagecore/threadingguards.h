#ifndef QV_THREADINGGUARDS_H
#define QV_THREADINGGUARDS_H

#include <cstdint>

namespace qv {

// Scoped thread counts. A guard puts its count in force while it lives; when it goes, the
// newest guard of its kind still alive is in force again, or, after the last one, the count
// found when the first guard of that kind was made. Guards may be made and released on any
// thread, in any order. Counts are passed on unvalidated. Destructors never throw.

// Sets ITK's global default and global maximum number of threads to n and makes ITK's thread
// pool at least n threads, and at least poolAtLeast: the pool keeps the size it was made with,
// so a pool first made under a count of 1 would otherwise run every later ITK filter on one
// thread. Returns once the pool's threads run (see the definition).
void setItkThreadCount(unsigned int n, unsigned int poolAtLeast = 0);

// ITK's global default and global maximum number of threads (both set to n, as above).
class ITKThreadingGuard
{
public:
    explicit ITKThreadingGuard(unsigned int n);
    ~ITKThreadingGuard();
    ITKThreadingGuard(const ITKThreadingGuard&) = delete;
    ITKThreadingGuard& operator=(const ITKThreadingGuard&) = delete;

private:
    std::uint32_t _id;
};

// Threads of the FFT transforms (qv::FFTThreader).
class FFTThreadingGuard
{
public:
    explicit FFTThreadingGuard(unsigned int n);
    ~FFTThreadingGuard();
    FFTThreadingGuard(const FFTThreadingGuard&) = delete;
    FFTThreadingGuard& operator=(const FFTThreadingGuard&) = delete;

private:
    std::uint32_t _id;
};

// Threads of the math library as a whole.
class MKLThreadingGuard
{
public:
    explicit MKLThreadingGuard(unsigned int n);
    ~MKLThreadingGuard();
    MKLThreadingGuard(const MKLThreadingGuard&) = delete;
    MKLThreadingGuard& operator=(const MKLThreadingGuard&) = delete;

private:
    std::uint32_t _id;
};

} // namespace qv

#endif

#include <libimagecore/fftthreader.h>
#include <libimagecore/threadingguards.h>

#include <libmklshim/mkl_service.h>

#include <itkMultiThreaderBase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using qv::FFTThreader;
using qv::FFTThreadingGuard;
using qv::ITKThreadingGuard;
using qv::MKLThreadingGuard;

// The count found before the first guard of each kind is read once per process; every test
// below leaves its kind back at that count.

TEST(ThreadingGuards, NestedGuardsActLikeAStack)
{
    const unsigned int before = FFTThreader::getNumberOfThreads();
    {
        FFTThreadingGuard outer(4);
        EXPECT_EQ(FFTThreader::getNumberOfThreads(), 4u);
        {
            FFTThreadingGuard inner(1);
            EXPECT_EQ(FFTThreader::getNumberOfThreads(), 1u);
        }
        EXPECT_EQ(FFTThreader::getNumberOfThreads(), 4u);
    }
    EXPECT_EQ(FFTThreader::getNumberOfThreads(), before);

    // A second cycle restores the same count.
    {
        FFTThreadingGuard again(3);
        EXPECT_EQ(FFTThreader::getNumberOfThreads(), 3u);
    }
    EXPECT_EQ(FFTThreader::getNumberOfThreads(), before);
}

TEST(ThreadingGuards, OutOfOrderReleaseKeepsTheNewestGuardInForce)
{
    const int before = MKL_Get_Max_Threads();
    auto a = std::make_unique<MKLThreadingGuard>(2);
    auto b = std::make_unique<MKLThreadingGuard>(5);
    a.reset();
    EXPECT_EQ(MKL_Get_Max_Threads(), 5) << "releasing an older guard applies nothing";
    auto c = std::make_unique<MKLThreadingGuard>(3);
    EXPECT_EQ(MKL_Get_Max_Threads(), 3);
    b.reset();
    EXPECT_EQ(MKL_Get_Max_Threads(), 3) << "c is newer than b";
    c.reset();
    EXPECT_EQ(MKL_Get_Max_Threads(), before);
}

TEST(ThreadingGuards, FirstCountIsReadOnceAndOutsideChangesAreNotSeen)
{
    const unsigned int before = FFTThreader::getNumberOfThreads();
    {
        FFTThreadingGuard g(2);
    }
    FFTThreader::setNumberOfThreads(7); // changed by someone else between cycles
    {
        FFTThreadingGuard g(2);
        EXPECT_EQ(FFTThreader::getNumberOfThreads(), 2u);
    }
    EXPECT_EQ(FFTThreader::getNumberOfThreads(), before);
}

TEST(ThreadingGuards, ItkGuardSetsDefaultAndMaximum)
{
    typedef itk::MultiThreaderBase MT;
    const unsigned int defaultBefore = MT::GetGlobalDefaultNumberOfThreads();
    {
        ITKThreadingGuard one(1);
        EXPECT_EQ(MT::GetGlobalDefaultNumberOfThreads(), 1u);
        EXPECT_EQ(MT::GetGlobalMaximumNumberOfThreads(), 1u);
        ITKThreadingGuard more(5); // above the maximum in force
        EXPECT_EQ(MT::GetGlobalDefaultNumberOfThreads(), 5u);
        EXPECT_EQ(MT::GetGlobalMaximumNumberOfThreads(), 5u);
    }
    EXPECT_EQ(MT::GetGlobalDefaultNumberOfThreads(), defaultBefore);
    EXPECT_EQ(MT::GetGlobalMaximumNumberOfThreads(), defaultBefore);
}

// ITK's pool keeps the size it was first made with: a guard of 1 in force at that moment
// must not leave every later filter of the process on one thread. (CTest runs each test in a
// process of its own, where the guard below is the first to make the pool.)
TEST(ThreadingGuards, AnItkPoolFirstMadeUnderAGuardOfOneGrowsBackAfterIt)
{
    typedef itk::MultiThreaderBase MT;
    if (MT::GetGlobalDefaultThreader() != MT::ThreaderEnum::Pool)
        GTEST_SKIP() << "ITK's default threader is not the pool";
    const unsigned int before = MT::GetGlobalDefaultNumberOfThreads();
    {
        ITKThreadingGuard one(1);
        MT::New(); // the pool, if this process has none yet
    }
    EXPECT_EQ(MT::New()->GetMaximumNumberOfThreads(), before);
    {
        ITKThreadingGuard more(before + 2);
        EXPECT_EQ(MT::New()->GetMaximumNumberOfThreads(), before + 2);
    }
}

TEST(ThreadingGuards, FftCountFollowsTheLibraryCountUntilSet)
{
    const int before = MKL_Get_Max_Threads();
    {
        FFTThreadingGuard follow(0);
        MKLThreadingGuard library(3);
        EXPECT_EQ(FFTThreader::getNumberOfThreads(), 3u);
        FFTThreadingGuard own(2);
        EXPECT_EQ(FFTThreader::getNumberOfThreads(), 2u);
        EXPECT_EQ(MKL_Get_Max_Threads(), 3);
    }
    EXPECT_EQ(MKL_Get_Max_Threads(), before);
}

TEST(ThreadingGuards, GuardsOnManyThreadsLeaveTheFirstCount)
{
    const unsigned int before = FFTThreader::getNumberOfThreads();
    std::atomic<bool> sawZero(false);
    std::vector<std::thread> threads;
    for (unsigned int t = 1; t <= 8; ++t) {
        threads.emplace_back([t, &sawZero] {
            for (int i = 0; i < 200; ++i) {
                FFTThreadingGuard g(t);
                if (FFTThreader::getNumberOfThreads() == 0)
                    sawZero = true;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_FALSE(sawZero.load());
    EXPECT_EQ(FFTThreader::getNumberOfThreads(), before);
}

} // namespace

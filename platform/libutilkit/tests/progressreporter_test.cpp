/*
 * Checks that progress given as fractions reaches a callback as amounts that add up to the
 * reporter's total. A reporter can hand part of its range to a subtask or its whole duty to a
 * copy, and on destruction it reports what is left. Most tests therefore keep the reporters in an
 * inner scope and examine the recorded calls after it closes.
 */
#include <libutilkit/progressreporter.h>

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

struct Recorder
{
    std::vector<double> calls;
    qv::ProgressReporter::Callback callback()
    {
        // The callback keeps a pointer to this recorder, so the recorder must stay in place and
        // outlive the reporters that use it.
        return [this](double v) { calls.push_back(v); };
    }
    double sum() const { return std::accumulate(calls.begin(), calls.end(), 0.0); }
};

TEST(ProgressReporter, IncrementsAreClampedAtTheEnd)
{
    Recorder rec;
    {
        qv::ProgressReporter r(rec.callback(), 100);
        // Three steps give 30 each, the fourth is cut to the remaining 10, and the fifth still
        // calls back, with 0. Nothing is left for the destructor, so the count stays at 5.
        for (int i = 0; i < 5; ++i)
            r.increment(0.3);
        EXPECT_DOUBLE_EQ(r.current(), 1.0);
    }
    ASSERT_EQ(rec.calls.size(), 5u);
    EXPECT_NEAR(rec.calls[0], 30, 1e-9);
    EXPECT_NEAR(rec.calls[2], 30, 1e-9);
    EXPECT_NEAR(rec.calls[3], 10, 1e-9);
    EXPECT_DOUBLE_EQ(rec.calls[4], 0);
}

TEST(ProgressReporter, SubtasksShareTheRangeAndClamp)
{
    Recorder rec;
    {
        qv::ProgressReporter r(rec.callback(), 10);
        qv::ProgressReporter a = r.subtask(0.3);
        qv::ProgressReporter b = r.subtask(0.3);
        // Only 0.4 of the range is left after two shares of 0.3, so the 0.5 asked for gives a
        // total of 4, and the next subtask gets 0.
        qv::ProgressReporter c = r.subtask(0.5);
        qv::ProgressReporter d = r.subtask(0.1);
        EXPECT_NEAR(a.total(), 3, 1e-12);
        EXPECT_NEAR(b.total(), 3, 1e-12);
        EXPECT_NEAR(c.total(), 4, 1e-12);
        EXPECT_DOUBLE_EQ(d.total(), 0);
        a.increment(0.25);
    }
    EXPECT_NEAR(rec.sum(), 10, 1e-9);
    EXPECT_TRUE(rec.calls.size() >= 4);
}

TEST(ProgressReporter, TreeWithCopiesReportsExactlyTheTotal)
{
    Recorder rec;
    {
        qv::ProgressReporter root(rec.callback(), 7);
        root.increment(0.1);
        qv::ProgressReporter stage = root.subtask(0.6);
        qv::ProgressReporter moved(stage); // a task takes over the stage's duty
        stage.increment(0.5);              // silent now
        qv::ProgressReporter inner = moved.subtask(0.5);
        inner.increment(0.2);
        // The calls add up as 0.7 from root, 0.42 from inner and 0.42 here, then on destruction
        // 1.68 from inner, 1.68 from moved and 2.1 from root: 7 in all. Any report from stage
        // would exceed the total.
        moved.increment(0.1);
    }
    EXPECT_NEAR(rec.sum(), 7, 1e-9);
}

TEST(ProgressReporter, RestIsReportedOnceAndThrowingCallbackIsSwallowed)
{
    std::vector<double> calls;
    {
        qv::ProgressReporter r(
            [&calls](double v) {
                calls.push_back(v);
                // An exception that left a destructor would end the program, so the reporter has
                // to catch this one itself.
                throw std::runtime_error("cancel");
            },
            2);
        r.subtask(0.25); // discarded child reports its 0.5 and throws in its destructor
    }
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_DOUBLE_EQ(calls[0], 0.5);
    EXPECT_DOUBLE_EQ(calls[1], 1.5);
}

TEST(ProgressReporter, ThrowingIncrementKeepsPosition)
{
    bool cancel = true;
    double reported = 0;
    qv::ProgressReporter r(
        [&](double v) {
            if (cancel)
                throw std::runtime_error("cancel");
            reported += v;
        },
        1);
    // Even a step of 0 calls the callback, which gives it a chance to cancel without any progress.
    EXPECT_THROW(r.increment(0), std::runtime_error);
    EXPECT_THROW(r.increment(0.4), std::runtime_error);
    // The position moves only once the callback has returned, so the same step can be repeated
    // after a failure.
    EXPECT_DOUBLE_EQ(r.current(), 0);
    cancel = false;
    r.increment(0.4);
    EXPECT_DOUBLE_EQ(reported, 0.4);
}

TEST(ProgressReporter, EmptyCallbackIsInertButSubtaskMoves)
{
    qv::ProgressReporter r(qv::ProgressReporter::Callback(), 5);
    r.increment(0.5);
    EXPECT_DOUBLE_EQ(r.current(), 0);
    qv::ProgressReporter child = r.subtask(0.5);
    // Handing out a share moves the position even without a callback, while the increment above
    // left it at 0.
    EXPECT_DOUBLE_EQ(r.current(), 0.5);
    EXPECT_FALSE(child.isActive());
}

TEST(ProgressReporter, CopySilencesSource)
{
    Recorder rec;
    {
        auto a = std::make_unique<qv::ProgressReporter>(rec.callback(), 4);
        a->increment(0.25);
        qv::ProgressReporter b(*a);
        // Destroying the source reports nothing, as the copy has taken over its position: the copy
        // later reports the remaining 0.75 of 4, which is 3.
        a.reset();
        EXPECT_EQ(rec.calls.size(), 1u);
    }
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_DOUBLE_EQ(rec.calls[1], 3);
}

} // namespace

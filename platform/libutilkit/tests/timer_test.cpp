#include <libutilkit/timer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using boost::posix_time::milliseconds;
using boost::posix_time::time_duration;

TEST(Timer, ManualStartReportsInitialDurationUntilRestarted)
{
    qv::timer t(milliseconds(250), qv::timer::manual_start);
    EXPECT_FALSE(t.running());
    EXPECT_EQ(t.elapsed(), milliseconds(250));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(t.elapsed(), milliseconds(250));

    t.restart();
    EXPECT_TRUE(t.running());
    const time_duration afterRestart = t.elapsed();
    EXPECT_LT(afterRestart, milliseconds(250)); // the initial duration is dropped
    EXPECT_GE(afterRestart, time_duration(0, 0, 0, 0));
}

TEST(Timer, AutoStartIsNonDecreasingAndCountsSleeps)
{
    qv::timer t;
    EXPECT_TRUE(t.running());
    const time_duration first = t.elapsed();
    const time_duration second = t.elapsed();
    EXPECT_GE(first, time_duration(0, 0, 0, 0));
    EXPECT_GE(second, first);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(t.elapsed(), second + milliseconds(20));
}

TEST(Timer, AutoStartAddsTheInitialDuration)
{
    qv::timer t(boost::posix_time::seconds(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const time_duration e = t.elapsed();
    EXPECT_GE(e, boost::posix_time::seconds(3) + milliseconds(10));
    EXPECT_LT(e, boost::posix_time::seconds(13));

    t.restart();
    EXPECT_LT(t.elapsed(), boost::posix_time::seconds(3));
}

TEST(DateTimeDevice, StartsOnceAndResets)
{
    qv::date_time_device d;
    EXPECT_TRUE(d.m_start.is_not_a_date_time());
    d.start();
    const auto started = d.m_start;
    d.start(); // a running device keeps its start time
    EXPECT_EQ(d.m_start, started);
    d.reset();
    EXPECT_TRUE(d.m_start.is_not_a_date_time());
    EXPECT_EQ(d.m_elapsed, time_duration(0, 0, 0, 0));
    d.update(); // stopped: nothing accumulates
    EXPECT_EQ(d.m_elapsed, time_duration(0, 0, 0, 0));
}

} // namespace

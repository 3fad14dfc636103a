/*
 * Checks the timers against real sleeps: lower bounds come from the time slept, upper bounds leave
 * slack for a loaded machine. The cases cover both start modes, restart(), the bare device and a
 * timer built on the time-of-day clock. Reading elapsed() itself moves a running device forward,
 * so successive readings add up instead of starting anew.
 */
#include <libutilkit/timer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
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
    // While stopped, the timer returns its stored duration without asking the device, so the sleep
    // adds nothing.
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
    // The value in second was read before the sleep, so the full 20 ms must lie on top of it.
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

namespace {

TEST(GtodTimer, SecondsFollowTheWallClockInMilliseconds)
{
    qv::basic_timer<qv::gtod_device> t(milliseconds(1500), qv::basic_timer<qv::gtod_device>::manual_start);
    // Not started yet, so this is the initial duration alone: 1500 ms / 1000.0 = 1.5.
    EXPECT_DOUBLE_EQ(t.elapsed_seconds(), 1.5);
    t.restart();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const double s = t.elapsed_seconds();
    EXPECT_GE(s, 0.03);
    EXPECT_LT(s, 5.0);
    // elapsed_seconds() cuts to milliseconds before dividing, so 30.7 ms reads as 0.03 and s *
    // 1000 is a whole number.
    EXPECT_DOUBLE_EQ(s * 1000.0, std::floor(s * 1000.0 + 0.5)); // whole milliseconds
    // The device reads the time of day, as the system clock does.
    const auto now = qv::gtod_device::now();
    const auto sys = boost::posix_time::from_time_t(std::time(nullptr));
    // time() drops the fraction of a second, so the two may differ by almost 1 s even when read
    // together.
    EXPECT_LT((now - sys).abs(), boost::posix_time::seconds(2));
}

} // namespace

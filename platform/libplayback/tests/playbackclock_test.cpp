/*
 * Checks how frame times become the frame to show after a given wait, from literal tables and
 * without any real waiting. Each test loads a fresh clock through setFrames and then queries it.
 * Offsets count from the first frame's time, and elapsed seconds count from the frame given as the
 * start.
 */
#include <libplayback/playbackclock.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qv::PlaybackClock;

TEST(PlaybackClock, OffsetsComeFromFrameTimesOrTwelveFramesASecond)
{
    struct Case
    {
        const char* name;
        unsigned count;
        std::vector<double> seconds;
        bool fromTimes;
        std::vector<double> offsets;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"times from any origin", 4, {100.0, 100.5, 100.75, 102.0}, true, {0.0, 0.5, 0.75, 2.0}},
        {"no times", 3, {}, false, {0.0, 1.0 / 12, 2.0 / 12}},
        {"fewer times than frames", 3, {5.0, 6.0}, false, {0.0, 1.0 / 12, 2.0 / 12}},
        {"a time that is no number", 3, {0.0, nan, 1.0}, false, {0.0, 1.0 / 12, 2.0 / 12}},
        {"a time going backwards holds", 4, {0.0, 1.0, 0.5, 2.0}, true, {0.0, 1.0, 1.0, 2.0}},
        {"one frame", 1, {7.0}, true, {0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackClock clock;
        clock.setFrames(c.count, c.seconds);
        EXPECT_EQ(clock.frameCount(), c.count);
        EXPECT_EQ(clock.usesFrameTimes(), c.fromTimes);
        for (unsigned i = 0; i < c.offsets.size(); ++i)
            EXPECT_NEAR(clock.offset(i), c.offsets[i], 1e-12) << "frame " << i;
    }
}

TEST(PlaybackClock, TheFrameDueSkipsLateFramesAndStopsOnTheLast)
{
    PlaybackClock clock;
    clock.setFrames(5, {0.0, 0.1, 0.2, 0.3, 1.0});
    struct Case
    {
        unsigned from;
        double elapsed;
        unsigned due;
    };
    // Elapsed time adds to the start frame's offset: from frame 2 (0.2) after 0.8 the sum is 1.0,
    // so frame 4 is due. A negative wait stays on the start, and start 9, past the end, gives the
    // last frame.
    const Case cases[] = {
        {0, 0.0, 0}, {0, 0.099, 0}, {0, 0.1, 1}, {0, 0.25, 2}, {0, 0.95, 3}, {0, 1.0, 4}, {0, 60.0, 4},
        {2, 0.0, 2}, {2, 0.1, 3},   {2, 0.8, 4}, {4, 5.0, 4},  {0, -1.0, 0}, {9, 0.0, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clock.frameDue(c.from, c.elapsed), c.due) << "from " << c.from << " after " << c.elapsed;
    EXPECT_NEAR(clock.dueAfter(2, 4), 0.8, 1e-12);
    // A target before the start is already due, so the wait is zero, not negative.
    EXPECT_EQ(clock.dueAfter(3, 1), 0.0);
    EXPECT_TRUE(clock.isLast(4));
    EXPECT_FALSE(clock.isLast(3));
}

TEST(PlaybackClock, FramesWithOneTimeAreDueTogether)
{
    PlaybackClock clock;
    // Offsets become 0, 0, 0, 1, and the last of the tied frames is the one due.
    clock.setFrames(4, {3.0, 3.0, 3.0, 4.0});
    EXPECT_EQ(clock.frameDue(0, 0.0), 2u);
    EXPECT_EQ(clock.frameDue(0, 0.999), 2u);
    EXPECT_EQ(clock.frameDue(0, 1.0), 3u);
}

TEST(PlaybackClock, WithoutFramesEverythingIsFrameZero)
{
    PlaybackClock clock;
    clock.setFrames(0, {});
    EXPECT_EQ(clock.frameDue(0, 1.0), 0u);
    EXPECT_EQ(clock.offset(3), 0.0);
    EXPECT_TRUE(clock.isLast(0));
}

} // namespace

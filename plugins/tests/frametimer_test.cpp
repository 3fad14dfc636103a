/*
 * Checks the frame timer's arithmetic, its three text forms and its behaviour when the host has no
 * frame times. The frame time that the host holds during loadMovie becomes the zero point of the
 * relative modes; later frame times are measured from it. The same text goes to the on-screen line
 * at redraw and to the statistics, so most checks set a time, pick a mode and compare the two.
 */
#include "plugframetimer.h"
#include "pluginguiframetimer.h"
#include "plugintestsupport.h"

#include <libaddonapi/configtoolbutton.h>

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

using Timer = qv::test::Mounted<qv::PlugFrameTimer, qv::PluginGuiFrameTimer>;

timeval tv(long s, long us)
{
    timeval t {};
    t.tv_sec = s;
    t.tv_usec = us;
    return t;
}

void chooseMode(Timer& m, const char* name)
{
    for (QAction* a : m.gui->popup()->actions())
        if (a->objectName() == QLatin1String(name))
            a->trigger();
}

QString statValue(Timer& m)
{
    std::list<QString> values;
    m.plugin->getStats(values);
    return values.empty() ? QString() : values.back();
}

TEST(FrameTimer, TimevalSubtractFollowsTheGlibcRoutine)
{
    // The second row borrows: 10.1 s - 4.2 s is 5 s and 900000 us. In the last row x holds more
    // than a second of microseconds, 10 s + 2.5 s, so the result carries to 8 s and 500000 us. A
    // negative result sets the return value to 1.
    struct Case
    {
        timeval x, y;
        long sec, usec;
        int negative;
    } cases[] = {
        {tv(10, 500000), tv(4, 200000), 6, 300000, 0},
        {tv(10, 100000), tv(4, 200000), 5, 900000, 0},
        {tv(4, 0), tv(10, 0), -6, 0, 1},
        {tv(10, 2500000), tv(4, 0), 8, 500000, 0},
    };
    for (auto c : cases) {
        timeval r {};
        // The routine may rewrite y while it borrows, for example (4, 200000) into (5, -800000).
        // Both are 4200000 us, so only the total is compared, and the loop works on a copy of the
        // case.
        const timeval yBefore = c.y;
        EXPECT_EQ(qv::timeval_subtract(&r, &c.x, &c.y), c.negative);
        EXPECT_EQ(r.tv_sec, c.sec);
        EXPECT_EQ(r.tv_usec, c.usec);
        // y keeps the same time value.
        EXPECT_EQ(c.y.tv_sec * 1000000L + c.y.tv_usec, yBefore.tv_sec * 1000000L + yBefore.tv_usec);
    }
}

TEST(FrameTimer, RelativeAndAbsoluteTexts)
{
    // 5405 s is 1 h, 30 min and 5 s. Hours run past 99 without wrapping, and the last two digits
    // are hundredths cut off, not rounded: 789000 us gives 78. A frame earlier than the first one
    // gives zero in both relative modes.
    struct Case
    {
        const char* mode;
        timeval first, frame;
        const char* text;
    } cases[] = {
        {"rel_time", tv(1000, 0), tv(1000 + 5405, 250000), "01:30:05,25"},
        {"rel_secs", tv(1000, 0), tv(1000 + 5405, 250000), "5405.250"},
        {"rel_time", tv(1000, 0), tv(1000 + 100 * 3600 + 61, 990000), "100:01:01,99"},
        // Frame times that go backwards.
        {"rel_time", tv(2000, 0), tv(1000, 0), "00:00:00,00"},
        {"rel_secs", tv(2000, 0), tv(1999, 500000), "0.000"},
        // TZ is UTC in tests: the local clock is the UTC clock.
        {"abs_time", tv(0, 0), tv(12 * 3600 + 34 * 60 + 56, 789000), "12:34:56,78"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Timer m;
        // The first time must be in the host before loadMovie, and the frame's own time after it;
        // swapped, the difference would change its sign.
        m.host.frameTime = c.first;
        m.plugin->loadMovie();
        m.host.frameTime = c.frame;
        chooseMode(m, c.mode);
        m.gui->button()->click();
        // Switching on may already have drawn a line; after this, the one line counted comes from
        // redraw.
        m.host.osdLines.clear();
        m.plugin->redraw();
        ASSERT_EQ(m.host.osdLines.size(), 1u);
        EXPECT_EQ(m.host.osdLines[0], QString::fromLatin1(c.text));
        EXPECT_EQ(statValue(m), QString::fromLatin1(c.text));
    }
}

TEST(FrameTimer, ModeChangeRedrawsAndChangesTheNextStatistic)
{
    Timer m;
    m.host.frameTime = tv(100, 0);
    m.plugin->loadMovie();
    m.host.frameTime = tv(160, 500000);
    EXPECT_EQ(statValue(m), QStringLiteral("00:01:00,50"));
    // Clears earlier requests so that a redraw request found below comes from the mode change.
    m.host.clearRecords();
    chooseMode(m, "rel_secs");
    EXPECT_TRUE(m.host.called("requireRedrawImage"));
    EXPECT_EQ(statValue(m), QStringLiteral("60.500"));
}

TEST(FrameTimer, WithoutFrameTimesTheButtonStillActivates)
{
    Timer m;
    m.host.hasFrameTimes = false;
    // Not caused by the button: silently undone.
    m.plugin->activate(true);
    EXPECT_FALSE(m.plugin->isActivated());
    EXPECT_FALSE(m.gui->button()->isChecked());
    // The same activation that was undone when made from code stays when the user clicks; the
    // texts then say that no time is available, while the statistic still counts as ready.
    m.gui->button()->click();
    EXPECT_TRUE(m.plugin->isActivated());
    EXPECT_TRUE(m.host.subscribed(m.plugin.get(), qv::PCB_REDRAW));
    m.plugin->redraw();
    ASSERT_EQ(m.host.osdLines.size(), 1u);
    EXPECT_EQ(m.host.osdLines[0], QStringLiteral("Timing not available"));
    EXPECT_EQ(statValue(m), QStringLiteral("n/a"));
    ASSERT_FALSE(m.host.statReady.empty());
    EXPECT_EQ(m.host.statReady.back(), std::make_pair(QStringLiteral("Frame timer"), true));
    m.gui->button()->click();
    EXPECT_FALSE(m.host.subscribed(m.plugin.get(), qv::PCB_REDRAW));
    EXPECT_EQ(m.host.statReady.back(), std::make_pair(QStringLiteral("Frame timer"), false));
}

TEST(FrameTimer, MenuOffersThreeModesAndTheStatisticsColumn)
{
    Timer m;
    QStringList names;
    for (QAction* a : m.gui->popup()->actions())
        names << a->objectName() + QLatin1Char('=') + a->text();
    EXPECT_EQ(names, QStringList({QStringLiteral("abs_time=absolute - hh:mm:ss,ms"),
                                  QStringLiteral("rel_time=relative - hh:mm:ss,ms"),
                                  QStringLiteral("rel_secs=relative - seconds (decimal)")}));
    EXPECT_EQ(m.gui->displayMode(), qv::REL_TIME);
    EXPECT_TRUE(m.host.subscribed(m.plugin.get(), qv::PCB_LOADMOVIE));
    EXPECT_TRUE(m.host.subscribed(m.plugin.get(), qv::PCB_ALLPLUGINSLOADED));
    m.plugin->allPluginsLoaded();
    ASSERT_EQ(m.host.statProviders.size(), 1u);
    EXPECT_EQ(m.host.statProviders[0]->statLabel(), QStringLiteral("Frame timer"));
    std::list<QString> fields;
    m.plugin->getFieldDescription(fields);
    EXPECT_EQ(fields, std::list<QString>({QStringLiteral("time")}));
}

} // namespace

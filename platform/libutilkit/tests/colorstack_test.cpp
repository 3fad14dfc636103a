/*
 * Tests two small helpers: ColorStack, which lends out colours and puts returned ones back in
 * their default place, and NicedTimer, which runs just the latest action given to it, from the
 * event loop.
 */
#include <libutilkit/colorstack.h>
#include <libutilkit/nicedtimer.h>

#include <scripteddialogs.h>

#include <QCoreApplication>
#include <QSet>
#include <gtest/gtest.h>

namespace {

TEST(ColorStack, SixteenDistinctDefaultsHandedOutInOrderAndBackInOrder)
{
    const QStringList defaults = qv::ColorStack::getDefaultColors();
    ASSERT_EQ(defaults.size(), 16);
    EXPECT_EQ(QSet<QString>(defaults.begin(), defaults.end()).size(), 16);
    qv::ColorStack stack;
    EXPECT_TRUE(stack.isEmpty());
    stack.init();
    EXPECT_EQ(stack.grabColor(), defaults[0]);
    EXPECT_EQ(stack.grabColor(), defaults[1]);
    EXPECT_EQ(stack.grabColor(), defaults[2]);
    // Given back as 1, 1, 0 but handed out again as 0, 1: the default order counts, not the order
    // of return. The size is 16 - 3 + 2 = 15.
    stack.add(defaults[1]);
    stack.add(defaults[1]); // once only
    stack.add(defaults[0]);
    EXPECT_EQ(stack.size(), 15);
    EXPECT_EQ(stack.grabColor(), defaults[0]);
    EXPECT_EQ(stack.grabColor(), defaults[1]);
    EXPECT_EQ(stack.grabColor(), defaults[3]);
    // Taken out without being grabbed, so the next grab passes over it to colour 5.
    EXPECT_TRUE(stack.remove(defaults[4]));
    EXPECT_FALSE(stack.remove(defaults[4]));
    EXPECT_EQ(stack.grabColor(), defaults[5]);
}

TEST(ColorStack, AnEmptyStackStillGivesAColour)
{
    qv::ColorStack stack;
    stack.init();
    for (int i = 0; i < 16; ++i)
        stack.grabColor();
    // With all 16 lent out the first default comes again, so two users can hold the same colour.
    EXPECT_EQ(stack.grabColor(), qv::ColorStack::getDefaultColors().first());
}

TEST(NicedTimer, OnlyTheLatestScheduledActionRunsOnceBackInTheEventLoop)
{
    qv::test::ensureGuiApplication();
    QObject receiver;
    qv::NicedTimer timer;
    int first = 0, second = 0;
    timer.schedule(&receiver, [&first]() { ++first; });
    timer.schedule(&receiver, [&second]() { ++second; });
    EXPECT_EQ(second, 0); // not before the event loop runs
    // Several rounds, so that a replaced action that was still pending would get its chance to run
    // and be counted.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(timer.isActive());
}

} // namespace

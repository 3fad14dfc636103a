/*
 * Exercises two program-wide registers: works that are running, which can be listed and canceled,
 * and sources that tell what is unsaved. A RunningWork is listed from its construction to its
 * destruction, with a cancel callback and optionally the widget it is shown in. The tests call the
 * static queries and check which objects they reach.
 */
#include <libcontrols/runningwork.h>

#include <QWidget>
#include <gtest/gtest.h>

#include "scripteddialogs.h"

#include <memory>

namespace {

TEST(RunningWork, TheEndSeesWhatRunsAndCancelsEachWorkOnce)
{
    int cancels = 0;
    auto first = std::make_unique<qv::RunningWork>(QStringLiteral("export"), nullptr, [&] { ++cancels; });
    qv::RunningWork second(QStringLiteral("copy"), nullptr, [&] { ++cancels; });
    EXPECT_EQ(qv::RunningWork::running(), (QStringList {QStringLiteral("export"), QStringLiteral("copy")}));
    qv::RunningWork::cancelAll();
    // The second call must not run the callbacks again: two works and two calls give 2 cancels,
    // not 4.
    qv::RunningWork::cancelAll();
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(second.canceled());
    first.reset();
    // The second work was canceled too but is still listed: only destruction takes a work off the
    // list, not the cancel.
    EXPECT_EQ(qv::RunningWork::running(), QStringList {QStringLiteral("copy")});
}

TEST(RunningWork, AWindowsCloseConcernsOnlyTheWorkShownInIt)
{
    qv::test::ensureGuiApplication();
    QWidget player;
    QWidget* exportWindow = new QWidget(&player);
    QWidget other;
    bool playerWorkCanceled = false, otherCanceled = false;
    qv::RunningWork inPlayer(QStringLiteral("export"), exportWindow, [&] { playerWorkCanceled = true; });
    qv::RunningWork inOther(QStringLiteral("join"), &other, [&] { otherCanceled = true; });
    // The work was registered with a child widget of the player, so the lookup has to cover
    // descendants and not just the widget itself.
    EXPECT_EQ(qv::RunningWork::runningIn(&player), QStringList {QStringLiteral("export")});
    qv::RunningWork::cancelIn(&player);
    EXPECT_TRUE(playerWorkCanceled);
    EXPECT_FALSE(otherCanceled);
    // A work whose window went concerns no window any more, and still the end of the program.
    delete exportWindow;
    EXPECT_TRUE(qv::RunningWork::runningIn(&player).isEmpty());
    EXPECT_EQ(qv::RunningWork::running().size(), 2);
}

TEST(RunningWork, ACancelThatEndsAnotherWorkIsSafe)
{
    auto later = std::make_unique<qv::RunningWork>(QStringLiteral("later"), nullptr, [] {});
    // This callback destroys another registered work while cancelAll() is still under way, so
    // cancelAll() must cope with entries that vanish during its run.
    qv::RunningWork first(QStringLiteral("first"), nullptr, [&] { later.reset(); });
    qv::RunningWork::cancelAll();
    EXPECT_EQ(qv::RunningWork::running(), QStringList {QStringLiteral("first")});
}

TEST(UnsavedWork, OnlyWhatIsUnsavedJustThenIsTold)
{
    QString flags;
    // The callback is asked anew at each query: the same object reports nothing at first and the
    // text once flags is set. It reads flags by reference, so flags is declared first and outlives
    // it.
    qv::UnsavedWork work([&] { return flags; });
    EXPECT_TRUE(qv::UnsavedWork::unsaved().isEmpty());
    flags = QStringLiteral("1 event flag of a.zrv (frame 3)");
    EXPECT_EQ(qv::UnsavedWork::unsaved(), QStringList {flags});
}

} // namespace

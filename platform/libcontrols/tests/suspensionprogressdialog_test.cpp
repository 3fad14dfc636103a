/*
 * Checks who may show and hide a progress dialog: its owner, and neither the user's cancel nor
 * Qt's own timing. Cancel tests watch the canceled() signal and the visibility until closeDialog()
 * is called. The timing tests put a plain QProgressDialog beside the dialogs under test and wait
 * until it shows itself. Without that reference, a dialog that stays hidden would prove nothing,
 * as the wait might just have been too short.
 */
#include <libcontrols/suspensionprogressdialog.h>

#include <libcontrols/dialogservice.h>

#include "scripteddialogs.h"
#include "testenv.h"

#include <QPushButton>
#include <QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using qv::SuspensionProgressDialog;

// A plain QProgressDialog hides and resets itself on cancel. Here each path must emit canceled()
// once and leave both window and value alone, so that the owner can finish its work and then call
// closeDialog().
TEST(SuspensionProgressDialog, EveryCancelPathOnlyAsksAndTheDialogStaysUp)
{
    qv::test::ensureGuiApplication();
    const struct
    {
        const char* name;
        std::function<void(SuspensionProgressDialog&)> cancel;
    } cases[] = {
        {"Cancel button", [](SuspensionProgressDialog& d) { d.findChild<QPushButton*>()->click(); }},
        {"close button", [](SuspensionProgressDialog& d) { d.close(); }},
        {"Escape", [](SuspensionProgressDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SuspensionProgressDialog dialog(QStringLiteral("Mosaicing in progress"), QStringLiteral("Cancel"), 0, 100);
        QSignalSpy canceled(&dialog, &QProgressDialog::canceled);
        dialog.show();
        dialog.setValue(40);
        c.cancel(dialog);
        // Gives a queued hide or a second signal the chance to arrive before the checks.
        QCoreApplication::processEvents();
        EXPECT_EQ(canceled.count(), 1);
        EXPECT_TRUE(dialog.isVisible());
        // A reset would have lost the 40.
        EXPECT_EQ(dialog.value(), 40);
        dialog.setLabelText(QStringLiteral("Processing cancel request. Please wait..."));
        dialog.closeDialog();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(canceled.count(), 1) << "closing by its owner is no cancel request";
        // A second closeDialog() on a hidden dialog must do no harm.
        dialog.closeDialog();
        EXPECT_FALSE(dialog.isVisible());
    }
}

// exec() blocks, so the steps are timers that fire inside its loop: the first clicks Cancel, the
// second looks at the dialog 20 ms later and closes it. If the cancel ended exec(), the second
// timer would not get to run and visibleAfterCancel would stay false.
TEST(SuspensionProgressDialog, AModalRunOutlivesCancelAndEndsAtCloseDialog)
{
    qv::test::ensureGuiApplication();
    SuspensionProgressDialog dialog(QStringLiteral("Shadow removing in progress"), QStringLiteral("Cancel"), 0, 100);
    dialog.setWindowModality(Qt::ApplicationModal);
    QSignalSpy canceled(&dialog, &QProgressDialog::canceled);
    bool visibleAfterCancel = false;
    QTimer::singleShot(0, &dialog, [&]() {
        dialog.findChild<QPushButton*>()->click();
        QTimer::singleShot(20, &dialog, [&]() {
            visibleAfterCancel = dialog.isVisible();
            dialog.closeDialog();
        });
    });
    dialog.exec();
    EXPECT_TRUE(visibleAfterCancel);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(canceled.count(), 1);
}

// A plain progress dialog shows itself once its estimate passes minimumDuration; this one
// stays hidden, also after closeDialog() while progress still arrives.
TEST(SuspensionProgressDialog, NeverShowsItself)
{
    qv::test::ensureGuiApplication();
    QProgressDialog plain(QStringLiteral("Working"), QStringLiteral("Cancel"), 0, 100);
    SuspensionProgressDialog dialog(QStringLiteral("Working"), QStringLiteral("Cancel"), 0, 100);
    // A value at the minimum starts the time from which Qt estimates the whole duration.
    for (QProgressDialog* d : {static_cast<QProgressDialog*>(&plain), static_cast<QProgressDialog*>(&dialog)})
        d->setValue(0);
    QTest::qWait(80);
    // After about 80 ms for 1 step of 100, the other 99 are estimated at about 80 * 99 = 7920 ms.
    // That exceeds the default minimum duration of 4000 ms, so a plain dialog shows itself now.
    for (QProgressDialog* d : {static_cast<QProgressDialog*>(&plain), static_cast<QProgressDialog*>(&dialog)})
        d->setValue(1);
    EXPECT_TRUE(plain.isVisible()) << "the reference dialog shows itself";
    EXPECT_FALSE(dialog.isVisible());

    dialog.show();
    dialog.closeDialog();
    // After closeDialog(), the reset and the value 0 start a new estimate, and the next value
    // would bring a plain dialog up again.
    dialog.reset();
    dialog.setValue(0);
    QTest::qWait(80);
    dialog.setValue(1);
    EXPECT_FALSE(dialog.isVisible());
}

// Qt shows a QProgressDialog by itself once minimumDuration has passed after its
// construction, or after a value at the minimum, even when nothing else happens. Dialogs
// made ahead of their work stay hidden however long they wait: untouched, or after a run in
// which their owner showed them, set values and closed them.
TEST(SuspensionProgressDialog, NeitherUntouchedNorAfterARunShownPastTheMinimumDuration)
{
    qv::test::ensureGuiApplication();
    // Each case picks the kind of dialog and whether it goes through a shown run before the wait.
    struct Case
    {
        const char* name;
        bool suspension; // else a QProgressDialog given to holdProgress
        bool run;
    };
    const Case cases[] = {
        {"held, untouched", false, false},
        {"held, after a run", false, true},
        {"suspension, untouched", true, false},
        {"suspension, after a run", true, true},
    };
    // Made before the others and left alone, so its construction timer is the one that shows it.
    QProgressDialog plain(QStringLiteral("Working"), QStringLiteral("Cancel"), 0, 100);
    std::vector<std::unique_ptr<QProgressDialog>> dialogs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QProgressDialog> d;
        if (c.suspension) {
            d = std::make_unique<SuspensionProgressDialog>(QStringLiteral("Mosaicing in progress"),
                                                           QStringLiteral("Cancel"), 0, 100, nullptr, Qt::Tool);
        } else {
            d = std::make_unique<QProgressDialog>(QStringLiteral("Scene detection in progress"),
                                                  QStringLiteral("Cancel"), 0, 100);
            d->setWindowModality(Qt::WindowModal);
        }
        d->setAutoClose(false);
        d->setAutoReset(false);
        // Done before control returns to the event loop, so the timer started by the construction
        // cannot fire first.
        if (!c.suspension)
            qv::DialogService::holdProgress(*d);
        if (c.run) {
            d->reset();
            d->show();
            d->setValue(0);
            d->setValue(30);
            EXPECT_TRUE(d->isVisible());
            d->hide();
            d->reset();
            // The value at the minimum comes last on purpose: it is what starts Qt's timer again
            // after a run.
            d->setValue(0);
        }
        // The dialogs must live through the wait, and their order matches cases, whose names the
        // final loop looks up by index.
        dialogs.push_back(std::move(d));
    }
    // Starts after the last dialog was prepared, so with Qt's default this is 4500 ms and every
    // timer started above is overdue.
    QTest::qWait(plain.minimumDuration() + 500);
    EXPECT_TRUE(plain.isVisible()) << "the reference dialog shows itself";
    for (std::size_t i = 0; i < dialogs.size(); ++i)
        EXPECT_FALSE(dialogs[i]->isVisible()) << cases[i].name;
}

// Windows a task shows through the service as it starts: an unattended run keeps them
// hidden while they count, past Qt's minimum duration, whatever duration they were given.
TEST(SuspensionProgressDialog, ShownThroughTheUnattendedServiceNoneShowsItselfWhileCounting)
{
    qv::test::ensureGuiApplication();
    // Set before the service is asked to show anything, and in force for the rest of the test. The
    // plain dialog does not go through the service and so still appears.
    qv::test::ScopedEnv unattended("QV_NONINTERACTIVE", QStringLiteral("1"));
    QProgressDialog plain(QStringLiteral("Working"), QStringLiteral("Cancel"), 0, 100);
    const int durations[] = {-1, 0}; // Qt's own, and none as the export windows set it
    std::vector<std::unique_ptr<QProgressDialog>> dialogs;
    for (const int duration : durations) {
        auto d =
            std::make_unique<QProgressDialog>(QStringLiteral("Exporting file..."), QStringLiteral("Cancel"), 0, 100);
        // -1 skips the call and keeps Qt's default. With 0 a plain dialog would appear almost at
        // once.
        if (duration >= 0)
            d->setMinimumDuration(duration);
        qv::DialogService::instance()->showProgress(*d);
        d->setValue(0);
        d->setValue(30);
        dialogs.push_back(std::move(d));
    }
    QTest::qWait(plain.minimumDuration() + 500);
    EXPECT_TRUE(plain.isVisible()) << "the reference dialog shows itself";
    for (std::size_t i = 0; i < dialogs.size(); ++i) {
        // Counting goes on after the wait, because setValue() can also show a dialog whose minimum
        // duration has passed, not just the timer.
        dialogs[i]->setValue(60);
        EXPECT_FALSE(dialogs[i]->isVisible()) << "minimum duration " << durations[i];
    }
}

} // namespace

/*
 * Exercises the dialog service unattended, where boxes are answered by rule and dialogs rejected,
 * and attended, where real windows are shown and closed by the test itself. A ScopedEnv on
 * QV_NONINTERACTIVE picks between the two, so it comes before the calls it governs. The last test
 * swaps the service for a scripted one and checks that the swap ends with its scope. Tables of
 * cases carry a label that is reported when a case fails.
 */
#include <libcontrols/dialogservice.h>

#include "scripteddialogs.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QScreen>
#include <QTimer>

namespace {

using Button = QMessageBox::StandardButton;

// The default button is the answer unless it is Retry: with nobody there, a caller that loops on
// Retry would never end. So Retry | Ok gives Ok although Retry is the default, and Retry alone
// gives Cancel, a button that box does not have.
TEST(DialogService, UnattendedBoxTakesTheAnswerThatCommitsNothing)
{
    struct Case
    {
        const char* what;
        QMessageBox::StandardButtons buttons;
        Button defaultButton;
        Button expected;
    };
    const Case cases[] = {
        {"default button wins", QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::Yes},
        {"cancel without default", QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::NoButton, QMessageBox::Cancel},
        {"no without default", QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, QMessageBox::No},
        {"single button", QMessageBox::Ok, QMessageBox::NoButton, QMessageBox::Ok},
        {"no button", QMessageBox::NoButton, QMessageBox::NoButton, QMessageBox::NoButton},
        {"retry by default ends with the other answer", QMessageBox::Retry | QMessageBox::Ok, QMessageBox::Retry,
         QMessageBox::Ok},
        {"retry or cancel", QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry, QMessageBox::Cancel},
        {"retry or abort without default", QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
         QMessageBox::NoButton, QMessageBox::Abort},
        {"retry alone", QMessageBox::Retry, QMessageBox::Retry, QMessageBox::Cancel},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::DialogService::unattendedAnswer(c.buttons, c.defaultButton), c.expected) << c.what;
}

TEST(DialogService, NonInteractiveQtServiceShowsNothing)
{
    qv::test::ensureGuiApplication();
    qv::test::ScopedEnv env("QV_NONINTERACTIVE", QStringLiteral("1"));
    qv::DialogService* service = qv::DialogService::instance();
    EXPECT_EQ(service->question(nullptr, QStringLiteral("Q"), QStringLiteral("Sure?"),
                                QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel),
              QMessageBox::Cancel);
    EXPECT_EQ(service->warning(nullptr, QStringLiteral("W"), QStringLiteral("Careful")), QMessageBox::Ok);
    QDialog dialog;
    EXPECT_EQ(service->execDialog(dialog), QDialog::Rejected);
}

// Shown for a user, the modal progress window of work on the GUI thread processes events in
// setValue(), so it repaints and its Cancel is seen; the window of work on other threads never
// does, so no handler runs inside the one that reports. Once cancelled, neither shows again.
TEST(DialogService, OnlyTheProgressOfWorkOnTheGuiThreadProcessesEventsInSetValue)
{
    qv::test::ensureGuiApplication();
    qv::test::ScopedEnv interactive("QV_NONINTERACTIVE", QStringLiteral("0"));
    const struct
    {
        const char* what;
        void (qv::DialogService::*show)(QProgressDialog&);
        bool processesEvents;
    } cases[] = {
        {"work on the GUI thread", &qv::DialogService::showProgress, true},
        {"work on other threads", &qv::DialogService::showTaskProgress, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProgressDialog dialog(QStringLiteral("Exporting file..."), QStringLiteral("Cancel"), 0, 100);
        // Qt's setValue() processes events only for a modal dialog. Both cases start out modal, so
        // any difference between them comes from the service's show method.
        dialog.setWindowModality(Qt::WindowModal);
        (qv::DialogService::instance()->*c.show)(dialog);
        EXPECT_TRUE(dialog.isVisible());
        int passes = 0;
        // A zero-interval timer fires whenever events are processed. The test runs no loop of its
        // own here, so passes grows only from inside setValue().
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&passes] { ++passes; });
        timer.start(0);
        for (int v = 1; v <= 5; ++v)
            dialog.setValue(v);
        EXPECT_EQ(passes > 0, c.processesEvents) << passes;
        dialog.cancel();
        // Work that is winding down still reports progress, which could bring a plain
        // QProgressDialog up again after cancel(). The values stay below the maximum of 100, where
        // an automatic reset would clear wasCanceled().
        for (int v = 6; v <= 60; ++v)
            dialog.setValue(v);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(dialog.wasCanceled());
    }
}

// Where the dialog's frame is once Qt's service shows it; it is then closed.
QRect runAndClose(QDialog& dialog)
{
    QRect shown;
    // Set before execDialog() blocks, the timer fires inside the dialog's event loop, so the frame
    // is read while the dialog is up. The reject() is what lets execDialog() return.
    QTimer::singleShot(0, &dialog, [&]() {
        shown = dialog.frameGeometry();
        dialog.reject();
    });
    qv::DialogService::instance()->execDialog(dialog);
    return shown;
}

std::string text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// A dialog run again through Qt's service after its parent window moved shows centred over
// the parent where that is then, as far as the screen's available area allows, frames
// included; one the caller moved itself stays where the caller put it.
TEST(DialogService, ADialogShownAgainIsPlacedOverItsParentWhereThatIsThen)
{
    qv::test::ensureGuiApplication();
    qv::test::ScopedEnv attended("QV_NONINTERACTIVE", QStringLiteral("0"));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Frames, as the window system draws them (this platform's are as wide on every side).
    QWidget probe;
    probe.show();
    // What the decoration adds to a window's width and height. The sizes below include it, and it
    // is taken off again for resize(), which counts the content alone, while move() places the
    // frame.
    const QSize frame = probe.frameGeometry().size() - probe.size();
    const QSize parentSize = QSize(250, 180) + frame, dialogSize = QSize(320, 240) + frame;
    ASSERT_GE(available.width(), 2 * dialogSize.width());
    ASSERT_GE(available.height(), 2 * dialogSize.height());
    // Without decoration and with the available area at 0,0, a parent at 80,70 puts the dialog at
    // 45,40, and one at 240,170 puts it at 205,140. Both fit into the 640 by 480 required above.
    auto centredOver = [&](const QPoint& parentAt) {
        QRect r(QPoint(), dialogSize);
        r.moveCenter(QRect(parentAt, parentSize).center());
        return r;
    };
    struct Case
    {
        const char* what;
        QPoint parentTo; // where the parent's frame goes
        QPoint dialogTo; // where the caller puts the dialog's frame; (-1, -1): nowhere
        QRect expected;  // the dialog's frame when it shows again
    };
    const QPoint none(-1, -1);
    const QPoint start = available.topLeft() + QPoint(80, 70);
    const QPoint right = start + QPoint(160, 100);
    // bottomRight() is the last pixel inside, hence the added (1, 1): in a width of 800, a parent
    // 250 wide goes to 799 - 250 + 1 = 550 and covers 550 to 799.
    const QPoint corner = available.bottomRight() - QPoint(parentSize.width(), parentSize.height()) + QPoint(1, 1);
    const QPoint own = available.topLeft() + QPoint(20, 30);
    const Case cases[] = {
        {"parent moved right and down", right, none, centredOver(right)},
        {"parent moved into the screen's bottom right corner", corner, none,
         QRect(available.bottomRight() - QPoint(dialogSize.width(), dialogSize.height()) + QPoint(1, 1), dialogSize)},
        {"dialog moved by the caller", right, own, QRect(own, dialogSize)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget parent;
        parent.resize(parentSize - frame);
        parent.move(start);
        parent.show();
        QDialog dialog(&parent);
        dialog.resize(dialogSize - frame);
        // The same dialog runs twice: this run leaves it with a position, which the second must
        // give up when the parent moved but keep when the caller set it.
        const QRect first = runAndClose(dialog);
        EXPECT_EQ(first, centredOver(start)) << text(first);

        parent.move(c.parentTo);
        if (c.dialogTo != none)
            dialog.move(c.dialogTo);
        const QRect again = runAndClose(dialog);
        EXPECT_EQ(again, c.expected) << text(again) << " instead of " << text(c.expected);
    }
}

TEST(ScriptedDialogs, AnswersInOrderAndRestoresThePreviousService)
{
    qv::test::ensureGuiApplication();
    qv::DialogService* before = qv::DialogService::instance();
    {
        // The script becomes the service when constructed and gives the place back when destroyed,
        // so this scope has to close before the last check.
        qv::test::ScriptedDialogs script;
        EXPECT_EQ(qv::DialogService::instance(), &script);
        script.answerBox(QMessageBox::Yes);
        // The callback's result becomes that of execDialog(), and the name it sets shows that it
        // was given the caller's own dialog.
        script.answerDialog([](QDialog& d) {
            d.setObjectName(QStringLiteral("seen"));
            return int(QDialog::Accepted);
        });
        EXPECT_EQ(qv::DialogService::instance()->question(nullptr, QStringLiteral("T"), QStringLiteral("Go?")),
                  QMessageBox::Yes);
        QDialog dialog;
        EXPECT_EQ(qv::DialogService::instance()->execDialog(dialog), QDialog::Accepted);
        EXPECT_EQ(dialog.objectName(), QStringLiteral("seen"));
        ASSERT_EQ(script.shown().size(), 2u);
        EXPECT_EQ(script.shown()[0].icon, QMessageBox::Question);
        EXPECT_EQ(script.shown()[0].text, QStringLiteral("Go?"));
        EXPECT_TRUE(script.shown()[1].isDialog);
        EXPECT_EQ(script.pendingSteps(), 0);
    }
    EXPECT_EQ(qv::DialogService::instance(), before);
}

} // namespace

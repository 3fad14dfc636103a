#include <libcontrols/dialogservice.h>

#include "scripteddialogs.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QProgressDialog>
#include <QTimer>

namespace {

using Button = QMessageBox::StandardButton;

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
        dialog.setWindowModality(Qt::WindowModal);
        (qv::DialogService::instance()->*c.show)(dialog);
        EXPECT_TRUE(dialog.isVisible());
        int passes = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&passes] { ++passes; });
        timer.start(0);
        for (int v = 1; v <= 5; ++v)
            dialog.setValue(v);
        EXPECT_EQ(passes > 0, c.processesEvents) << passes;
        dialog.cancel();
        for (int v = 6; v <= 60; ++v)
            dialog.setValue(v);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(dialog.wasCanceled());
    }
}

TEST(ScriptedDialogs, AnswersInOrderAndRestoresThePreviousService)
{
    qv::test::ensureGuiApplication();
    qv::DialogService* before = qv::DialogService::instance();
    {
        qv::test::ScriptedDialogs script;
        EXPECT_EQ(qv::DialogService::instance(), &script);
        script.answerBox(QMessageBox::Yes);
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

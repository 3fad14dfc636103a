#include <libcontrols/suspensionprogressdialog.h>

#include "scripteddialogs.h"

#include <QPushButton>
#include <QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

using qv::SuspensionProgressDialog;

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
        QCoreApplication::processEvents();
        EXPECT_EQ(canceled.count(), 1);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.value(), 40);
        dialog.setLabelText(QStringLiteral("Processing cancel request. Please wait..."));
        dialog.closeDialog();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(canceled.count(), 1) << "closing by its owner is no cancel request";
        dialog.closeDialog();
        EXPECT_FALSE(dialog.isVisible());
    }
}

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
    for (QProgressDialog* d : {static_cast<QProgressDialog*>(&plain), static_cast<QProgressDialog*>(&dialog)})
        d->setValue(0);
    QTest::qWait(80);
    for (QProgressDialog* d : {static_cast<QProgressDialog*>(&plain), static_cast<QProgressDialog*>(&dialog)})
        d->setValue(1);
    EXPECT_TRUE(plain.isVisible()) << "the reference dialog shows itself";
    EXPECT_FALSE(dialog.isVisible());

    dialog.show();
    dialog.closeDialog();
    dialog.reset();
    dialog.setValue(0);
    QTest::qWait(80);
    dialog.setValue(1);
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace

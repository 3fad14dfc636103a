// The mosaicing tool in the player, loaded from the build's plug-in folder as the program
// loads it: its button opens the wizard on the player's movie, and the mosaics the wizard
// reports open in players of their own.
#include "playerplugintest.h"

#include <libaddonapi/pluginbase.h>
#include <libplayback/pluginset.h>
#include <libtilemergeui/wmosaicingafterwizard.h>
#include <libutilkit/simpletaskmanager.h>
#include <libutilkit/threadpool.h>

#include <qstringprint.h>
#include <scenemovie.h>
#include <scripteddialogs.h>
#include <windowmanager.h>
#include <windowsync.h>

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QProgressDialog>
#include <QRadioButton>
#include <QSemaphore>
#include <QStandardPaths>

namespace aftermergegl {

class MosaicingInPlayer : public qv::test::PlayerPluginTest
{
protected:
    void SetUp() override
    {
        PlayerPluginTest::SetUp();
        if (IsSkipped())
            return;
        folders = std::make_unique<qv::test::WritableFolders>();
        resources = std::make_unique<qv::test::SourceResources>();
    }
    void TearDown() override
    {
        resources.reset();
        folders.reset();
        PlayerPluginTest::TearDown();
    }
    QString sweep(const char* name, int frames)
    {
        qv::test::SceneMovieSpec spec;
        spec.width = spec.height = 64;
        spec.pitch = 5.0;
        spec.coreRadius = 0.4;
        spec.frames = qv::test::sceneTranslations(frames, 2.5, 1.0);
        return qv::test::writeSceneMovie(spec, dir.filePath(QString::fromLatin1(name))).path;
    }
    static std::vector<qv::MoviePlayer*> players()
    {
        std::vector<qv::MoviePlayer*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<qv::MoviePlayer*>(w))
                out.push_back(p);
        return out;
    }

    std::unique_ptr<qv::test::WritableFolders> folders;
    std::unique_ptr<qv::test::SourceResources> resources;
};

TEST_F(MosaicingInPlayer, TheToolOpensTheWizardAndTheReportedMosaics)
{
    auto player = openMovie(sweep("sweep.zrv", 6));
    ASSERT_TRUE(player);
    focus(*player);
    QToolButton* tool = button("aftermerge");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->text(), QStringLiteral("Mosaicing"));
    EXPECT_TRUE(tool->isCheckable());

    tool->click();
    auto* wizard = player->findChild<qv::WMosaicingAfterWizard*>();
    ASSERT_NE(wizard, nullptr);
    EXPECT_TRUE(tool->isChecked());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(wizard->windowTitle(), QStringLiteral("Mosaicing Tool - Movie: sweep.zrv"));
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_TRUE(player->host().plugins().plugin(QStringLiteral("aftermerge"))->isViewerClosable());

    // A reported mosaic opens in a player of its own.
    const QString mosaic = sweep("mosaic.zrv", 2);
    const std::size_t before = players().size();
    emit wizard->mosaicComputed(mosaic);
    const auto after = players();
    ASSERT_EQ(after.size(), before + 1);
    bool found = false;
    for (qv::MoviePlayer* p : after)
        if (p != player.get() && p->host().movieFileName(false) == mosaic)
            found = true;
    EXPECT_TRUE(found);

    // Closing the wizard's window switches the tool off.
    wizard->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(player->findChild<qv::WMosaicingAfterWizard*>(), nullptr);
    EXPECT_FALSE(tool->isChecked());
    for (qv::MoviePlayer* p : players())
        if (p != player.get())
            delete p;
}

// The wizard opens for the user's input: with a window manager, which need not give a tool window
// the keyboard, it takes it from the player whose tool opened it (the user's click through the X
// server).
TEST_F(MosaicingInPlayer, TheWizardOpensWithTheKeyboard)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool missing (scripts/install-deps.sh installs it)";
    if (!qv::test::windowManager().failure().isEmpty())
        GTEST_SKIP() << qv::test::windowManager().failure().toStdString();
    // Long enough for a run that Escape cancels.
    auto player = openMovie(sweep("keys.zrv", 200));
    ASSERT_TRUE(player);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                            QString::number(player->winId())}),
              0);
    ASSERT_TRUE(QTest::qWaitForWindowActive(player.get(), 10000));
    focus(*player);
    QToolButton* tool = button("aftermerge");
    ASSERT_NE(tool, nullptr);
    const QPoint at = tool->mapToGlobal(tool->rect().center());
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                 QStringLiteral("click"), QStringLiteral("1")}),
              0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->findChild<qv::WMosaicingAfterWizard*>() != nullptr; }, 30000));
    auto* wizard = player->findChild<qv::WMosaicingAfterWizard*>();
    // The window manager's answers to the click and to the wizard's request, all of them.
    ASSERT_EQ(qv::test::windowSync().settle(), std::string());
    EXPECT_TRUE(QTest::qWaitForWindowActive(wizard, 10000)) << "the wizard opened without the keyboard";

    // The run's progress window, its only way to cancel while the wizard hides, takes the
    // keyboard too: Escape typed there cancels the run.
    for (QRadioButton* b : wizard->currentPage()->findChildren<QRadioButton*>())
        if (b->text() == QStringLiteral("Automatic"))
            b->setChecked(true);
    wizard->next();
    // The run's tasks wait behind one that holds the category's only slot, so that Escape finds
    // the run under way however slowly the window manager answers (a loaded machine ran it to
    // its end first).
    qv::ThreadPool::instance()->setCategoryLimit("mosaicing", 1);
    QSemaphore slot;
    qv::SimpleTaskManager holder("mosaicing");
    struct Release
    {
        QSemaphore& slot;
        ~Release()
        {
            slot.release();
            qv::ThreadPool::instance()->setCategoryLimit("mosaicing", 2);
        }
    } release {slot};
    holder.queueTask([&slot] { slot.acquire(); });
    qv::test::ScriptedDialogs dialogs;
    dialogs.showProgressWindows(true);
    dialogs.answerBox(); // "Mosaicing cancelled."
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}), 0);
    QProgressDialog* progress = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QProgressDialog* d : wizard->findChildren<QProgressDialog*>())
                if (d->isVisible())
                    progress = d;
            return progress != nullptr;
        },
        30000));
    ASSERT_EQ(qv::test::windowSync().settle(), std::string());
    EXPECT_TRUE(QTest::qWaitForWindowActive(progress, 10000)) << "the progress window showed without the keyboard";
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !wizard->isMosaicingRunning() && wizard->isVisible(); }, 60000));
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Mosaicing cancelled."));
    wizard->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace aftermergegl

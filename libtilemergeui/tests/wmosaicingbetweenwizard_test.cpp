// The between-sequences wizard: the snapshot list file, the hand-over of the chosen
// snapshots, and the stages of the mosaicing page on synthetic scene movies.
#include <libtilemergeui/freezelistmodel.h>
#include <libtilemergeui/selectedfreezelistview.h>
#include <libtilemergeui/taskfindscenes.h>
#include <libtilemergeui/taskshadowremover.h>
#include <libtilemergeui/taskmosaicing.h>
#include <libtilemergeui/wfreezeselection.h>
#include <libtilemergeui/wmosaicingbetweenwizard.h>
#include <libtilemergeui/wsceneselection.h>

#include <libaddonapi/plugdatastorage.h>
#include <libcontrols/programend.h>
#include <libcontrols/runningwork.h>
#include <libcontrols/suspensionprogressdialog.h>
#include <libjournal/logcapture.h>
#include <libutilkit/simpletaskmanager.h>
#include <libutilkit/threadpool.h>

#include "qstringprint.h"
#include "scenemovie.h"
#include "scripteddialogs.h"
#include "testenv.h"
#include "threadgate.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QtTest/QTest>

#include <atomic>
#include <functional>

namespace {

const int kBetweenFrames = 40;

// A 40-frame sweep over the texture: the probe moves steadily, turns back at frame 20, and
// frame 30 is dark, so scenes end there.
QString betweenSceneMovie(const QString& path, std::uint32_t seed)
{
    qv::test::SceneMovieSpec spec;
    spec.width = spec.height = 64;
    spec.pitch = 4.5;
    spec.coreRadius = 0.4;
    spec.noise = 5.0;
    spec.seed = seed;
    const double sx = double(spec.fovx) / spec.width;
    spec.frames.resize(kBetweenFrames);
    for (int k = 1; k < kBetweenFrames; ++k) {
        const double dir = k <= 20 ? 1.0 : -1.0;
        spec.frames[std::size_t(k)].tx = spec.frames[std::size_t(k - 1)].tx + dir * 2.0 * sx;
        spec.frames[std::size_t(k)].ty = spec.frames[std::size_t(k - 1)].ty + 1.0 * sx;
    }
    spec.frames[30].dark = true;
    return qv::test::writeSceneMovie(spec, path).path;
}

QString betweenSnapshot(const QString& path, int hue)
{
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(hue, 180, 200));
    EXPECT_TRUE(image.save(path));
    return path;
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

bool waitFor(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Occupies the "mosaicing" category of the pool until released, so the page's tasks stay
// queued.
class CategoryBlocker
{
public:
    explicit CategoryBlocker(int limit) : _manager("mosaicing")
    {
        qv::SimpleSingleton<qv::ThreadPool>::instance()->setCategoryLimit("mosaicing", limit);
        for (int i = 0; i < limit; ++i)
            _manager.queueTask([this] {
                ++_running;
                while (!_release)
                    QThread::msleep(1);
            });
        QElapsedTimer timer;
        timer.start();
        while (_running < limit && timer.elapsed() < 60000)
            QThread::msleep(1);
        EXPECT_EQ(_running.load(), limit) << "the pool did not run the blocking tasks";
    }
    ~CategoryBlocker()
    {
        _release = true;
        _manager.waitCompletion();
    }

private:
    std::atomic<int> _running {0};
    std::atomic<bool> _release {false};
    qv::SimpleTaskManager _manager;
};

class BetweenWizard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qv::test::ensureGuiApplication();
        storage = std::make_unique<qv::PlugDataStorage>(QStringLiteral("spanmerge"));
    }
    void TearDown() override
    {
        wizard.reset();
        qv::ProgramEnd::resetForTests();
        qv::SimpleSingleton<qv::ThreadPool>::instance()->setCategoryLimit("mosaicing", 2);
    }

    // A list file over the movies of the fixture; snapshots named after their line.
    QString listFile(const QList<QByteArray>& lines)
    {
        QByteArray text;
        for (const QByteArray& line : lines)
            text += line + '\n';
        const QString path = dir.filePath(QStringLiteral("snapshots.txt"));
        writeText(path, text);
        return path;
    }
    QString snap(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
    QByteArray line(const char* snapshot, const QString& movie, const char* index)
    {
        return QFile::encodeName(snap(snapshot)) + ',' + QFile::encodeName(movie) + ',' + index;
    }

    void makeWizard() { wizard = std::make_unique<qv::WMosaicingBetweenWizard>(storage.get()); }
    void select(const QStringList& snapshots)
    {
        auto* view = wizard->selectFreezePage()->widget()->findChild<qv::SelectedFreezeListView*>();
        ASSERT_NE(view, nullptr);
        auto* model = static_cast<qv::FreezeListModel*>(view->model());
        for (const QString& s : snapshots)
            model->addFile(s);
    }
    qv::MosaicingPage* page() const { return wizard->mosaicingPage(); }

    qv::test::WritableFolders folders;
    qv::test::SourceResources resources;
    qv::test::TempDir dir;
    std::unique_ptr<qv::PlugDataStorage> storage;
    std::unique_ptr<qv::WMosaicingBetweenWizard> wizard;
};

// Labels of the visible progress windows of the application, but `reference`.
QStringList visibleProgress(const QProgressDialog& reference, int& windows)
{
    QStringList labels;
    windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* progress = qobject_cast<QProgressDialog*>(w);
        if (!progress || progress == &reference)
            continue;
        ++windows;
        if (progress->isVisible())
            labels.append(progress->labelText());
    }
    return labels;
}

// Two small movies for the list file: 4 and 6 frames.
struct ListMovies
{
    explicit ListMovies(const qv::test::TempDir& dir)
    {
        qv::test::SceneMovieSpec spec;
        spec.width = spec.height = 32;
        spec.pitch = 5.0;
        spec.coreRadius = 0.4;
        spec.frames = qv::test::sceneTranslations(4, 2.0, 1.0);
        m1 = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("m1.zrv"))).path;
        spec.frames = qv::test::sceneTranslations(6, -2.0, 1.0);
        spec.pixType = QV_USHORT;
        m2 = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("m2.zrv"))).path;
        broken = dir.filePath(QStringLiteral("broken.zrv"));
        writeText(broken, "no movie here");
    }
    QString m1, m2, broken;
};

TEST_F(BetweenWizard, ListFileLinesAndTheirChecks)
{
    ListMovies movies(dir);
    for (const char* s : {"a.png", "b.png", "c.png", "d.png", "e.png", "f.png"})
        betweenSnapshot(snap(s), 40);
    const QString missing = dir.filePath(QStringLiteral("missing.zrv"));
    const QList<QByteArray> lines = {
        line("a.png", movies.m1, "0"),
        line("b.png", movies.m1, "").left(line("b.png", movies.m1, "").size() - 1), // two fields
        line("b.png", movies.m1, "1,extra"),                                        // four fields
        line("nothere.png", movies.m1, "0"),                                        // no snapshot file
        line("c.png", missing, "0"),                                                // no movie
        line("c.png", movies.m1, "4"),                                              // index = frame count
        line("c.png", movies.broken, "0"),                                          // refused by the reader
        line("d.png", movies.m2, "x"),                                              // no number: frame 0
        line("a.png", movies.m2, "5"),                                              // later line wins, in place
        line("e.png", movies.m1, "3"),
        line("f.png", movies.m1, "-1"), // no unsigned number: frame 0
        "",
    };
    makeWizard();
    wizard->init(listFile(lines));

    const struct
    {
        const char* snapshot;
        QString movie;
        std::uint32_t index;
    } expected[] = {{"a.png", movies.m2, 5}, {"d.png", movies.m2, 0}, {"e.png", movies.m1, 3}, {"f.png", movies.m1, 0}};
    const auto& got = wizard->freezeInfoVector();
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(expected[i].snapshot);
        EXPECT_EQ(got[i].freezeFileName, snap(expected[i].snapshot));
        EXPECT_EQ(got[i].zrvFileName, expected[i].movie);
        EXPECT_EQ(got[i].index, expected[i].index);
    }
    auto* available = wizard->selectFreezePage()->widget()->findChild<qv::FreezeListModel*>();
    ASSERT_NE(available, nullptr);
    EXPECT_EQ(available->getFreezeList(), (QStringList {snap("a.png"), snap("d.png"), snap("e.png"), snap("f.png")}));

    // An unreadable list empties the snapshots but leaves the page's lists.
    wizard->init(dir.filePath(QStringLiteral("no-list.txt")));
    EXPECT_TRUE(wizard->freezeInfoVector().empty());
    EXPECT_EQ(available->getFreezeList().size(), 4);
}

TEST_F(BetweenWizard, SelectedSnapshotsGoToTheMosaicingPageInFileOrder)
{
    ListMovies movies(dir);
    for (const char* s : {"s1.png", "s2.png", "s3.png"})
        betweenSnapshot(snap(s), 90);
    makeWizard();
    wizard->init(listFile({line("s1.png", movies.m1, "1"), line("s2.png", movies.m2, "2"), line("s3.png", movies.m1, "3")}));

    // Nothing selected: refused with a box.
    {
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox();
        EXPECT_FALSE(wizard->selectFreezePage()->validatePage());
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("No snapshot selected"));
        EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Please drag and drop snapshots first."));
    }

    // Selected in another order and letter case: the file's order is kept.
    wizard->show();
    select({snap("s3.png").toUpper(), snap("s1.png")});
    EXPECT_TRUE(wizard->selectFreezePage()->validatePage());
    EXPECT_EQ(wizard->nextId(), 1);
    EXPECT_EQ(wizard->nextId(), 1);
    const auto& chosen = page()->freezeList();
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].freezeFileName, snap("s1.png"));
    EXPECT_EQ(chosen[1].freezeFileName, snap("s3.png"));
    EXPECT_EQ(page()->zrvFileList(), QStringList {movies.m1});
    EXPECT_EQ(qv::MosaicingPage::correctedMoviePath(movies.m1), dir.filePath(QStringLiteral("m1_shadowremoved.zrv")));
    EXPECT_EQ(qv::MosaicingPage::mosaicFolder(movies.m2), dir.filePath(QStringLiteral("m2_mosaic")));
}

// A double click only selects a snapshot: the first page says that they are chosen by
// dragging them into "Selected snapshots".
TEST_F(BetweenWizard, TheFirstPageSaysSnapshotsAreChosenByDragging)
{
    ListMovies movies(dir);
    betweenSnapshot(snap("s1.png"), 90);
    makeWizard();
    wizard->init(listFile({line("s1.png", movies.m1, "1")}));
    wizard->resize(1000, 700);
    wizard->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(wizard->currentId(), 0);
    QStringList hints;
    for (QLabel* label : wizard->findChildren<QLabel*>())
        if (label->isVisible() && label->text().contains(QStringLiteral("dragging")) &&
            label->text().contains(QStringLiteral("\"Selected snapshots\"")))
            hints << label->text();
    EXPECT_EQ(hints.size(), 1) << hints.join(QLatin1Char('|')).toStdString();
}

TEST_F(BetweenWizard, ThreeSnapshotsOfTwoMoviesThenBackAndForward)
{
    const QString a = betweenSceneMovie(dir.filePath(QStringLiteral("seqA.zrv")), 11);
    const QString b = betweenSceneMovie(dir.filePath(QStringLiteral("seqB.zrv")), 12);
    for (const char* s : {"a5.png", "a25.png", "b10.png"})
        betweenSnapshot(snap(s), 200);
    makeWizard();
    wizard->init(listFile({line("a5.png", a, "5"), line("a25.png", a, "25"), line("b10.png", b, "10")}));
    wizard->show();
    select({snap("a5.png"), snap("a25.png"), snap("b10.png")});

    qv::test::ScriptedDialogs dialogs;
    wizard->next();
    EXPECT_EQ(wizard->currentId(), 1);
    EXPECT_TRUE(wizard->button(QWizard::CustomButton1)->isVisible());
    ASSERT_TRUE(waitFor([&] { return !page()->isRunning(); }));

    ASSERT_EQ(page()->shadowRemoverTasks().size(), 2u);
    for (const auto& t : page()->shadowRemoverTasks())
        EXPECT_LE(t->getProgressValue(), 0.5f + 1e-4f);
    EXPECT_EQ(page()->shadowRemoverTasks()[0]->getFileIn(), a);
    EXPECT_EQ(page()->shadowRemoverTasks()[1]->getFileIn(), b);
    ASSERT_EQ(page()->findSceneTasks().size(), 3u);
    for (const auto& t : page()->findSceneTasks())
        EXPECT_NEAR(t->getProgressValue(), 1.0f / 3.0f, 1e-3f);
    // Each movie is searched in its corrected form, or as it is when none was needed.
    ASSERT_EQ(page()->shadowRemoverMap().keys(), (QStringList {a, b}));
    for (const QString& m : {a, b}) {
        const QString used = page()->shadowRemoverMap().value(m);
        EXPECT_TRUE(used == m || used == qv::MosaicingPage::correctedMoviePath(m)) << used.toStdString();
        EXPECT_TRUE(QFileInfo::exists(used));
    }
    EXPECT_EQ(dialogs.shown().size(), 0u);
    ASSERT_FALSE(page()->detectedScenes().empty());
    for (const auto& scene : page()->detectedScenes())
        EXPECT_LE(scene.first, scene.last);
    EXPECT_EQ(wizard->currentId(), 1);

    // Back and forward again: the scenes are searched again, the movies not corrected again.
    wizard->back();
    EXPECT_FALSE(wizard->button(QWizard::CustomButton1)->isVisible());
    wizard->next();
    ASSERT_TRUE(waitFor([&] { return !page()->isRunning(); }));
    EXPECT_TRUE(page()->shadowRemoverTasks().empty());
    EXPECT_EQ(page()->findSceneTasks().size(), 3u);
    EXPECT_FALSE(page()->findScenesProgressDialog()->isVisible());
}

TEST_F(BetweenWizard, AFailedCorrectionSkipsItsSnapshots)
{
    const QString a = betweenSceneMovie(dir.filePath(QStringLiteral("seqA.zrv")), 21);
    const QString b = betweenSceneMovie(dir.filePath(QStringLiteral("seqB.zrv")), 22);
    for (const char* s : {"a5.png", "b10.png", "b12.png"})
        betweenSnapshot(snap(s), 300);
    makeWizard();
    wizard->init(listFile({line("a5.png", a, "5"), line("b10.png", b, "10"), line("b12.png", b, "12")}));
    wizard->show();
    select({snap("a5.png"), snap("b10.png"), snap("b12.png")});
    // The movie goes away after the list was read: its correction cannot even start.
    ASSERT_TRUE(QFile::remove(b));

    qv::LogCapture log;
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox();
    wizard->next();
    ASSERT_TRUE(waitFor([&] { return !page()->isRunning(); }));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith(QStringLiteral("Shadow remover failed.")));
    EXPECT_TRUE(dialogs.boxes()[0].text.contains(QStringLiteral("MOSAICSHADOWREMOVER_FAILED")));
    const auto logged = log.withCode(QStringLiteral("MOSAICSHADOWREMOVER_FAILED"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].logger, QStringLiteral("tilemergeui.wmosaicingbetweenwizardpages"));
    EXPECT_EQ(logged[0].level, qv::LogLevel::getError());

    EXPECT_EQ(page()->shadowRemoverTasks().size(), 2u);
    EXPECT_EQ(page()->shadowRemoverMap().keys(), QStringList {a});
    // Only the snapshot of the corrected movie is searched.
    EXPECT_EQ(page()->findSceneTasks().size(), 1u);
    EXPECT_EQ(wizard->currentId(), 1);
}

TEST_F(BetweenWizard, CancelsThatFindNothingRunningEndTheStageAtOnce)
{
    const QString a = betweenSceneMovie(dir.filePath(QStringLiteral("seqA.zrv")), 51);
    const QString b = betweenSceneMovie(dir.filePath(QStringLiteral("seqB.zrv")), 52);
    for (const char* s : {"s1.png", "s2.png"})
        betweenSnapshot(snap(s), 10);
    makeWizard();
    wizard->init(listFile({line("s1.png", a, "6"), line("s2.png", b, "12")}));
    wizard->show();
    select({snap("s1.png"), snap("s2.png")});

    {
        // Other wizards fill the category: both corrections wait in the queue.
        CategoryBlocker blocker(2);
        qv::test::ScriptedDialogs dialogs;
        wizard->next();
        ASSERT_EQ(wizard->currentId(), 1);
        EXPECT_TRUE(page()->isRunning());
        page()->stopFindScenes();
        EXPECT_FALSE(page()->isRunning());
        EXPECT_EQ(wizard->currentId(), 0);
        EXPECT_FALSE(page()->findScenesProgressDialog()->isVisible());
        // A second request has nothing left to do.
        page()->stopFindScenes();
        EXPECT_EQ(wizard->currentId(), 0);
    }
    EXPECT_TRUE(page()->shadowRemoverMap().isEmpty());
    QCoreApplication::processEvents();

    // Nothing queued ran after the cancel; the next entry starts the stage again.
    EXPECT_FALSE(QFileInfo::exists(qv::MosaicingPage::correctedMoviePath(a)));
    qv::test::ScriptedDialogs dialogs;
    wizard->next();
    ASSERT_TRUE(waitFor([&] { return !page()->isRunning(); }));
    EXPECT_EQ(page()->shadowRemoverMap().size(), 2);
    EXPECT_EQ(page()->detectedScenes().size(), 2u);
    EXPECT_EQ(wizard->currentId(), 1);
}

TEST_F(BetweenWizard, RepeatedCancelsWhileATaskRunsEndTheStageOnce)
{
    const QString a = betweenSceneMovie(dir.filePath(QStringLiteral("seqA.zrv")), 71);
    const QString b = betweenSceneMovie(dir.filePath(QStringLiteral("seqB.zrv")), 72);
    const QString c = betweenSceneMovie(dir.filePath(QStringLiteral("seqC.zrv")), 73);
    for (const char* s : {"a.png", "b.png", "c.png"})
        betweenSnapshot(snap(s), 60);
    makeWizard();
    wizard->init(listFile({line("a.png", a, "4"), line("b.png", b, "4"), line("c.png", c, "4")}));
    wizard->show();
    select({snap("a.png"), snap("b.png"), snap("c.png")});

    qv::test::ScriptedDialogs dialogs;
    // One correction at a time, held in its first progress report until both requests are
    // made: the others wait in the queue.
    qv::test::ThreadGate gate;
    {
        CategoryBlocker blocker(1);
        wizard->next();
        ASSERT_EQ(page()->shadowRemoverTasks().size(), 3u);
        QObject::connect(page()->shadowRemoverTasks()[0].get(), &qv::TaskShadowRemover::shadowRemoverInProgress,
                         page()->shadowRemoverTasks()[0].get(), gate.parker(), Qt::DirectConnection);
    }
    ASSERT_TRUE(gate.waitHeld(true));
    // Two requests before any completion is delivered: the queued tasks they removed are
    // all counted, so the stage ends once the running task has stopped.
    page()->stopFindScenes();
    page()->stopFindScenes();
    gate.open();
    ASSERT_TRUE(waitFor([&] { return !page()->isRunning(); }));
    EXPECT_EQ(wizard->currentId(), 0);
    EXPECT_TRUE(page()->findSceneTasks().empty());
    EXPECT_FALSE(page()->findScenesProgressDialog()->isVisible());
}

TEST_F(BetweenWizard, CancelledMosaicingRemovesEmptyFoldersAndQuitStillAsks)
{
    const QString a = betweenSceneMovie(dir.filePath(QStringLiteral("seqA.zrv")), 31);
    betweenSnapshot(snap("a8.png"), 120);
    makeWizard();
    wizard->init(listFile({line("a8.png", a, "8")}));
    wizard->show();
    select({snap("a8.png")});
    {
        qv::test::ScriptedDialogs dialogs;
        wizard->next();
        ASSERT_TRUE(waitFor([&] { return !page()->isRunning(); }));
        ASSERT_EQ(page()->detectedScenes().size(), 1u);
    }
    const QString folder = qv::MosaicingPage::mosaicFolder(a);

    // Nothing chosen yet.
    {
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox();
        EXPECT_FALSE(page()->validatePage());
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Scene list is empty"));
    }

    const QList<int> detected = *page()->sceneSelection()->getSelectedScenes();
    page()->sceneSelection()->sceneSelected(0);
    ASSERT_EQ(page()->sceneSelection()->getSelectedScenes()->size(), detected.size() + 1);

    std::vector<QString> notified;
    QObject::connect(wizard.get(), &qv::WMosaicingBetweenWizard::notifyFileSystemModification,
                     [&](const QString& p) { notified.push_back(p); });
    {
        CategoryBlocker blocker(2);
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox();
        EXPECT_FALSE(page()->validatePage());
        EXPECT_TRUE(page()->isRunning());
        EXPECT_FALSE(wizard->isVisible());
        EXPECT_TRUE(QFileInfo(folder).isDir());
        page()->stopMosaicing();
        EXPECT_FALSE(page()->isRunning());
        EXPECT_TRUE(wizard->isVisible());
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Mosaicing Cancelled"));
        EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Mosaicing cancelled."));
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(notified, std::vector<QString> {folder});

    // A cancel that found nothing running computed nothing: "Quit" still asks.
    {
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox(QMessageBox::No);
        wizard->slotCustomButtonClicked(QWizard::CustomButton1);
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("No mosaic computed"));
        EXPECT_TRUE(wizard->isVisible());
    }
    {
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox(QMessageBox::Yes);
        wizard->slotCustomButtonClicked(QWizard::CustomButton1);
        EXPECT_FALSE(wizard->isVisible());
    }
}

TEST_F(BetweenWizard, MosaicOfOneSceneIsOfferedThenAFailedRunSaysOnlyThatAndLeavesNoEmptyFolder)
{
    const QString a = betweenSceneMovie(dir.filePath(QStringLiteral("seqA.zrv")), 61);
    betweenSnapshot(snap("a9.png"), 150);
    makeWizard();
    wizard->init(listFile({line("a9.png", a, "9")}));
    wizard->show();
    select({snap("a9.png")});
    {
        qv::test::ScriptedDialogs dialogs;
        wizard->next();
        ASSERT_TRUE(waitFor([&] { return !page()->isRunning(); }));
        ASSERT_EQ(page()->detectedScenes().size(), 1u);
    }
    page()->sceneSelection()->sceneSelected(0);

    std::vector<QString> computed, notified;
    QObject::connect(wizard.get(), &qv::WMosaicingBetweenWizard::mosaicComputed,
                     [&](const QString& p) { computed.push_back(p); });
    QObject::connect(wizard.get(), &qv::WMosaicingBetweenWizard::notifyFileSystemModification,
                     [&](const QString& p) { notified.push_back(p); });
    {
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox(QMessageBox::Yes);
        EXPECT_FALSE(page()->validatePage());
        ASSERT_TRUE(waitFor([&] { return !page()->isRunning(); }, 120000));
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Mosaicing Done"));
        EXPECT_EQ(dialogs.boxes()[0].text,
                  QStringLiteral("Mosaicing done: 1 mosaic computed.\nDo you want to open mosaics in workspace?"));
    }
    EXPECT_TRUE(wizard->isVisible());
    ASSERT_EQ(computed.size(), 1u);
    EXPECT_TRUE(computed[0].startsWith(qv::MosaicingPage::mosaicFolder(a) + QStringLiteral("/seqA"))) << computed[0].toStdString();
    EXPECT_TRUE(QFileInfo(computed[0]).isFile());
    EXPECT_EQ(notified, std::vector<QString> {dir.path()});

    // The movie and its mosaics go away: the next run only reports the failure, and leaves no
    // empty mosaic folder.
    ASSERT_TRUE(QFile::remove(a));
    ASSERT_TRUE(QDir(qv::MosaicingPage::mosaicFolder(a)).removeRecursively());
    computed.clear();
    notified.clear();
    {
        qv::LogCapture log;
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox();
        EXPECT_FALSE(page()->validatePage());
        ASSERT_TRUE(waitFor([&] { return !page()->isRunning(); }));
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_TRUE(dialogs.boxes()[0].text.startsWith(QStringLiteral("Mosaicing failed.")));
        EXPECT_TRUE(dialogs.boxes()[0].text.contains(QStringLiteral("MOSAICING_FAILED")));
        EXPECT_TRUE(log.contains(QStringLiteral("MOSAICING_FAILED")));
    }
    EXPECT_TRUE(computed.empty());
    EXPECT_TRUE(notified.empty());
    EXPECT_FALSE(QFileInfo::exists(qv::MosaicingPage::mosaicFolder(a)));
    EXPECT_TRUE(wizard->isVisible());

    // A mosaicing task reported: "Quit" closes without asking.
    qv::test::ScriptedDialogs dialogs;
    wizard->slotCustomButtonClicked(QWizard::CustomButton1);
    EXPECT_FALSE(wizard->isVisible());
}

// Qt shows a progress window by itself once its minimum duration has passed; the wizard's
// windows show only while their work runs, whichever page the wizard waits on.
TEST_F(BetweenWizard, LeftUntouchedOnEitherPageItShowsNoProgressWindow)
{
    const QString a = betweenSceneMovie(dir.filePath(QStringLiteral("seqA.zrv")), 81);
    betweenSnapshot(snap("a6.png"), 20);
    const QString list = listFile({line("a6.png", a, "6")});
    qv::test::ScriptedDialogs dialogs;
    dialogs.showProgressWindows(true);

    qv::WMosaicingBetweenWizard onSnapshots(storage.get());
    onSnapshots.init(list);
    onSnapshots.show();
    ASSERT_EQ(onSnapshots.currentId(), 0);

    // The mosaicing page after its correction and detection, which showed their window.
    makeWizard();
    wizard->init(list);
    wizard->show();
    select({snap("a6.png")});
    wizard->next();
    ASSERT_EQ(wizard->currentId(), 1);
    EXPECT_TRUE(page()->findScenesProgressDialog()->isVisible());
    ASSERT_TRUE(waitFor([&] { return !page()->isRunning(); }));
    ASSERT_EQ(page()->detectedScenes().size(), 1u);
    EXPECT_FALSE(page()->findScenesProgressDialog()->isVisible());

    QProgressDialog reference(QStringLiteral("Working"), QStringLiteral("Cancel"), 0, 100);
    QTest::qWait(reference.minimumDuration() + 500);
    EXPECT_TRUE(reference.isVisible()) << "Qt's own showing was due";
    int windows = 0;
    EXPECT_EQ(visibleProgress(reference, windows), QStringList());
    EXPECT_EQ(windows, 4) << "two windows per wizard";
    EXPECT_EQ(onSnapshots.currentId(), 0);
    EXPECT_EQ(wizard->currentId(), 1);
    EXPECT_TRUE(dialogs.shown().empty());
}

// A mosaicing run shows its window, hides the wizard, and the window's Cancel (its button
// or Escape) stops the running task; the window goes when the run has ended. The run is work
// under way while its window is up, which the program's end cancels as that Cancel does.
TEST_F(BetweenWizard, AMosaicingRunShowsItsWindowWhoseCancelEndsTheRun)
{
    // The page logs a cancel at info level, which the programs' configuration writes.
    qv::Logger::logger("tilemergeui.wmosaicingbetweenwizardpages")->setLevel(qv::LogLevel::getInfo());
    const QString a = betweenSceneMovie(dir.filePath(QStringLiteral("seqA.zrv")), 91);
    betweenSnapshot(snap("a7.png"), 70);
    makeWizard();
    wizard->init(listFile({line("a7.png", a, "7")}));
    wizard->show();
    select({snap("a7.png")});
    {
        qv::test::ScriptedDialogs dialogs;
        wizard->next();
        ASSERT_TRUE(waitFor([&] { return !page()->isRunning(); }));
        ASSERT_EQ(page()->detectedScenes().size(), 1u);
    }
    page()->sceneSelection()->sceneSelected(0);
    qv::SuspensionProgressDialog* progress = page()->mosaicingProgressDialog();
    std::vector<QString> computed;
    QObject::connect(wizard.get(), &qv::WMosaicingBetweenWizard::mosaicComputed,
                     [&](const QString& p) { computed.push_back(p); });

    const struct
    {
        const char* name;
        std::function<void()> cancel;
        const char* logged; // the cancel's log line
    } cases[] = {
        {"Cancel button", [&] { progress->findChild<QPushButton*>()->click(); },
         "cancelled by the user; no mosaic kept"},
        {"Escape", [&] { QTest::keyClick(progress, Qt::Key_Escape); }, "cancelled by the user; no mosaic kept"},
        {"the program's end", [] { qv::ProgramEnd::begin(); }, "cancelled as the program ends; no mosaic kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::ScriptedDialogs dialogs;
        dialogs.showProgressWindows(true);
        dialogs.answerBox();
        // The task stays in its first progress report until both checks are made.
        qv::test::ThreadGate gate;
        {
            CategoryBlocker blocker(2);
            EXPECT_FALSE(page()->validatePage());
            ASSERT_EQ(page()->mosaicingTasks().size(), 1u);
            qv::TaskMosaicing* task = page()->mosaicingTasks()[0].get();
            QObject::connect(task, &qv::TaskMosaicing::mosaicingInProgress, task, gate.parker(),
                             Qt::DirectConnection);
        }
        EXPECT_TRUE(progress->isVisible());
        EXPECT_FALSE(wizard->isVisible());
        EXPECT_EQ(qv::RunningWork::running(), QStringList {QStringLiteral("Mosaicing of %1").arg(a)});
        EXPECT_EQ(qv::RunningWork::runningIn(wizard.get()), QStringList {QStringLiteral("Mosaicing of %1").arg(a)});
        EXPECT_TRUE(gate.waitHeld(true));
        qv::LogCapture capture;
        c.cancel();
        EXPECT_TRUE(progress->isVisible());
        EXPECT_EQ(progress->labelText(), QStringLiteral("Processing cancel request. Please wait..."));
        gate.open();
        ASSERT_TRUE(waitFor([&] { return !page()->isRunning(); }));
        EXPECT_FALSE(progress->isVisible());
        EXPECT_TRUE(wizard->isVisible());
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Mosaicing Cancelled"));
        EXPECT_TRUE(qv::RunningWork::running().isEmpty());
        // The cancel is one line of the log, which says who cancelled, and no error.
        const auto cancelled = capture.withCode(QStringLiteral("MOSAICING_CANCELLED"));
        ASSERT_EQ(cancelled.size(), 1u);
        EXPECT_EQ(cancelled[0].message, QStringLiteral("Mosaicing of %1 %2").arg(a, QString::fromLatin1(c.logged)));
        for (const qv::LogRecord& r : capture.records())
            EXPECT_NE(r.level, qv::LogLevel::getError()) << r.code.toStdString() << ": " << r.message.toStdString();
        qv::ProgramEnd::resetForTests();
    }
    EXPECT_TRUE(computed.empty());
}

// The correction and the scene detection are work under way while their window is up, which
// Quit asks about and the program's end cancels as the window's Cancel does: back on the
// snapshots, nothing of the stage left running.
TEST_F(BetweenWizard, TheCorrectionAndTheDetectionAreWorkUnderWayThatTheProgramsEndCancels)
{
    const QString a = betweenSceneMovie(dir.filePath(QStringLiteral("seqA.zrv")), 111);
    betweenSnapshot(snap("a5.png"), 200);
    makeWizard();
    wizard->init(listFile({line("a5.png", a, "5")}));
    wizard->show();
    select({snap("a5.png")});
    const struct
    {
        const char* name;
        QString what;
    } cases[] = {
        {"the correction", QStringLiteral("Shadow removal of %1").arg(a)},
        // The movie's correction is known from the run before: the stage starts with the detection.
        {"the detection", QStringLiteral("Scene detection in %1").arg(a)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::ScriptedDialogs dialogs;
        {
            // Other wizards fill the category: the stage's tasks wait in the queue.
            CategoryBlocker blocker(2);
            wizard->next();
            ASSERT_EQ(wizard->currentId(), 1);
            ASSERT_TRUE(page()->isRunning());
            EXPECT_EQ(qv::RunningWork::running(), QStringList {c.what});
            EXPECT_EQ(qv::RunningWork::runningIn(wizard.get()), QStringList {c.what});
            dialogs.answerBox(QMessageBox::Cancel);
            EXPECT_FALSE(qv::ProgramEnd::ask(nullptr));
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_EQ(dialogs.boxes()[0].text,
                      QStringLiteral("This work is under way:\n\n%1\n\nCancel it and quit?").arg(c.what));
            EXPECT_TRUE(page()->isRunning()) << "kept as the user chose";
            qv::ProgramEnd::begin();
            EXPECT_FALSE(page()->isRunning());
            EXPECT_TRUE(qv::RunningWork::running().isEmpty());
            EXPECT_EQ(wizard->currentId(), 0);
        }
        qv::ProgramEnd::resetForTests();
        // Nothing of the stage ran after the end's cancel (its queued tasks were taken out
        // before they started); a new entry runs it to its end.
        EXPECT_TRUE(page()->detectedScenes().empty());
        wizard->next();
        ASSERT_TRUE(waitFor([&] { return !page()->isRunning(); }));
        EXPECT_TRUE(qv::RunningWork::running().isEmpty());
        ASSERT_EQ(page()->detectedScenes().size(), 1u);
        wizard->back();
    }
}

// The correction has done its work when Cancel is pressed, its completion still on its way:
// the stage ends as cancelled, back on the selection page, and no scene is searched.
TEST_F(BetweenWizard, ACancelAsTheCorrectionEndsStillEndsTheStage)
{
    const QString a = betweenSceneMovie(dir.filePath(QStringLiteral("seqA.zrv")), 101);
    betweenSnapshot(snap("a9.png"), 250);
    makeWizard();
    wizard->init(listFile({line("a9.png", a, "9")}));
    wizard->show();
    select({snap("a9.png")});
    qv::test::ScriptedDialogs dialogs;
    dialogs.showProgressWindows(true);
    qv::test::ThreadGate gate;
    {
        CategoryBlocker blocker(2);
        wizard->next();
        ASSERT_EQ(page()->shadowRemoverTasks().size(), 1u);
        qv::TaskShadowRemover* task = page()->shadowRemoverTasks()[0].get();
        QObject::connect(task, &qv::TaskShadowRemover::shadowRemoverComplete, task, gate.parker(),
                         Qt::DirectConnection);
    }
    QProgressDialog* progress = page()->findScenesProgressDialog();
    EXPECT_TRUE(progress->isVisible());
    // Without processing events, so the completion stays queued.
    ASSERT_TRUE(gate.waitHeld(false));
    progress->findChild<QPushButton*>()->click();
    EXPECT_EQ(progress->labelText(), QStringLiteral("Processing cancel request. Please wait..."));
    gate.open();
    ASSERT_TRUE(waitFor([&] { return !page()->isRunning(); }));
    EXPECT_EQ(wizard->currentId(), 0);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(page()->findSceneTasks().empty());
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(BetweenWizard, DestroyingTheWizardWaitsForItsTasks)
{
    const QString a = betweenSceneMovie(dir.filePath(QStringLiteral("seqA.zrv")), 41);
    const QString b = betweenSceneMovie(dir.filePath(QStringLiteral("seqB.zrv")), 42);
    for (const char* s : {"a5.png", "b7.png"})
        betweenSnapshot(snap(s), 30);
    makeWizard();
    wizard->init(listFile({line("a5.png", a, "5"), line("b7.png", b, "7")}));
    wizard->show();
    select({snap("a5.png"), snap("b7.png")});
    qv::SimpleSingleton<qv::ThreadPool>::instance()->setCategoryLimit("mosaicing", 1);

    qv::test::ScriptedDialogs dialogs;
    wizard->next();
    ASSERT_TRUE(page()->isRunning());
    ASSERT_TRUE(waitFor([&] {
        for (const auto& t : page()->shadowRemoverTasks())
            if (t->isLaunched())
                return true;
        return false;
    }));
    wizard.reset();

    // Once the wizard is gone nothing of it runs: the pool's category is free at once and
    // the movie folder no longer changes.
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    std::vector<qint64> sizes;
    for (const QString& f : files)
        sizes.push_back(QFileInfo(dir.filePath(f)).size());
    qv::SimpleTaskManager probe("mosaicing");
    std::atomic<bool> ran {false};
    probe.queueTask([&] { ran = true; });
    probe.waitCompletion();
    EXPECT_TRUE(ran);
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), files);
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(QFileInfo(dir.filePath(files[i])).size(), sizes[std::size_t(i)]) << files[i].toStdString();
}

} // namespace

#include <libtilemergeui/wmosaicingafterwizard.h>
#include <libtilemergeui/wmosaicingafterwizardpages.h>

#include <libaddonapi/plugdatastorage.h>
#include <libcontrols/runningwork.h>
#include <libjournal/logcapture.h>
#include <libmediaout/encoderffmpeg.h>
#include <libmoviestore/imagereader.h>
#include <libtilemergeui/taskfindscenes.h>
#include <libtilemergeui/taskmosaicing.h>
#include <libtilemergeui/taskshadowremover.h>
#include <libtilemergeui/wsceneselection.h>
#include <libtilemergeui/wshadowremoverresult.h>
#include <libutilkit/simpletaskmanager.h>
#include <libutilkit/threadpool.h>

#include "closedbywindowmanager.h"
#include "gltest.h"
#include "qstringprint.h"
#include "scenemovie.h"
#include "scripteddialogs.h"
#include "testenv.h"
#include "testmovie.h"
#include "threadgate.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>
#include <map>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Page = qv::WMosaicingAfterWizard::PageId;

class AfterWizard : public qv::test::GLTest
{
protected:
    // A panning 96 x 96 movie over a fibre bundle with dark gaps. The scene search reads its
    // frames as still (the fixed fibre pattern wins the correlation) and finds two frames of low
    // signal in the middle: two scenes of many frames and two of one, all of one frame's area.
    QString sceneMovie(const QString& name, int frames = 40)
    {
        qv::test::SceneMovieSpec spec;
        spec.coreRadius = 0.35;
        spec.pitch = 4.5;
        spec.noise = 6.0;
        spec.offsetMin = -300.0;
        spec.offsetMax = 150.0;
        const double sx = double(spec.fovx) / spec.width;
        spec.frames = qv::test::sceneTranslations(frames, 1.5 * sx, 0.8 * sx);
        return qv::test::writeSceneMovie(spec, _dir.filePath(name)).path;
    }

    // Two scenes of a 96 x 96 display movie (reconstructed: no gaps between the cores; the
    // bundle cut by the frame edge, noise) that pan by a few pixels a frame, parted by a dark
    // frame.
    QString twoSceneMovie(const QString& name)
    {
        qv::test::SceneMovieSpec spec;
        spec.pitch = 4.5;
        spec.bundleRadius = 52.0;
        spec.noise = 6.0;
        spec.frames = qv::test::darkPartedScenes(spec, {12, 10}, {4.0, 3.0});
        return qv::test::writeSceneMovie(spec, _dir.filePath(name)).path;
    }

    // A small 16-bit movie, optionally marked as corrected; enough for the page order.
    QString smallMovie(const QString& name, int skipEst = -1, const QString& textMark = QString())
    {
        qv::test::TestMovie m(32, 32);
        m.pixType(QV_SHORT).attr("fovx", 80.0f).attr("fovy", 80.0f);
        if (skipEst >= 0)
            m.attr("shadowrem_skipest", skipEst);
        if (!textMark.isEmpty())
            m.attr("shadowrem_skipest", textMark);
        for (int k = 0; k < 3; ++k) {
            std::vector<std::int16_t> v(32 * 32);
            for (std::size_t i = 0; i < v.size(); ++i)
                v[i] = std::int16_t(200 + (i * 13 + std::size_t(k) * 7) % 900);
            m.frame(v);
        }
        return m.write(_dir.filePath(name));
    }

    QString garbageMovie(const QString& name)
    {
        const QString path = _dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("not a movie at all, just some bytes");
        return path;
    }

    static void choose(QWizardPage* page, const QString& text)
    {
        for (QRadioButton* b : page->findChildren<QRadioButton*>())
            if (b->text() == text)
                b->setChecked(true);
    }

    static bool quitShown(qv::WMosaicingAfterWizard& w) { return w.button(QWizard::CustomButton1)->isVisible(); }

    // Until nothing runs and the wizard is back on screen; then the completions the tasks
    // posted before they ended are delivered.
    static bool waitIdle(qv::WMosaicingAfterWizard& w, int ms = 60000)
    {
        const bool idle = QTest::qWaitFor([&] { return !w.isMosaicingRunning() && w.isVisible(); }, ms);
        QCoreApplication::processEvents();
        return idle && !w.isMosaicingRunning() && w.isVisible();
    }

    // The pages log a cancel at info level, which the programs' configuration writes.
    static void logCancels()
    {
        qv::Logger::logger("tilemergeui.wmosaicingafterwizardpages")->setLevel(qv::LogLevel::getInfo());
    }

    static QString boxTexts(const qv::test::ScriptedDialogs& dialogs)
    {
        QString all;
        for (const auto& s : dialogs.shown())
            all += s.title + QStringLiteral(" | ") + s.text + QLatin1Char('\n');
        return all;
    }

    // Path and size of every file under the test folder.
    std::map<QString, qint64> files() const
    {
        std::map<QString, qint64> out;
        std::vector<QString> todo {_dir.path()};
        while (!todo.empty()) {
            const QDir d(todo.back());
            todo.pop_back();
            for (const QFileInfo& f : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (f.isDir())
                    todo.push_back(f.absoluteFilePath());
                else
                    out[f.absoluteFilePath()] = f.size();
            }
        }
        return out;
    }

    qv::test::SourceResources _resources;
    qv::test::TempDir _dir;
};

// Removes the files on the task's pool thread as it emits the signal, before the page hears
// of it: the next stage finds them gone.
template <class Task, class Signal>
void removeOn(Task* task, Signal signal, const QStringList& files)
{
    QObject::connect(
        task, signal, task,
        [files] {
            for (const QString& f : files)
                QFile::remove(f);
        },
        Qt::DirectConnection);
}

// Holds a task's pool thread in the first emission of a signal until released (at the
// latest when the hold goes), so that a cancel comes while the task is inside its run.
class Hold
{
public:
    template <class Task, class Signal>
    void on(Task* task, Signal signal)
    {
        QObject::connect(task, signal, task, [park = _gate.parker(true)] { park(); }, Qt::DirectConnection);
    }
    // Processing events, or without: the task's queued signals then stay undelivered.
    bool waitHeld(bool processEvents) const { return _gate.waitHeld(processEvents); }
    void release() { _gate.open(); }

private:
    qv::test::ThreadGate _gate;
};

TEST_F(AfterWizard, PageOrderFromTheModePage)
{
    enum Mode
    {
        Manual,
        Automatic
    };
    struct Case
    {
        const char* name;
        Mode mode;
        int skipEst;  // integer mark, -1 none
        QString text; // text mark
        bool garbage; // a file the reader refuses
        int next;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"automatic", Automatic, -1, QString(), false, Page::Page_ExportFormat, false},
        {"automatic, corrected", Automatic, 0, QString(), false, Page::Page_ExportFormat, false},
        {"manual", Manual, -1, QString(), false, Page::Page_ShadowRemover1, false},
        {"manual, corrected", Manual, 1, QString(), false, Page::Page_SceneSelection, false},
        {"manual, mark not numeric", Manual, -1, QStringLiteral("yes"), false, Page::Page_ShadowRemover1, false},
        {"manual, unreadable movie", Manual, -1, QString(), true, Page::Page_ShadowRemover1, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("order%1.zrv").arg(n++);
        const QString movie = c.garbage ? garbageMovie(name) : smallMovie(name, c.skipEst, c.text);
        qv::LogCapture log;
        qv::WMosaicingAfterWizard w(QFileInfo(movie), nullptr);
        w.restart();
        ASSERT_EQ(w.currentId(), Page::Page_Intro);
        choose(w.currentPage(), c.mode == Automatic ? QStringLiteral("Automatic") : QStringLiteral("Manual"));
        EXPECT_EQ(w.nextId(), c.next);
        EXPECT_EQ(w.nextId(), c.next); // asked again, same answer
        EXPECT_EQ(log.contains(QStringLiteral("EXCEPTION_CAUGHT")), c.logged);
    }
}

TEST_F(AfterWizard, ModeIsKeptInTheStorage)
{
    const std::string storeName = "afterwizardtest";
    const QString movie = smallMovie(QStringLiteral("kept.zrv"));
    struct Case
    {
        int stored; // -1: nothing stored
        int next;
    };
    for (const Case& c : {Case {-1, Page::Page_ShadowRemover1}, Case {1, Page::Page_ExportFormat},
                          Case {0, Page::Page_ShadowRemover1}}) {
        SCOPED_TRACE(c.stored);
        {
            qv::PlugDataStorage store(storeName);
            store.clear();
            if (c.stored >= 0)
                store.set(QStringLiteral("automatic_mode"), c.stored);
            ASSERT_TRUE(store.save());
        }
        qv::PlugDataStorage store(storeName);
        qv::WMosaicingAfterWizard w(QFileInfo(movie), &store);
        w.restart();
        EXPECT_EQ(w.nextId(), c.next);
        // Opening stores nothing; each change is saved at once.
        int saved = -1;
        EXPECT_EQ(qv::PlugDataStorage(storeName).get(QStringLiteral("automatic_mode"), saved), c.stored >= 0);
        choose(w.currentPage(),
               c.next == Page::Page_ExportFormat ? QStringLiteral("Manual") : QStringLiteral("Automatic"));
        ASSERT_TRUE(qv::PlugDataStorage(storeName).get(QStringLiteral("automatic_mode"), saved));
        EXPECT_EQ(saved, c.next == Page::Page_ExportFormat ? 0 : 1);
    }
}

TEST_F(AfterWizard, ChoicePageAndQuitButton)
{
    const QString movie = smallMovie(QStringLiteral("plain.zrv"));
    qv::test::ScriptedDialogs dialogs;
    qv::WMosaicingAfterWizard w(QFileInfo(movie), nullptr);
    showExposed(&w);
    EXPECT_EQ(w.currentId(), Page::Page_Intro);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Mosaicing Tool - Movie: plain.zrv"));
    EXPECT_FALSE(quitShown(w));

    choose(w.currentPage(), QStringLiteral("Manual"));
    w.next();
    ASSERT_EQ(w.currentId(), Page::Page_ShadowRemover1);
    EXPECT_FALSE(quitShown(w));
    struct Row
    {
        const char* button;
        int next;
    };
    for (const Row& r : {Row {"Skip shadow remover", Page::Page_SceneSelection},
                         Row {"Try shadow remover", Page::Page_ShadowRemover2}}) {
        choose(w.currentPage(), QString::fromLatin1(r.button));
        EXPECT_EQ(w.nextId(), r.next) << r.button;
    }

    w.back();
    choose(w.currentPage(), QStringLiteral("Automatic"));
    w.next();
    ASSERT_EQ(w.currentId(), Page::Page_ExportFormat);
    EXPECT_TRUE(quitShown(w));
    EXPECT_EQ(w.nextId(), -1);

    // Quit before any mosaic asks first; No keeps the wizard.
    dialogs.answerBox(QMessageBox::No);
    w.button(QWizard::CustomButton1)->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("No mosaic computed"));
    EXPECT_TRUE(w.isVisible());
    dialogs.answerBox(QMessageBox::Yes);
    w.button(QWizard::CustomButton1)->click();
    EXPECT_FALSE(w.isVisible());

    showExposed(&w);
    w.back();
    EXPECT_EQ(w.currentId(), Page::Page_Intro);
    EXPECT_FALSE(quitShown(w));
}

// A movie the reader refuses makes the task's setArguments throw: the page reports the
// task's failure with its code word and nothing escapes. On the automatic road the failure
// ends the run: its window closes and the wizard comes back.
TEST_F(AfterWizard, UnreadableMovieIsReportedAsTheTaskFailure)
{
    struct Case
    {
        const char* mode;
        const char* skip;
        bool vanishing; // a readable movie that goes, with its corrected copy, after the removal
        const char* code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"Automatic", nullptr, false, "MOSAICSHADOWREMOVER_FAILED", "Shadow remover failed."},
        {"Automatic", nullptr, true, "MOSAICFINDSCENES_FAILED", "Scene detection failed."},
        {"Manual", "Skip shadow remover", false, "MOSAICFINDSCENES_FAILED", "Scene detection failed."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const QString base = QStringLiteral("unreadable%1").arg(n++);
        const QString movie = c.vanishing ? sceneMovie(base + QStringLiteral(".zrv")) : garbageMovie(base + QStringLiteral(".zrv"));
        const QString corrected = _dir.filePath(base + QStringLiteral("_shadowremoved.zrv"));
        qv::test::ScriptedDialogs dialogs;
        dialogs.showProgressWindows(true);
        qv::LogCapture log;
        qv::WMosaicingAfterWizard w(QFileInfo(movie), nullptr);
        showExposed(&w);
        choose(w.currentPage(), QString::fromLatin1(c.mode));
        w.next();
        if (c.skip) {
            choose(w.currentPage(), QString::fromLatin1(c.skip));
            dialogs.answerBox(); // the failure
            w.next();
            EXPECT_EQ(w.currentId(), Page::Page_SceneSelection);
        } else {
            auto* progress = w.currentPage()->findChild<QProgressDialog*>();
            ASSERT_TRUE(progress);
            if (c.vanishing) {
                removeOn(w.currentPage()->findChild<qv::TaskShadowRemover*>(),
                         &qv::TaskShadowRemover::shadowRemoverComplete, {movie, corrected});
            }
            dialogs.answerBox(); // the failure
            w.button(QWizard::FinishButton)->click();
            EXPECT_TRUE(waitIdle(w)) << boxTexts(dialogs).toStdString();
            EXPECT_FALSE(progress->isVisible());
            // The window's Cancel has nothing left to end.
            emit progress->canceled();
            EXPECT_TRUE(w.isVisible());
        }
        EXPECT_FALSE(w.isMosaicingRunning());
        EXPECT_EQ(dialogs.boxes().size(), 1u) << boxTexts(dialogs).toStdString();
        if (dialogs.boxes().empty())
            continue;
        EXPECT_TRUE(dialogs.boxes()[0].text.contains(QString::fromLatin1(c.message)));
        EXPECT_TRUE(dialogs.boxes()[0].text.contains(QString::fromLatin1(c.code)));
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.code)));
    }
}

// After a failed removal, Next would hand on a file that was never written.
TEST_F(AfterWizard, NextAfterAFailedRemovalIsRefused)
{
    qv::test::TestMovie m(16, 16);
    m.pixType(QV_FLOAT).attr("fovx", 40.0f).attr("fovy", 40.0f).fibres({4.f, 4.f, 8.f, 8.f, 12.f, 12.f});
    for (int k = 0; k < 3; ++k)
        m.frame(std::vector<float>(16 * 16, 100.0f + k));
    const QString movie = m.write(_dir.filePath(QStringLiteral("float.zrv")));
    const QString removed = _dir.filePath(QStringLiteral("float_shadowremoved.zrv"));

    qv::test::ScriptedDialogs dialogs;
    qv::WMosaicingAfterWizard w(QFileInfo(movie), nullptr);
    showExposed(&w);
    choose(w.currentPage(), QStringLiteral("Manual"));
    w.next();
    choose(w.currentPage(), QStringLiteral("Try shadow remover"));
    dialogs.answerBox(); // "Shadow remover failed."
    w.next();
    ASSERT_EQ(w.currentId(), Page::Page_ShadowRemover2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.boxes().size() == 1; }, 30000));
    EXPECT_TRUE(dialogs.boxes()[0].text.contains(QStringLiteral("MOSAICSHADOWREMOVER_FAILED")));
    EXPECT_FALSE(w.isMosaicingRunning());
    EXPECT_FALSE(QFileInfo::exists(removed));

    dialogs.answerBox();
    w.next();
    EXPECT_EQ(w.currentId(), Page::Page_ShadowRemover2);
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_TRUE(dialogs.boxes()[1].text.contains(QDir::toNativeSeparators(QFileInfo(removed).absoluteFilePath())));

    // Back still works.
    w.back();
    EXPECT_EQ(w.currentId(), Page::Page_ShadowRemover1);
}

TEST_F(AfterWizard, AutomaticRoadEndToEnd)
{
    const QString movie = sceneMovie(QStringLiteral("auto.zrv"));
    const QString mosaicDir = _dir.filePath(QStringLiteral("auto_mosaic"));
    qv::test::ScriptedDialogs dialogs;
    qv::WMosaicingAfterWizard w(QFileInfo(movie), nullptr);
    showExposed(&w);
    choose(w.currentPage(), QStringLiteral("Automatic"));
    w.next();
    ASSERT_EQ(w.currentId(), Page::Page_ExportFormat);
    QWizardPage* page = w.currentPage();
    auto* removal = page->findChild<qv::TaskShadowRemover*>();
    auto* finder = page->findChild<qv::TaskFindScenes*>();
    auto* progress = page->findChild<QProgressDialog*>();
    ASSERT_TRUE(removal && finder && progress);

    // Each value of the one bar, with the stage that was running: the tags follow the
    // tasks' completions, delivered after the page has handled them.
    enum Stage
    {
        Removal,
        Detection,
        Mosaicing
    };
    Stage stage = Removal;
    std::map<Stage, std::vector<int>> values;
    QObject::connect(progress->findChild<QProgressBar*>(), &QProgressBar::valueChanged, &w, [&](int v) {
        if (v >= 0)
            values[stage].push_back(v);
    });
    QObject::connect(removal, &qv::TaskShadowRemover::shadowRemoverComplete, &w, [&] { stage = Detection; });
    QObject::connect(finder, &qv::TaskFindScenes::findScenesComplete, &w, [&] { stage = Mosaicing; });
    QSignalSpy removals(removal, &qv::TaskShadowRemover::shadowRemoverComplete);
    QSignalSpy detections(finder, &qv::TaskFindScenes::findScenesComplete);
    QSignalSpy computed(&w, &qv::WMosaicingAfterWizard::mosaicComputed);
    QSignalSpy changed(&w, &qv::WMosaicingAfterWizard::notifyFileSystemModification);

    dialogs.answerBox(QMessageBox::Yes);
    w.button(QWizard::FinishButton)->click();
    EXPECT_FALSE(w.isVisible());
    ASSERT_TRUE(waitIdle(w)) << boxTexts(dialogs).toStdString();

    for (int v : values[Removal])
        EXPECT_TRUE(v >= 0 && v <= 1) << v;
    for (int v : values[Detection])
        EXPECT_TRUE(v >= 1 && v <= 5) << v;
    ASSERT_FALSE(values[Mosaicing].empty());
    for (int v : values[Mosaicing])
        EXPECT_TRUE(v >= 4 && v <= 99) << v;
    EXPECT_GE(values[Mosaicing].back(), 90);

    ASSERT_EQ(dialogs.boxes().size(), 1u) << boxTexts(dialogs).toStdString();
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Mosaicing Done"));
    EXPECT_EQ(dialogs.boxes()[0].text,
              QStringLiteral("Mosaicing done: 2 mosaics computed.\nDo you want to open mosaics in workspace?"));
    ASSERT_EQ(computed.count(), 2);
    for (int i = 0; i < computed.count(); ++i) {
        const QString mosaic = computed.at(i).at(0).toString();
        EXPECT_TRUE(mosaic.startsWith(mosaicDir + QLatin1Char('/'))) << mosaic.toStdString();
        qv::ImageReader reader;
        reader.open(mosaic);
        EXPECT_GE(reader.nbFrames(), 1u);
    }
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toString(), mosaicDir);

    // A second start removes the shadow again but keeps the detected scenes.
    dialogs.answerBox(QMessageBox::No);
    w.button(QWizard::FinishButton)->click();
    ASSERT_TRUE(waitIdle(w)) << boxTexts(dialogs).toStdString();
    EXPECT_EQ(removals.count(), 2);
    EXPECT_EQ(detections.count(), 1);
    ASSERT_EQ(dialogs.boxes().size(), 2u) << boxTexts(dialogs).toStdString();
    EXPECT_EQ(dialogs.boxes()[1].title, QStringLiteral("Mosaicing Done"));
    EXPECT_EQ(computed.count(), 2);
    EXPECT_EQ(changed.last().at(0).toString(), mosaicDir);

    // Quit no longer asks once a mosaic was computed.
    w.button(QWizard::CustomButton1)->click();
    EXPECT_FALSE(w.isVisible());
}

// A mosaicing task that fails (its movie went once the scenes were found) is reported, and
// the run leaves no empty mosaic folder behind, as a cancel does not.
TEST_F(AfterWizard, AFailedMosaicingLeavesNoEmptyMosaicFolder)
{
    const QString movie = sceneMovie(QStringLiteral("gone.zrv"));
    const QString corrected = _dir.filePath(QStringLiteral("gone_shadowremoved.zrv"));
    const QString mosaicDir = _dir.filePath(QStringLiteral("gone_mosaic"));
    qv::test::ScriptedDialogs dialogs;
    qv::LogCapture log;
    qv::WMosaicingAfterWizard w(QFileInfo(movie), nullptr);
    showExposed(&w);
    choose(w.currentPage(), QStringLiteral("Automatic"));
    w.next();
    auto* finder = w.currentPage()->findChild<qv::TaskFindScenes*>();
    ASSERT_TRUE(finder);
    removeOn(finder, &qv::TaskFindScenes::findScenesComplete, {movie, corrected});
    QSignalSpy computed(&w, &qv::WMosaicingAfterWizard::mosaicComputed);

    dialogs.answerBox(); // the failures, one per scene's mosaic
    dialogs.answerBox();
    w.button(QWizard::FinishButton)->click();
    ASSERT_TRUE(waitIdle(w)) << boxTexts(dialogs).toStdString();
    ASSERT_EQ(dialogs.boxes().size(), 2u) << boxTexts(dialogs).toStdString();
    for (const auto& box : dialogs.boxes())
        EXPECT_TRUE(box.text.contains(QStringLiteral("Mosaicing failed."))) << box.text.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("MOSAICING_FAILED")));
    EXPECT_EQ(computed.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(mosaicDir));
}

TEST_F(AfterWizard, InteractiveRoadWithoutShadowRemoval)
{
    const QString movie = sceneMovie(QStringLiteral("manual.zrv"));
    const QString mosaicDir = _dir.filePath(QStringLiteral("manual_mosaic"));
    qv::test::ScriptedDialogs dialogs;
    qv::WMosaicingAfterWizard w(QFileInfo(movie), nullptr);
    showExposed(&w);
    choose(w.currentPage(), QStringLiteral("Manual"));
    w.next();
    choose(w.currentPage(), QStringLiteral("Skip shadow remover"));
    w.next();
    ASSERT_EQ(w.currentId(), Page::Page_SceneSelection);
    EXPECT_TRUE(quitShown(w));
    ASSERT_TRUE(waitIdle(w));
    auto* finder = w.currentPage()->findChild<qv::TaskFindScenes*>();
    auto* selection = w.currentPage()->findChild<qv::WSceneSelection*>();
    ASSERT_TRUE(finder && selection);
    ASSERT_EQ(finder->previewProps().size(), 2u);
    EXPECT_EQ(finder->previewProps()[0].filePath, QFileInfo(movie).absoluteFilePath());

    // Nothing selected: a box, and the wizard stays as it was.
    dialogs.answerBox();
    w.button(QWizard::FinishButton)->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Scene list is empty"));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.currentId(), Page::Page_SceneSelection);

    QSignalSpy computed(&w, &qv::WMosaicingAfterWizard::mosaicComputed);
    QSignalSpy changed(&w, &qv::WMosaicingAfterWizard::notifyFileSystemModification);
    selection->sceneSelected(0);
    dialogs.answerBox(QMessageBox::No);
    w.button(QWizard::FinishButton)->click();
    ASSERT_TRUE(waitIdle(w)) << boxTexts(dialogs).toStdString();
    ASSERT_EQ(dialogs.boxes().size(), 2u) << boxTexts(dialogs).toStdString();
    EXPECT_EQ(dialogs.boxes()[1].text,
              QStringLiteral("Mosaicing done: 1 mosaic computed.\nDo you want to open mosaics in workspace?"));
    EXPECT_EQ(computed.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), mosaicDir);
    EXPECT_FALSE(QDir(mosaicDir).isEmpty());
    EXPECT_EQ(w.currentId(), Page::Page_SceneSelection);

    // Back and forth: the scenes of the movie are shown again without a new detection.
    QSignalSpy detections(finder, &qv::TaskFindScenes::findScenesComplete);
    w.back();
    EXPECT_FALSE(quitShown(w));
    w.next();
    EXPECT_FALSE(w.isMosaicingRunning());
    QTest::qWait(50);
    EXPECT_EQ(detections.count(), 0);

    // A mosaic was computed: Quit closes without asking.
    w.button(QWizard::CustomButton1)->click();
    EXPECT_FALSE(w.isVisible());
}

// Scenes are detected on the movie chosen after the removal, which was written beside the
// initial one.
TEST_F(AfterWizard, InteractiveRoadThroughShadowRemoval)
{
    const QString movie = sceneMovie(QStringLiteral("shaded.zrv"));
    const QString removed = _dir.filePath(QStringLiteral("shaded_shadowremoved.zrv"));
    qv::test::ScriptedDialogs dialogs;
    qv::WMosaicingAfterWizard w(QFileInfo(movie), nullptr);
    showExposed(&w);
    choose(w.currentPage(), QStringLiteral("Manual"));
    w.next();
    choose(w.currentPage(), QStringLiteral("Try shadow remover"));
    w.next();
    ASSERT_EQ(w.currentId(), Page::Page_ShadowRemover2);
    EXPECT_FALSE(quitShown(w));
    ASSERT_TRUE(waitIdle(w));
    waitExposed(&w);
    EXPECT_TRUE(QFileInfo::exists(removed));
    qv::ImageReader reader;
    reader.open(removed);
    int skipEst = 0;
    EXPECT_TRUE(reader.attribute(QStringLiteral("shadowrem_skipest"), skipEst));
    EXPECT_EQ(reader.nbFrames(), 40u);

    struct Row
    {
        const char* button;
        QString expected;
    };
    auto* result = w.currentPage()->findChild<qv::WShadowRemoverResult*>();
    ASSERT_TRUE(result);
    for (const Row& r : {Row {"Initial movie", QFileInfo(movie).absoluteFilePath()},
                         Row {"Shadow removed movie", QFileInfo(removed).absoluteFilePath()}}) {
        for (QRadioButton* b : result->findChildren<QRadioButton*>())
            if (b->text().startsWith(QString::fromLatin1(r.button)))
                b->setChecked(true);
        EXPECT_EQ(result->selectedFile().absoluteFilePath(), r.expected) << r.button;
    }

    w.next();
    ASSERT_EQ(w.currentId(), Page::Page_SceneSelection);
    ASSERT_TRUE(waitIdle(w));
    auto* finder = w.currentPage()->findChild<qv::TaskFindScenes*>();
    ASSERT_TRUE(finder);
    ASSERT_FALSE(finder->previewProps().empty());
    EXPECT_EQ(finder->previewProps()[0].filePath, QFileInfo(removed).absoluteFilePath());
}

// The mosaicing tasks are queued behind a task that holds the only slot of their category:
// a cancel finds nothing running, ends the run at once and removes the empty mosaic folder.
TEST_F(AfterWizard, CancelBeforeAnyMosaicingTaskStarted)
{
    const QString movie = sceneMovie(QStringLiteral("held.zrv"));
    const QString mosaicDir = _dir.filePath(QStringLiteral("held_mosaic"));
    qv::test::ScriptedDialogs dialogs;
    qv::WMosaicingAfterWizard w(QFileInfo(movie), nullptr);
    showExposed(&w);
    choose(w.currentPage(), QStringLiteral("Automatic"));
    w.next();
    QWizardPage* page = w.currentPage();
    auto* finder = page->findChild<qv::TaskFindScenes*>();
    auto* progress = page->findChild<QProgressDialog*>();
    ASSERT_TRUE(finder && progress);

    qv::ThreadPool::instance()->setCategoryLimit("mosaicing", 1);
    QSemaphore release;
    qv::SimpleTaskManager holder("mosaicing");
    // Shared with the pool thread, which may report again while the wizard is destroyed.
    const auto held = std::make_shared<std::atomic<bool>>(false);
    // Runs on the pool thread while the detection holds the slot, so the holder is queued
    // before any mosaicing task.
    QObject::connect(
        finder, &qv::TaskFindScenes::findScenesInProgress, finder,
        [held, &holder, &release](float) {
            if (!held->exchange(true))
                holder.queueTask([&release] { release.acquire(); });
        },
        Qt::DirectConnection);
    QSignalSpy changed(&w, &qv::WMosaicingAfterWizard::notifyFileSystemModification);

    w.button(QWizard::FinishButton)->click();
    const bool queued = QTest::qWaitFor([&] { return QFileInfo(mosaicDir).isDir(); }, 60000);
    EXPECT_TRUE(queued);
    if (queued) {
        EXPECT_TRUE(w.isMosaicingRunning());
        dialogs.answerBox();
        emit progress->canceled();
        EXPECT_FALSE(w.isMosaicingRunning());
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(QFileInfo::exists(mosaicDir));
        EXPECT_EQ(changed.count(), 1);
        if (!changed.isEmpty()) {
            EXPECT_EQ(changed.at(0).at(0).toString(), mosaicDir);
        }
        EXPECT_EQ(dialogs.boxes().size(), 1u);
        if (!dialogs.boxes().empty()) {
            EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Mosaicing cancelled."));
        }
    }
    release.release();
    holder.waitCompletion();
    qv::ThreadPool::instance()->setCategoryLimit("mosaicing", 2);
}

// Qt shows a progress window by itself once its minimum duration has passed; the wizard's
// windows show only while their work runs, on every page the wizard waits on.
TEST_F(AfterWizard, LeftUntouchedOnEachPageItShowsNoProgressWindow)
{
    const QString movie = sceneMovie(QStringLiteral("idle.zrv"));
    qv::test::ScriptedDialogs dialogs;
    dialogs.showProgressWindows(true);
    struct Case
    {
        int page;
        const char* mode;
        const char* choice;   // on the shadow-removal choice page
        const char* progress; // the window its work shows, if any
    };
    const std::vector<Case> cases = {
        {Page::Page_Intro, nullptr, nullptr, nullptr},
        {Page::Page_ShadowRemover1, "Manual", nullptr, nullptr},
        {Page::Page_ShadowRemover2, "Manual", "Try shadow remover", "Shadow removing in progress"},
        {Page::Page_SceneSelection, "Manual", "Skip shadow remover", "Scene detection in progress"},
        {Page::Page_ExportFormat, "Automatic", nullptr, nullptr},
    };
    std::vector<std::unique_ptr<qv::WMosaicingAfterWizard>> wizards;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        wizards.push_back(std::make_unique<qv::WMosaicingAfterWizard>(QFileInfo(movie), nullptr));
        qv::WMosaicingAfterWizard& w = *wizards.back();
        showExposed(&w);
        if (c.mode) {
            choose(w.currentPage(), QString::fromLatin1(c.mode));
            w.next();
        }
        if (c.choice) {
            choose(w.currentPage(), QString::fromLatin1(c.choice));
            w.next();
        }
        ASSERT_EQ(w.currentId(), c.page);
        if (c.progress) {
            QProgressDialog* shown = nullptr;
            for (QProgressDialog* d : w.currentPage()->findChildren<QProgressDialog*>())
                if (d->isVisible())
                    shown = d;
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->labelText(), QString::fromLatin1(c.progress));
            ASSERT_TRUE(waitIdle(w));
            EXPECT_FALSE(shown->isVisible());
        }
        EXPECT_FALSE(w.isMosaicingRunning());
    }
    EXPECT_TRUE(dialogs.shown().empty()) << boxTexts(dialogs).toStdString();

    QProgressDialog reference(QStringLiteral("Working"), QStringLiteral("Cancel"), 0, 100);
    QTest::qWait(reference.minimumDuration() + 500);
    EXPECT_TRUE(reference.isVisible()) << "Qt's own showing was due";
    QStringList visible;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* progress = qobject_cast<QProgressDialog*>(w);
        if (progress && progress != &reference && progress->isVisible())
            visible.append(progress->labelText());
    }
    EXPECT_EQ(visible, QStringList());
    for (std::size_t i = 0; i < wizards.size(); ++i)
        EXPECT_EQ(wizards[i]->currentId(), cases[i].page);
}

// A run shows its window, hides the wizard, and the window's Cancel (its button or Escape)
// stops the running task; the window goes when the run has ended.
TEST_F(AfterWizard, ARunShowsItsWindowWhoseCancelEndsTheRun)
{
    logCancels();
    const QString movie = sceneMovie(QStringLiteral("stopped.zrv"));
    const QString mosaicing = QStringLiteral("Mosaicing of movie stopped.zrv in progress");
    const auto button = [](QProgressDialog& d) { d.findChild<QPushButton*>()->click(); };
    const auto escape = [](QProgressDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); };
    // The program's end cancels the work under way as the window's Cancel does.
    const auto end = [](QProgressDialog&) { qv::RunningWork::cancelAll(); };
    enum Held
    {
        // Automatic road: the removal did its work and is sending its completion, or has
        // ended with its completion still on the way.
        RemovalEnding,
        RemovalEnded,
        Detection, // automatic road
        Mosaicing  // interactive road
    };
    struct Case
    {
        const char* name;
        Held held;
        std::function<void(QProgressDialog&)> cancel;
    };
    const std::vector<Case> cases = {
        {"automatic page as the removal ends, Cancel button", RemovalEnding, button},
        {"automatic page after the removal ended, Escape", RemovalEnded, escape},
        {"automatic page, Cancel button", Detection, button},
        {"automatic page, Escape", Detection, escape},
        {"scene selection page, Cancel button", Mosaicing, button},
        {"scene selection page, Escape", Mosaicing, escape},
        {"automatic page, the program's end", Detection, end},
        {"scene selection page, the program's end", Mosaicing, end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::ScriptedDialogs dialogs;
        dialogs.showProgressWindows(true);
        qv::WMosaicingAfterWizard w(QFileInfo(movie), nullptr);
        Hold hold;
        showExposed(&w);
        QSignalSpy computed(&w, &qv::WMosaicingAfterWizard::mosaicComputed);
        choose(w.currentPage(), QString::fromLatin1(c.held == Mosaicing ? "Manual" : "Automatic"));
        w.next();
        if (c.held == Mosaicing) {
            choose(w.currentPage(), QStringLiteral("Skip shadow remover"));
            w.next();
            ASSERT_TRUE(waitIdle(w));
            w.currentPage()->findChild<qv::WSceneSelection*>()->sceneSelected(0);
        }
        QWizardPage* page = w.currentPage();
        QProgressDialog* progress = nullptr;
        for (QProgressDialog* d : page->findChildren<QProgressDialog*>())
            if (d->labelText() == mosaicing)
                progress = d;
        ASSERT_TRUE(progress);
        EXPECT_FALSE(progress->isVisible());

        // The mosaicing tasks are made at the start: they wait behind a task that holds the
        // category's only slot until the hold is on them.
        qv::ThreadPool::instance()->setCategoryLimit("mosaicing", 1);
        QSemaphore slot;
        qv::SimpleTaskManager holder("mosaicing");
        const bool removal = c.held == RemovalEnding || c.held == RemovalEnded;
        if (removal)
            hold.on(page->findChild<qv::TaskShadowRemover*>(), &qv::TaskShadowRemover::shadowRemoverComplete);
        else if (c.held == Detection)
            hold.on(page->findChild<qv::TaskFindScenes*>(), &qv::TaskFindScenes::findScenesInProgress);
        else
            holder.queueTask([&slot] { slot.acquire(); });
        w.button(QWizard::FinishButton)->click();
        EXPECT_TRUE(progress->isVisible());
        EXPECT_FALSE(w.isVisible());
        // The run is work under way, in the wizard's window, while its window is up.
        EXPECT_EQ(qv::RunningWork::running(), QStringList {QStringLiteral("Mosaicing of %1").arg(movie)});
        EXPECT_EQ(qv::RunningWork::runningIn(&w), QStringList {QStringLiteral("Mosaicing of %1").arg(movie)});
        if (c.held == Mosaicing) {
            for (qv::TaskMosaicing* task : page->findChildren<qv::TaskMosaicing*>())
                hold.on(task, &qv::TaskMosaicing::mosaicingInProgress);
            slot.release();
        }
        // The removal's completion must not reach the page before the cancel.
        EXPECT_TRUE(hold.waitHeld(!removal));
        if (c.held == RemovalEnded) {
            hold.release();
            for (int ms = 0; w.isMosaicingRunning() && ms < 60000; ++ms)
                QThread::msleep(1);
        }
        dialogs.answerBox(); // "Mosaicing cancelled."
        qv::LogCapture capture;
        c.cancel(*progress);
        if (c.held == RemovalEnded) {
            // Nothing runs: the run ends at once.
            EXPECT_FALSE(progress->isVisible());
            EXPECT_TRUE(w.isVisible());
        } else {
            EXPECT_TRUE(progress->isVisible());
            EXPECT_EQ(progress->labelText(), QStringLiteral("Processing cancel request. Please wait..."));
        }
        hold.release();
        EXPECT_TRUE(waitIdle(w)) << boxTexts(dialogs).toStdString();
        EXPECT_FALSE(progress->isVisible());
        EXPECT_TRUE(qv::RunningWork::running().isEmpty());
        ASSERT_EQ(dialogs.boxes().size(), 1u) << boxTexts(dialogs).toStdString();
        EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Mosaicing cancelled."));
        EXPECT_EQ(computed.count(), 0);
        // The cancel is one line of the log, and no error.
        EXPECT_EQ(capture.withCode(QStringLiteral("MOSAICING_CANCELLED")).size(), 1u);
        for (const qv::LogRecord& r : capture.records())
            EXPECT_NE(r.level, qv::LogLevel::getError()) << r.code.toStdString() << ": " << r.message.toStdString();
        if (c.held != Mosaicing) {
            EXPECT_TRUE(page->findChildren<qv::TaskMosaicing*>().empty()) << "no mosaicing after the cancel";
        }
        holder.waitCompletion();
        qv::ThreadPool::instance()->setCategoryLimit("mosaicing", 2);
    }
}

// Automatic mosaicing of a movie of two scenes, cancelled with the window's Cancel while the
// second mosaic writes its growing video, the first one done: the finished mosaic stays with
// its picture and videos, the unfinished one leaves nothing, the final box says what was kept
// and where, and the cancel is one line of the log.
TEST_F(AfterWizard, ACancelKeepsTheFinishedMosaicsOnlyAndSaysWhich)
{
    logCancels();
    const QString movie = twoSceneMovie(QStringLiteral("pair.zrv"));
    qv::test::ScriptedDialogs dialogs;
    dialogs.showProgressWindows(true);
    qv::WMosaicingAfterWizard w(QFileInfo(movie), nullptr);
    showExposed(&w);
    choose(w.currentPage(), QStringLiteral("Automatic"));
    w.next();
    QWizardPage* page = w.currentPage();
    auto* finder = page->findChild<qv::TaskFindScenes*>();
    QProgressDialog* progress = page->findChild<QProgressDialog*>();
    ASSERT_TRUE(finder && progress);
    QSignalSpy computed(&w, &qv::WMosaicingAfterWizard::mosaicComputed);

    // One mosaic at a time; the mosaicing tasks wait behind a task queued as the detection
    // ends, until the test has set them up.
    qv::ThreadPool::instance()->setCategoryLimit("mosaicing", 1);
    QSemaphore slot;
    qv::SimpleTaskManager holder("mosaicing");
    qv::test::ThreadGate gate;
    // However the test ends, no task stays parked or waiting for the slot.
    struct Release
    {
        QSemaphore& slot;
        qv::test::ThreadGate& gate;
        ~Release()
        {
            gate.open();
            slot.release();
            qv::ThreadPool::instance()->setCategoryLimit("mosaicing", 2);
        }
    } release {slot, gate};
    QObject::connect(
        finder, &qv::TaskFindScenes::findScenesComplete, finder,
        [&holder, &slot](int, const QString&) { holder.queueTask([&slot] { slot.acquire(); }); },
        Qt::DirectConnection);
    w.button(QWizard::FinishButton)->click();
    const bool built = QTest::qWaitFor([&] { return page->findChildren<qv::TaskMosaicing*>().size() == 2; }, 60000);
    ASSERT_TRUE(built) << boxTexts(dialogs).toStdString();
    // The second task to run parks once its growing video is being written.
    for (qv::TaskMosaicing* task : page->findChildren<qv::TaskMosaicing*>()) {
        task->setReportingInterval(1e-6);
        const QDir out = QFileInfo(task->currentArgs().fileOutPrefix).dir();
        QObject::connect(
            task, &qv::TaskMosaicing::mosaicingInProgress, task,
            [out, park = gate.parker(true)] {
                // Its growing video comes after its keyhole one and has no name until complete.
                if (out.entryList({QStringLiteral("*.zrv")}, QDir::Files).size() == 2 &&
                    qv::EncoderFFMpeg::isVideoLockHeld() &&
                    out.entryList({QStringLiteral("*_keyhole.*")}, QDir::Files).size() >
                        out.entryList({QStringLiteral("*_grow.*")}, QDir::Files).size())
                    park();
            },
            Qt::DirectConnection);
    }
    slot.release();
    const bool held = gate.waitHeld(true);
    EXPECT_TRUE(held) << boxTexts(dialogs).toStdString();
    if (held) {
        ASSERT_EQ(computed.count(), 0);
        const QString mosaicDir =
            QFileInfo(page->findChildren<qv::TaskMosaicing*>().front()->currentArgs().fileOutPrefix).path();
        qv::LogCapture capture;
        dialogs.answerBox();
        ASSERT_TRUE(progress->isVisible());
        progress->findChild<QPushButton*>()->click();
        gate.open();
        EXPECT_TRUE(waitIdle(w)) << boxTexts(dialogs).toStdString();

        // What stays: the finished mosaic, its picture and its two videos, under one name.
        const QStringList left = QDir(mosaicDir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        const QStringList mosaics = QDir(mosaicDir).entryList({QStringLiteral("*.zrv")}, QDir::Files);
        ASSERT_EQ(mosaics.size(), 1) << left.join(QLatin1Char(' ')).toStdString();
        const QString kept = QDir(mosaicDir).filePath(mosaics[0]);
        const QString base = mosaics[0].left(mosaics[0].size() - 4);
        EXPECT_EQ(left.size(), 4) << left.join(QLatin1Char(' ')).toStdString();
        for (const QString& f : left)
            EXPECT_TRUE(f.startsWith(base)) << f.toStdString();
        qv::ImageReader reader;
        reader.open(kept);
        EXPECT_EQ(reader.nbFrames(), 1u);

        ASSERT_EQ(dialogs.boxes().size(), 1u) << boxTexts(dialogs).toStdString();
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Mosaicing Cancelled"));
        EXPECT_EQ(dialogs.boxes()[0].icon, QMessageBox::Information);
        EXPECT_EQ(dialogs.boxes()[0].text,
                  QStringLiteral("Mosaicing cancelled.\nUnfinished mosaics were removed; 1 finished mosaic was "
                                 "kept:\n") +
                      kept);
        EXPECT_EQ(computed.count(), 0);

        const auto cancelLines = capture.withCode(QStringLiteral("MOSAICING_CANCELLED"));
        ASSERT_EQ(cancelLines.size(), 1u);
        EXPECT_EQ(cancelLines[0].level, qv::LogLevel::getInfo());
        EXPECT_TRUE(cancelLines[0].message.contains(kept)) << cancelLines[0].message.toStdString();
        for (const qv::LogRecord& r : capture.records())
            EXPECT_NE(r.level, qv::LogLevel::getError()) << r.code.toStdString() << ": " << r.message.toStdString();
    }
}

// Boxes of this test are answered unattended (QV_NONINTERACTIVE): the run ends as cancelled.
TEST_F(AfterWizard, DestroyingTheWizardWaitsForItsTasks)
{
    const QString movie = sceneMovie(QStringLiteral("busy.zrv"), 60);
    auto w = std::make_unique<qv::WMosaicingAfterWizard>(QFileInfo(movie), nullptr);
    showExposed(w.get());
    choose(w->currentPage(), QStringLiteral("Automatic"));
    w->next();
    auto* finder = w->currentPage()->findChild<qv::TaskFindScenes*>();
    ASSERT_TRUE(finder);
    // The detection's first progress step lingers on its pool thread, so the wizard is
    // destroyed while that task runs.
    struct Steps
    {
        std::atomic<bool> inside {false}, left {false};
    };
    const auto steps = std::make_shared<Steps>();
    QObject::connect(
        finder, &qv::TaskFindScenes::findScenesInProgress, finder,
        [steps](float) {
            if (steps->inside.exchange(true))
                return;
            QThread::msleep(300);
            steps->left = true;
        },
        Qt::DirectConnection);
    w->button(QWizard::FinishButton)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps->inside.load(); }, 30000));
    EXPECT_TRUE(w->isMosaicingRunning());

    w.reset();
    EXPECT_TRUE(steps->left.load());
    const auto after = files();
    QThread::msleep(200);
    EXPECT_EQ(files(), after);
    // Nothing holds the category any more.
    qv::SimpleTaskManager probe("mosaicing");
    std::atomic<bool> ran {false};
    probe.queueTask([&ran] { ran = true; });
    probe.waitCompletion();
    EXPECT_TRUE(ran);
}

// A wizard closed (it deletes itself when closed) and then deleted with its owner before that
// deletion came, while its tasks run, as a player deletes it when the program ends: its end
// handles the tasks' last events, among them the cancel's box, whose loop would deliver the
// posted deletion, and must not delete it a second time.
TEST_F(AfterWizard, AClosedWizardDeletedWithItsOwnerWhileItsTasksRunIsDeletedOnce)
{
    const qv::test::ScopedEnv interactive("QV_NONINTERACTIVE", QStringLiteral("0"));
    const QString movie = sceneMovie(QStringLiteral("owned.zrv"), 60);
    auto owner = std::make_unique<QWidget>();
    QPointer<qv::WMosaicingAfterWizard> w =
        new qv::WMosaicingAfterWizard(QFileInfo(movie), nullptr, owner.get(), Qt::Tool);
    w->setAttribute(Qt::WA_DeleteOnClose);
    owner->show();
    showExposed(w.data());
    choose(w->currentPage(), QStringLiteral("Automatic"));
    w->next();
    auto* finder = w->currentPage()->findChild<qv::TaskFindScenes*>();
    ASSERT_TRUE(finder);
    Hold hold;
    hold.on(finder, &qv::TaskFindScenes::findScenesInProgress);
    w->button(QWizard::FinishButton)->click();
    ASSERT_TRUE(hold.waitHeld(true));
    ASSERT_TRUE(w->isMosaicingRunning());
    w->close();
    ASSERT_TRUE(w) << "deleted at once";
    // Let go while the owner deletes it: the detection then ends while the wizard waits for it,
    // and the run ends with its box ("Mosaicing cancelled."), answered as a user does.
    qv::test::BoxAnswerer answerer(qv::test::keyAnswer(Qt::Key_Return));
    std::thread release([&hold] {
        QThread::msleep(200);
        hold.release();
    });
    owner.reset();
    release.join();
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(answerer.text(), QStringLiteral("Mosaicing cancelled."));
}

} // namespace

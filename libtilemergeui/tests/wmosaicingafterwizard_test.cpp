#include <libtilemergeui/wmosaicingafterwizard.h>
#include <libtilemergeui/wmosaicingafterwizardpages.h>

#include <libjournal/logcapture.h>
#include <libmoviestore/imagereader.h>
#include <libtilemergeui/taskfindscenes.h>
#include <libtilemergeui/taskshadowremover.h>
#include <libutilkit/threadpool.h>

#include "gltest.h"
#include "qstringprint.h"
#include "scenemovie.h"
#include "scripteddialogs.h"
#include "testenv.h"
#include "testmovie.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Page = qv::WMosaicingAfterWizard::PageId;

class AfterWizard : public qv::test::GLTest
{
protected:
    // A panning 96 x 96 movie over a fibre bundle with dark gaps: one scene.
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

    static bool quitShown(qv::WMosaicingAfterWizard& w)
    {
        return w.button(QWizard::CustomButton1)->isVisible();
    }

    // Until nothing runs and the wizard is back on screen.
    static bool waitIdle(qv::WMosaicingAfterWizard& w, int ms = 60000)
    {
        return QTest::qWaitFor([&] { return !w.isMosaicingRunning() && w.isVisible(); }, ms);
    }

    static QString boxTexts(const qv::test::ScriptedDialogs& dialogs)
    {
        QString all;
        for (const auto& s : dialogs.shown())
            all += s.title + QStringLiteral(" | ") + s.text + QLatin1Char('\n');
        return all;
    }

    qv::test::SourceResources _resources;
    qv::test::TempDir _dir;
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
        int skipEst;    // integer mark, -1 none
        QString text;   // text mark
        bool garbage;   // a file the reader refuses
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
// task's failure with its code word and nothing escapes.
TEST_F(AfterWizard, UnreadableMovieIsReportedAsTheTaskFailure)
{
    struct Case
    {
        const char* mode;
        const char* skip;
        const char* code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"Automatic", nullptr, "MOSAICSHADOWREMOVER_FAILED", "Shadow remover failed."},
        {"Manual", "Skip shadow remover", "MOSAICFINDSCENES_FAILED", "Scene detection failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const QString movie = garbageMovie(QStringLiteral("garbage.zrv"));
        qv::test::ScriptedDialogs dialogs;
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
            dialogs.answerBox(); // the failure
            w.button(QWizard::FinishButton)->click();
            EXPECT_FALSE(w.isVisible());
            // Cancel finds nothing running: the run ends at once.
            dialogs.answerBox();
            auto* progress = w.currentPage()->findChild<QProgressDialog*>();
            ASSERT_TRUE(progress);
            emit progress->canceled();
            EXPECT_TRUE(w.isVisible());
        }
        EXPECT_FALSE(w.isMosaicingRunning());
        ASSERT_GE(dialogs.boxes().size(), 1u) << boxTexts(dialogs).toStdString();
        EXPECT_TRUE(dialogs.boxes()[0].text.contains(QString::fromLatin1(c.message)));
        EXPECT_TRUE(dialogs.boxes()[0].text.contains(QString::fromLatin1(c.code)));
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.code)));
        if (!c.skip) {
            ASSERT_EQ(dialogs.boxes().size(), 2u);
            EXPECT_EQ(dialogs.boxes()[1].text, QStringLiteral("Mosaicing cancelled."));
        }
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

} // namespace

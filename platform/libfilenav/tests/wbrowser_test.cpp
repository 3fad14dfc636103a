#include <libfilenav/moviethumbnails.h>
#include <libfilenav/wbrowser.h>
#include <libfilenav/wbrowserlayouthandler.h>
#include <libfilenav/wsovabrowser.h>

#include <libcontrols/programend.h>
#include <libcontrols/runningwork.h>
#include <libcontrols/windowmanagerclose.h>

#include "browsertest.h"

#include <libbasics/qvpalette.h>
#include <libmediaout/wfileconcatenation.h>
#include <libtilemergeui/wmosaicingbetweenwizard.h>

#include <scripteddialogs.h>
#include <testenv.h>
#include <testmovie.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileOpenEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

using qv::test::TempDir;

// Records the movies it is asked to open instead of playing them.
class RecordingBrowser : public qv::WBrowser
{
public:
    QStringList opened;

protected:
    void openMovie(const QString& path) override { opened << path; }
};

void touch(const QString& path, const QByteArray& content = QByteArray("x"))
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

class Browser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qv::test::ensureGuiApplication();
        data = QDir(qEnvironmentVariable("QVLUMORA_DATAPATH")).canonicalPath();
        ASSERT_FALSE(data.isEmpty());
        QDir(data).mkpath(QStringLiteral("patients/b"));
        QDir(data).mkpath(QStringLiteral("Archive"));
        touch(data + QStringLiteral("/z.zrv"));
        touch(data + QStringLiteral("/a.zrv"));
        touch(data + QStringLiteral("/notes.txt"));
        touch(data + QStringLiteral("/patients/p1.zrv"));
    }
    void TearDown() override
    {
        for (const char* name : {"patients", "Archive", "calibration-probe-7421_before-acquisition"})
            QDir(data + QLatin1Char('/') + QLatin1String(name)).removeRecursively();
        for (const char* name :
             {"z.zrv", "a.zrv", "notes.txt", "bad.zrv", "case-2023-04-12_patient-0017_left-lobe_biopsy.zrv"})
            QFile::remove(data + QLatin1Char('/') + QLatin1String(name));
    }

    QString data;
};

void activate(qv::WBrowser& browser, const QString& name)
{
    auto* list = browser.findChild<QTreeWidget*>(QStringLiteral("browserList"));
    ASSERT_TRUE(list);
    const auto found = list->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    emit list->itemActivated(found.first(), 0);
    ASSERT_TRUE(qv::test::listed(browser));
}

TEST_F(Browser, TheCloserRootIsTheDataRootForPathsInsideIt)
{
    RecordingBrowser browser;
    TempDir outside;
    const QString link = outside.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(data + QStringLiteral("/patients"), link));
    const QString dataPath = qEnvironmentVariable("QVLUMORA_DATAPATH");
    const struct
    {
        QString path;
        QString root;
    } cases[] = {
        {dataPath, dataPath},
        {data + QStringLiteral("/patients"), dataPath},
        {data + QStringLiteral("/patients/p1.zrv"), dataPath},
        {data + QStringLiteral("/patients/../a.zrv"), dataPath},
        {link, dataPath},
        {outside.path(), QStringLiteral("/")},
        {data + QStringLiteral("-sibling"), QStringLiteral("/")},
        {QStringLiteral("/"), QStringLiteral("/")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser.getCloserRootPath(c.path), c.root) << c.path.toStdString();
}

TEST_F(Browser, ListsFoldersThenMoviesAndNavigatesBelowTheRoot)
{
    RecordingBrowser browser;
    browser.setRoot(data);
    browser.openDirectory(data);
    ASSERT_TRUE(qv::test::listed(browser));
    EXPECT_EQ(browser.currentDirectory(), data);
    EXPECT_EQ(browser.entries(), (QStringList {"Archive/", "patients/", "a.zrv", "z.zrv"}));

    activate(browser, QStringLiteral("patients/"));
    EXPECT_EQ(browser.currentDirectory(), data + QStringLiteral("/patients"));
    EXPECT_EQ(browser.entries(), (QStringList {"../", "b/", "p1.zrv"}));

    activate(browser, QStringLiteral("p1.zrv"));
    EXPECT_EQ(browser.opened, QStringList {data + QStringLiteral("/patients/p1.zrv")});

    activate(browser, QStringLiteral("../"));
    EXPECT_EQ(browser.currentDirectory(), data);

    // Outside the root nothing changes.
    TempDir outside;
    browser.openDirectory(outside.path());
    EXPECT_EQ(browser.currentDirectory(), data);
    browser.openDirectory(data + QStringLiteral("/missing"));
    EXPECT_EQ(browser.currentDirectory(), data);

    touch(data + QStringLiteral("/patients/b/new.zrv"));
    browser.openDirectory(data + QStringLiteral("/patients/b"));
    ASSERT_TRUE(qv::test::listed(browser));
    EXPECT_EQ(browser.entries(), (QStringList {"../", "new.zrv"}));
    touch(data + QStringLiteral("/patients/b/later.zrv"));
    browser.refresh();
    ASSERT_TRUE(qv::test::listed(browser));
    EXPECT_EQ(browser.entries(), (QStringList {"../", "later.zrv", "new.zrv"}));
}

TEST_F(Browser, SelectAndOpenFileSelectsTheMovieAndOpensIt)
{
    RecordingBrowser browser;
    browser.setRoot(data);
    browser.openDirectory(data);
    ASSERT_TRUE(qv::test::listed(browser));
    browser.selectAndOpenFile(QFileInfo(data + QStringLiteral("/z.zrv")));
    EXPECT_EQ(browser.selectedEntry(), QStringLiteral("z.zrv"));
    EXPECT_EQ(browser.opened, QStringList {data + QStringLiteral("/z.zrv")});

    // The desktop's open requests take the same way.
    QFileOpenEvent request(data + QStringLiteral("/a.zrv"));
    QApplication::sendEvent(&browser, &request);
    EXPECT_EQ(browser.opened.last(), data + QStringLiteral("/a.zrv"));
}

TEST_F(Browser, AMovieThatCannotBePlayedWarnsAndTheBrowserStays)
{
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox();
    qv::WSovaBrowser browser(nullptr, Qt::WindowFlags(), false, false);
    browser.setRoot(data);
    browser.openDirectory(data);
    ASSERT_TRUE(qv::test::listed(browser));
    const QString bad = data + QStringLiteral("/bad.zrv");
    touch(bad, QByteArray(100, '\x5a'));
    browser.refresh();
    ASSERT_TRUE(qv::test::listed(browser));
    EXPECT_NO_THROW(browser.selectAndOpenFile(QFileInfo(bad)));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(dialogs.boxes()[0].text.contains(bad)) << dialogs.boxes()[0].text.toStdString();
    EXPECT_EQ(browser.selectedEntry(), QStringLiteral("bad.zrv"));
    EXPECT_EQ(browser.currentDirectory(), data);
}

TEST_F(Browser, TheFileMenuOpensAChosenMovie)
{
    RecordingBrowser browser;
    browser.createMenuBar();
    browser.initAction();
    browser.setRoot(data);
    browser.openDirectory(data);
    ASSERT_TRUE(qv::test::listed(browser));
    const QList<QAction*> menus = browser.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("&Edit"));
    QStringList items;
    for (QAction* a : menus[0]->menu()->actions())
        if (!a->isSeparator())
            items << a->text();
    EXPECT_EQ(items, (QStringList {"&Open...", "&Concatenate files...", "&Mosaics around snapshots...", "&Quit"}));

    qv::test::ScriptedDialogs dialogs;
    const QString chosen = data + QStringLiteral("/patients/p1.zrv");
    dialogs.answerDialog([&](QDialog& d) {
        auto* files = qobject_cast<QFileDialog*>(&d);
        EXPECT_TRUE(files);
        if (!files)
            return int(QDialog::Rejected);
        files->selectFile(chosen);
        return int(QDialog::Accepted);
    });
    browser.openAction()->trigger();
    ASSERT_TRUE(qv::test::listed(browser));
    EXPECT_EQ(browser.opened, QStringList {chosen});
    EXPECT_EQ(browser.currentDirectory(), data + QStringLiteral("/patients"));
    EXPECT_EQ(browser.selectedEntry(), QStringLiteral("p1.zrv"));
}

TEST_F(Browser, TheFileMenuOpensTheConcatenationWindowWithTheSelection)
{
    RecordingBrowser browser;
    browser.createMenuBar();
    browser.initAction();
    browser.setRoot(data);
    browser.openDirectory(data);
    ASSERT_TRUE(qv::test::listed(browser));
    QDir(data).mkpath(QStringLiteral("Archive/day"));
    const QString movie = data + QStringLiteral("/Archive/day/m.zrv");
    qv::QvPalette pal;
    pal.initDefault();
    qv::test::TestMovie(4, 4).pixType(QV_USHORT).palette(pal).frame(std::vector<std::uint16_t>(16, 1)).write(movie);
    browser.openDirectory(data + QStringLiteral("/Archive"));
    ASSERT_TRUE(qv::test::listed(browser));
    auto* list = browser.findChild<QTreeWidget*>(QStringLiteral("browserList"));
    const auto found = list->findItems(QStringLiteral("day/"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    list->setCurrentItem(found.first());

    browser.concatenateAction()->trigger();
    auto* window = browser.findChild<qv::WFileConcatenation*>();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->fileListModel()->stringList(), QStringList {"m.zrv"});
    EXPECT_EQ(window->fileListModel()->basedir(), data + QStringLiteral("/Archive/day"));
    window->fileListView->selectionModel()->select(window->fileListModel()->index(0, 0), QItemSelectionModel::Select);
    window->viewButton->click();
    EXPECT_EQ(browser.opened, QStringList {movie});
    window->close();
}

// The "../" row navigates; selected, as it is after a folder was entered through it, it is no
// entry of the folder: Concatenate opens an empty window without a word, however many movies
// and other files the folder above holds, and copy, cut, rename and delete take nothing. A
// folder selected gives its movies, and only its movies: its other files are not offered.
TEST_F(Browser, TheParentRowIsNoSelectionForTheFileOperations)
{
    qv::QvPalette pal;
    pal.initDefault();
    const auto writeMovie = [&](const QString& path, std::uint16_t level) {
        qv::test::TestMovie(8, 6)
            .pixType(QV_USHORT)
            .palette(pal)
            .frame(std::vector<std::uint16_t>(48, level))
            .write(path);
    };
    QDir(data).mkpath(QStringLiteral("patients/b/session"));
    QDir(data).mkpath(QStringLiteral("Archive/day"));
    writeMovie(data + QStringLiteral("/Archive/day/other-patient.zrv"), 40);
    writeMovie(data + QStringLiteral("/patients/b/session/s1.zrv"), 90);
    touch(data + QStringLiteral("/patients/b/session/s1_f2.png"), "snapshot");
    touch(data + QStringLiteral("/patients/b/notes.txt"), "notes");
    RecordingBrowser browser;
    browser.createMenuBar();
    browser.initAction();
    browser.setTrashPath(data + QStringLiteral("/Archive"));
    browser.setRoot(data);
    browser.openDirectory(data + QStringLiteral("/patients"));
    ASSERT_TRUE(qv::test::listed(browser));
    auto* list = browser.findChild<QTreeWidget*>(QStringLiteral("browserList"));
    ASSERT_TRUE(list);
    const QStringList entries = browser.entries();

    qv::test::ScriptedDialogs dialogs; // no step: a box or a dialog fails the test
    const auto selectRow = [&](const QString& name) {
        const auto found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        list->setCurrentItem(found.first());
        found.first()->setSelected(true);
        ASSERT_EQ(browser.selectedEntry(), name);
    };
    selectRow(QStringLiteral("../"));
    browser.concatenateAction()->trigger();
    auto* window = browser.findChild<qv::WFileConcatenation*>();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->fileListModel()->rowCount(), 0) << window->fileListModel()->stringList().join(", ").toStdString();
    EXPECT_FALSE(window->concatenateButton->isEnabled());
    delete window;
    for (QAction* action :
         {browser.copyAction(), browser.cutAction(), browser.renameAction(), browser.deleteAction()}) {
        SCOPED_TRACE(action->text().toStdString());
        selectRow(QStringLiteral("../"));
        action->trigger();
        browser.pasteAction()->trigger();
        ASSERT_TRUE(qv::test::listed(browser));
        EXPECT_EQ(browser.currentDirectory(), data + QStringLiteral("/patients"));
        EXPECT_EQ(browser.entries(), entries);
    }
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/patients/p1.zrv")).isFile());
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/z.zrv")).isFile());

    selectRow(QStringLiteral("b/"));
    browser.concatenateAction()->trigger();
    window = browser.findChild<qv::WFileConcatenation*>();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->fileListModel()->stringList(), QStringList {"s1.zrv"});
    EXPECT_EQ(window->fileListModel()->basedir(), data + QStringLiteral("/patients/b/session"));
    delete window;
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.shown().front().title.toStdString() << ": "
                                         << dialogs.shown().front().text.toStdString();
}

// The browser shows one folder; a joined movie saved into another (the selected folder the
// window joins, its default) is reported with its path, one saved into the folder shown is not.
TEST_F(Browser, AJoinedMovieSavedOutsideTheFolderShownIsReported)
{
    RecordingBrowser browser;
    browser.createMenuBar();
    browser.initAction();
    browser.setRoot(data);
    const QString day = data + QStringLiteral("/Archive/day");
    QDir(data).mkpath(QStringLiteral("Archive/day"));
    qv::QvPalette pal;
    pal.initDefault();
    for (const char* name : {"/m1.zrv", "/m2.zrv"})
        qv::test::TestMovie(8, 6)
            .pixType(QV_USHORT)
            .palette(pal)
            .frame(std::vector<std::uint16_t>(48, 7))
            .write(day + QLatin1String(name));
    auto* list = browser.findChild<QTreeWidget*>(QStringLiteral("browserList"));
    struct Case
    {
        QString shown, selected, saved;
        bool reported;
    };
    const Case cases[] = {
        {data + QStringLiteral("/Archive"), QStringLiteral("day/"), day + QStringLiteral("/joined.zrv"), true},
        {day, QStringLiteral("m1.zrv"), day + QStringLiteral("/again.zrv"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved.toStdString());
        browser.openDirectory(c.shown);
        ASSERT_TRUE(qv::test::listed(browser));
        const auto found = list->findItems(c.selected, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.first());
        qv::test::ScriptedDialogs dialogs;
        const QString saved = c.saved;
        dialogs.answerDialog([saved](QDialog& d) {
            static_cast<QFileDialog&>(d).selectFile(saved);
            return int(QDialog::Accepted);
        });
        if (c.reported)
            dialogs.answerBox();
        browser.concatenateAction()->trigger();
        auto* window = browser.findChild<qv::WFileConcatenation*>();
        ASSERT_TRUE(window);
        window->concatenateButton->click();
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(QFileInfo(c.saved).isFile());
        ASSERT_EQ(dialogs.boxes().size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_TRUE(dialogs.boxes()[0].text.contains(c.saved)) << dialogs.boxes()[0].text.toStdString();
        }
        delete window;
    }
}

// The folder's snapshot list, as the snapshot plug-in writes it, opens in the wizard; a
// folder without one asks for a list; the mosaics the wizard reports open in players.
TEST_F(Browser, TheFileMenuOpensTheMosaicsAroundSnapshotsWizardAndItsMosaics)
{
    RecordingBrowser browser;
    browser.createMenuBar();
    browser.initAction();
    browser.setRoot(data);
    const QString folder = data + QStringLiteral("/Archive");
    qv::QvPalette pal;
    pal.initDefault();
    qv::test::TestMovie m(24, 16);
    m.pixType(QV_SHORT).palette(pal);
    for (int k = 0; k < 6; ++k)
        m.frame(std::vector<std::int16_t>(24 * 16, std::int16_t(100 * k)));
    const QString movie = m.write(folder + QStringLiteral("/m.zrv"));
    QByteArray lines;
    for (int k : {1, 4}) {
        const QString shot = folder + QStringLiteral("/m_f%1.png").arg(k + 1);
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(qRgb(40 * k, 0, 0));
        ASSERT_TRUE(image.save(shot));
        lines += QStringLiteral("%1,%2,%3\n").arg(shot, movie).arg(k).toLocal8Bit();
    }
    touch(folder + QStringLiteral("/snapshots.csv"), lines);

    const struct
    {
        const char* shown;
        bool asks;
    } cases[] = {{"Archive", false}, {"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        browser.openDirectory(data + QLatin1Char('/') + QString::fromLatin1(c.shown));
        ASSERT_TRUE(qv::test::listed(browser));
        qv::test::ScriptedDialogs dialogs;
        if (c.asks)
            dialogs.answerDialog([&](QDialog& d) {
                EXPECT_EQ(d.objectName(), QStringLiteral("snapshotListDialog"));
                static_cast<QFileDialog&>(d).selectFile(folder + QStringLiteral("/snapshots.csv"));
                return int(QDialog::Accepted);
            });
        browser.snapshotMosaicsAction()->trigger();
        auto* wizard = browser.findChild<qv::WMosaicingBetweenWizard*>();
        ASSERT_TRUE(wizard);
        EXPECT_TRUE(wizard->isVisible());
        ASSERT_EQ(wizard->freezeInfoVector().size(), 2u);
        EXPECT_EQ(wizard->freezeInfoVector()[0].freezeFileName, folder + QStringLiteral("/m_f2.png"));
        EXPECT_EQ(wizard->freezeInfoVector()[1].index, 4u);
        EXPECT_EQ(wizard->freezeInfoVector()[1].zrvFileName, movie);

        browser.opened.clear();
        const QString mosaic = folder + QStringLiteral("/m_mosaic/m_0.zrv");
        emit wizard->mosaicComputed(mosaic);
        EXPECT_EQ(browser.opened, QStringList {mosaic});
        delete wizard;
    }

    // No list chosen: no wizard.
    browser.openDirectory(data);
    ASSERT_TRUE(qv::test::listed(browser));
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerDialog([](QDialog&) { return int(QDialog::Rejected); });
    EXPECT_EQ(browser.openSnapshotMosaics(), nullptr);
    EXPECT_EQ(browser.findChild<qv::WMosaicingBetweenWizard*>(), nullptr);
}

TEST_F(Browser, TheLayoutHandlerKeepsGeometryAndColumns)
{
    TempDir dir;
    const QString file = dir.filePath(QStringLiteral("layout.ini"));
    {
        RecordingBrowser browser;
        browser.resize(700, 420);
        browser.findChild<QTreeWidget*>(QStringLiteral("browserList"))->header()->resizeSection(0, 321);
        qv::WBrowserLayoutHandler handler(browser, QStringLiteral("KQ-Viewer"), nullptr);
        QSettings settings(file, QSettings::IniFormat);
        handler.saveLayout(settings);
    }
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_TRUE(settings.contains(QStringLiteral("KQ-Viewer/geometry")));
    EXPECT_TRUE(settings.contains(QStringLiteral("KQ-Viewer/columns")));
    RecordingBrowser browser;
    qv::WBrowserLayoutHandler handler(browser, QStringLiteral("KQ-Viewer"), nullptr);
    handler.restoreLayout(settings);
    EXPECT_EQ(browser.findChild<QTreeWidget*>(QStringLiteral("browserList"))->header()->sectionSize(0), 321);
    EXPECT_EQ(browser.size(), QSize(700, 420));
}

// A layout saved with the Name column at its old 100-pixel default: long names still show
// whole once a folder is listed, icon included.
TEST_F(Browser, TheNameColumnFitsTheNamesListed)
{
    const QStringList names = {QStringLiteral("case-2023-04-12_patient-0017_left-lobe_biopsy.zrv"),
                               QStringLiteral("calibration-probe-7421_before-acquisition/")};
    touch(data + QStringLiteral("/case-2023-04-12_patient-0017_left-lobe_biopsy.zrv"));
    QDir(data).mkpath(QStringLiteral("calibration-probe-7421_before-acquisition"));
    QByteArray oldState;
    {
        RecordingBrowser old;
        old.findChild<QTreeWidget*>(QStringLiteral("browserList"))->header()->resizeSection(0, 100);
        oldState = old.listState();
    }
    RecordingBrowser browser;
    browser.restoreListState(oldState);
    browser.show();
    browser.setRoot(data);
    browser.openDirectory(data);
    ASSERT_TRUE(qv::test::listed(browser));
    auto* list = browser.findChild<QTreeWidget*>(QStringLiteral("browserList"));
    ASSERT_TRUE(list);
    const QFontMetrics metrics(list->font());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(browser.entries().contains(name));
        EXPECT_GE(list->header()->sectionSize(0), list->iconSize().width() + metrics.horizontalAdvance(name));
    }
}

// Runs the event loop until `done` holds, 20 s at most.
bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }

// The bytes of a small 16-bit probe movie: cores on a hexagonal lattice (pitch 5 px) inside a
// disc that the frame's edge cuts, dark gaps between them, seeded noise.
QByteArray probeMovieBytes(std::uint32_t seed)
{
    const int width = 64, height = 48;
    const double pitch = 5.0, rowStep = pitch * std::sqrt(3.0) / 2.0;
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 40.0);
    std::vector<std::uint16_t> frame(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v = 0.0;
            if (std::hypot(x - width / 2.0, y - height / 2.0) < 0.6 * width) {
                const int row = int(std::lround(y / rowStep));
                const double shift = (row % 2) ? pitch / 2.0 : 0.0;
                const double cx = std::round((x - shift) / pitch) * pitch + shift;
                const double r = std::hypot(x - cx, y - row * rowStep);
                v = 2500.0 * std::exp(-r * r / 2.0) + 60.0 + noise(rng);
            }
            frame[std::size_t(y) * width + x] = std::uint16_t(std::clamp(v, 0.0, 4095.0));
        }
    TempDir dir;
    const QString path =
        qv::test::TestMovie(width, height).pixType(QV_USHORT).frame(frame).write(dir.filePath(QStringLiteral("m.zrv")));
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes a movie into a folder as another program would: plain writes, a piece at a time.
void writeAsAnotherProgram(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    for (int at = 0; at < bytes.size(); at += 1000) {
        ASSERT_EQ(f.write(bytes.mid(at, 1000)), std::min(1000, bytes.size() - at));
        ASSERT_TRUE(f.flush());
    }
}

// A movie written into the folder shown by another program (an export, a copy) is listed
// without leaving the folder; the selection, the scroll position and the count follow. The
// watch follows the folder shown.
TEST_F(Browser, AMovieWrittenIntoTheFolderShownIsListedWithTheSelectionAndScrollKept)
{
    const QString patients = data + QStringLiteral("/patients");
    for (int i = 0; i < 40; ++i)
        touch(patients + QStringLiteral("/m%1.zrv").arg(i, 2, 10, QLatin1Char('0')));
    const QByteArray movie = probeMovieBytes(5);
    ASSERT_FALSE(movie.isEmpty());
    RecordingBrowser browser;
    browser.resize(640, 300);
    browser.show();
    browser.setRoot(data);
    browser.openDirectory(patients);
    ASSERT_TRUE(qv::test::listed(browser));
    auto* list = browser.findChild<QTreeWidget*>(QStringLiteral("browserList"));
    ASSERT_TRUE(list);
    const auto row = list->findItems(QStringLiteral("m30.zrv"), Qt::MatchExactly);
    ASSERT_EQ(row.size(), 1);
    list->setCurrentItem(row.first());
    QApplication::processEvents();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    const int top = list->verticalScrollBar()->value();
    ASSERT_GT(top, 0);

    writeAsAnotherProgram(patients + QStringLiteral("/cut-0001.zrv"), movie);
    ASSERT_TRUE(waitFor([&] { return browser.entries().contains(QStringLiteral("cut-0001.zrv")); }));
    EXPECT_EQ(browser.selectedEntry(), QStringLiteral("m30.zrv"));
    EXPECT_EQ(list->verticalScrollBar()->value(), top);
    EXPECT_EQ(browser.statusBar()->currentMessage(), QStringLiteral("1 folder(s), 42 movie(s)"));
    const auto cut = list->findItems(QStringLiteral("cut-0001.zrv"), Qt::MatchExactly);
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(cut.first()->text(1), QLocale::system().formattedDataSize(movie.size()));

    // Entered, another folder is watched in its place.
    activate(browser, QStringLiteral("b/"));
    ASSERT_EQ(browser.currentDirectory(), patients + QStringLiteral("/b"));
    writeAsAnotherProgram(patients + QStringLiteral("/b/mosaic-0002.zrv"), movie);
    EXPECT_TRUE(waitFor([&] { return browser.entries().contains(QStringLiteral("mosaic-0002.zrv")); }));
    EXPECT_EQ(browser.entries(), (QStringList {"../", "mosaic-0002.zrv"}));
}

// The folder shown removed or renamed by another program: the browser shows the nearest
// folder above it that is left.
TEST_F(Browser, AFolderShownThatGoesAwayGivesWayToTheFolderAbove)
{
    struct Case
    {
        const char* what;
        std::function<bool(const QString& folder)> run;
        QStringList entries; // of the folder above afterwards
    };
    const Case cases[] = {
        {"removed", [](const QString& folder) { return QDir(folder).removeRecursively(); }, {"../", "p1.zrv"}},
        {"renamed",
         [](const QString& folder) { return QDir().rename(folder, QFileInfo(folder).absolutePath() + "/b-old"); },
         {"../", "b-old/", "p1.zrv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(data).mkpath(QStringLiteral("patients/b/session"));
        touch(data + QStringLiteral("/patients/b/session/s.zrv"));
        RecordingBrowser browser;
        browser.setRoot(data);
        browser.openDirectory(data + QStringLiteral("/patients/b/session"));
        ASSERT_TRUE(qv::test::listed(browser));
        ASSERT_EQ(browser.entries(), (QStringList {"../", "s.zrv"}));
        browser.openDirectory(data + QStringLiteral("/patients/b"));
        ASSERT_TRUE(qv::test::listed(browser));
        ASSERT_TRUE(c.run(data + QStringLiteral("/patients/b")));
        EXPECT_TRUE(waitFor([&] { return browser.currentDirectory() == data + QStringLiteral("/patients"); }))
            << browser.currentDirectory().toStdString();
        ASSERT_TRUE(qv::test::listed(browser));
        EXPECT_EQ(browser.entries(), c.entries);
        QDir(data + QStringLiteral("/patients/b-old")).removeRecursively();
    }
}

// A Name column width the user dragged stays while the folder is listed again; a folder
// entered is fitted afresh.
TEST_F(Browser, ANameColumnWidthTheUserDraggedStaysAcrossListings)
{
    RecordingBrowser browser;
    browser.resize(900, 400);
    browser.show();
    browser.setRoot(data);
    browser.openDirectory(data + QStringLiteral("/patients"));
    ASSERT_TRUE(qv::test::listed(browser));
    auto* list = browser.findChild<QTreeWidget*>(QStringLiteral("browserList"));
    ASSERT_TRUE(list);
    QHeaderView* header = list->header();
    const int fitted = header->sectionSize(0);

    // The user drags the column's right edge 80 pixels to the right.
    const QPoint grip(header->sectionViewportPosition(0) + fitted - 1, header->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &press);
    QMouseEvent move(QEvent::MouseMove, grip + QPoint(80, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, grip + QPoint(80, 0), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &release);
    ASSERT_EQ(header->sectionSize(0), fitted + 80);

    // A long name arrives, listed on request and on the change.
    const QString longName = QStringLiteral("case-2023-04-12_patient-0017_left-lobe_biopsy_second-pass.zrv");
    touch(data + QStringLiteral("/patients/") + longName);
    browser.refresh();
    ASSERT_TRUE(qv::test::listed(browser));
    EXPECT_EQ(header->sectionSize(0), fitted + 80);
    touch(data + QStringLiteral("/patients/p2.zrv"));
    ASSERT_TRUE(waitFor([&] { return browser.entries().contains(QStringLiteral("p2.zrv")); }));
    EXPECT_EQ(header->sectionSize(0), fitted + 80);

    activate(browser, QStringLiteral("b/"));
    EXPECT_LT(header->sectionSize(0), fitted + 80);
    activate(browser, QStringLiteral("../"));
    EXPECT_GE(header->sectionSize(0),
              list->iconSize().width() + QFontMetrics(list->font()).horizontalAdvance(longName));
}

// Counts the style's file icons asked for.
class CountingStyle : public QProxyStyle
{
public:
    mutable int fileIcons = 0;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        if (icon == SP_FileIcon)
            ++fileIcons;
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

QHash<QString, QTreeWidgetItem*> rowsByName(qv::WBrowser& browser)
{
    QHash<QString, QTreeWidgetItem*> rows;
    auto* list = browser.findChild<QTreeWidget*>(QStringLiteral("browserList"));
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows.insert(list->topLevelItem(i)->text(0), list->topLevelItem(i));
    return rows;
}

// A change on disk makes only the rows that changed: the other rows stay as they were, with their
// thumbnails, and the style is not asked for its file icon row by row.
TEST_F(Browser, AChangeOnDiskRemakesOnlyTheRowsThatChanged)
{
    const QString folder = data + QStringLiteral("/Archive");
    const QByteArray movie = probeMovieBytes(7);
    ASSERT_FALSE(movie.isEmpty());
    const auto name = [](const char* prefix, int i) {
        return QString::fromLatin1(prefix) + QStringLiteral("%1.zrv").arg(i, 3, 10, QLatin1Char('0'));
    };
    for (int i = 0; i < 200; ++i)
        qv::test::writeBytes(folder + QLatin1Char('/') + name("m", i), movie);
    CountingStyle style;
    RecordingBrowser browser;
    browser.setStyle(&style);
    browser.resize(640, 400);
    browser.show();
    browser.setRoot(data);
    browser.openDirectory(folder);
    ASSERT_TRUE(qv::test::listed(browser));
    ASSERT_TRUE(waitFor([&] { return browser.thumbnails()->pending() == 0; }));
    QApplication::processEvents();
    auto* list = browser.findChild<QTreeWidget*>(QStringLiteral("browserList"));
    const QString selected = name("m", 120);
    list->setCurrentItem(rowsByName(browser).value(selected));
    const QHash<QString, QTreeWidgetItem*> before = rowsByName(browser);
    ASSERT_EQ(before.size(), 201);
    const qint64 thumbnailKey = before.value(name("m", 10))->icon(0).cacheKey();
    style.fileIcons = 0;

    // Another program adds movies, rewrites one and removes one.
    for (int i = 0; i < 20; ++i)
        writeAsAnotherProgram(folder + QLatin1Char('/') + name("n", i), movie);
    const QString rewritten = folder + QLatin1Char('/') + name("m", 50);
    writeAsAnotherProgram(rewritten, probeMovieBytes(8) + QByteArray(512, '\0'));
    ASSERT_TRUE(QFile::remove(folder + QLatin1Char('/') + name("m", 100)));
    ASSERT_TRUE(waitFor([&] {
        const QStringList entries = browser.entries();
        return entries.contains(name("n", 19)) && !entries.contains(name("m", 100)) &&
               rowsByName(browser).value(name("m", 50))->text(1) ==
                   QLocale::system().formattedDataSize(QFileInfo(rewritten).size());
    }));
    const QHash<QString, QTreeWidgetItem*> after = rowsByName(browser);
    EXPECT_EQ(after.size(), 220);
    int kept = 0;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (it.key() != name("m", 50) && it.key() != name("m", 100))
            kept += after.value(it.key()) == it.value() ? 1 : 0;
    EXPECT_EQ(kept, 199) << "rows of unchanged entries made again";
    EXPECT_EQ(after.value(name("m", 10))->icon(0).cacheKey(), thumbnailKey);
    EXPECT_EQ(browser.selectedEntry(), selected);
    EXPECT_EQ(browser.statusBar()->currentMessage(), QStringLiteral("0 folder(s), 219 movie(s)"));
    EXPECT_LE(style.fileIcons, 1) << "the style's file icon asked for again and again";
}

// Another program writing movies into a folder, each in pieces, from a thread of its own; joined
// when it goes, so a failed check never leaves it running.
class MovieWriter
{
public:
    MovieWriter(const QString& folder, const QByteArray& movie, int count, int piecesApartMs)
        : _thread([=] {
              for (int i = 0; i < count && !_stop; ++i) {
                  QFile f(folder + QStringLiteral("/w%1.zrv").arg(i, 4, 10, QLatin1Char('0')));
                  if (!f.open(QIODevice::WriteOnly))
                      return;
                  for (int at = 0; at < movie.size() && !_stop; at += 2048) {
                      f.write(movie.mid(at, 2048));
                      f.flush();
                      if (piecesApartMs > 0)
                          QThread::msleep(piecesApartMs);
                  }
                  ++_written;
              }
          })
    {}
    ~MovieWriter()
    {
        _stop = true;
        _thread.join();
    }
    int written() const { return _written; }

private:
    std::atomic<bool> _stop {false};
    std::atomic<int> _written {0};
    std::thread _thread;
};

// No listing step holds the event loop long, in a folder of thousands of movies: neither 500
// movies written into a folder of 5,000 just listed, nor a folder of 5,500 being written into
// for seconds. Measured as the GUI thread's processor time of the longest pass of the loop.
TEST_F(Browser, ListingAFolderOfThousandsOfMoviesBeingWrittenIntoHoldsTheEventLoopBriefly)
{
    const QByteArray movie = probeMovieBytes(9);
    ASSERT_FALSE(movie.isEmpty());
    struct Case
    {
        const char* what;
        int there;         // movies in the folder before it is listed
        int written;       // movies written into it afterwards
        int piecesApartMs; // between the pieces of a movie written
    };
    const Case cases[] = {
        {"500 movies written into a folder of 5,000 just listed", 5000, 500, 0},
        {"a folder of 5,500 movies being written into", 5500, 24, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = data + QStringLiteral("/Archive/") + QString::number(c.there);
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int i = 0; i < c.there; ++i)
            qv::test::writeBytes(folder + QStringLiteral("/m%1.zrv").arg(i, 4, 10, QLatin1Char('0')), movie);
        RecordingBrowser browser;
        browser.resize(640, 400);
        browser.show();
        browser.setRoot(data);
        browser.openDirectory(folder);
        ASSERT_TRUE(qv::test::listed(browser));
        qint64 longest = 0;
        {
            MovieWriter writer(folder, movie, c.written, c.piecesApartMs);
            QElapsedTimer clock;
            clock.start();
            // Until every movie written is listed and read for its thumbnail (they are read
            // once they have settled, so the last listing is in).
            const auto done = [&] {
                if (writer.written() < c.written || browser.entries().size() != c.there + c.written + 1)
                    return false;
                QImage img;
                for (int i = 0; i < c.written; ++i)
                    if (!browser.thumbnails()->cached(
                            folder + QStringLiteral("/w%1.zrv").arg(i, 4, 10, QLatin1Char('0')), img))
                        return false;
                return true;
            };
            while (!done() && clock.elapsed() < 120000) {
                const qint64 start = qv::test::threadCpuMs();
                QApplication::processEvents();
                longest = std::max(longest, qv::test::threadCpuMs() - start);
                QThread::msleep(5);
            }
            ASSERT_TRUE(done()) << writer.written() << " written, " << browser.entries().size() << " rows";
        }
        std::cout << c.what << ": longest pass of the event loop " << longest << " ms of processor time\n";
        EXPECT_LE(longest, 100);
    }
}

// Set in the run of BrowserWithoutWatch in a user namespace of its own.
const char* const kFewWatchesVariable = "QV_TEST_FEW_INOTIFY_WATCHES";

// Runs the current test again in a user namespace of its own whose inotify watches are limited
// to `watches` (the limit is the namespace's: nothing outside it is touched). False, with a
// reason, where this machine makes no such namespace.
bool runWithFewWatches(int watches, QString& why)
{
    const QStringList prefix = qv::test::withFewWatches(watches, why);
    if (prefix.isEmpty())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kFewWatchesVariable), QString::number(watches));
    const qv::test::TestRun run = qv::test::runThisTestAgain(env, prefix);
    EXPECT_TRUE(run.finished);
    EXPECT_TRUE(run.passed) << run.output.toStdString();
    return true;
}

// With no inotify watch left, the browser says so once in the log and keeps the folder shown
// current: listed again when its window is activated, and on a slow timer; once a watch is had
// again, the watch takes over and the timer stops. The watches are used up in this process, in
// a user namespace whose limit is low.
TEST(BrowserWithoutWatch, TheFolderIsListedOnActivationAndOnATimerAndTheRefusalIsLoggedOnce)
{
    qv::test::ensureGuiApplication();
    if (!std::getenv(kFewWatchesVariable)) {
        QString why;
        if (!runWithFewWatches(16, why))
            GTEST_SKIP() << why.toStdString();
        return;
    }
    TempDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("case-0412/session-2")));
    const QString folder = root + QStringLiteral("/case-0412");
    const QByteArray movie = probeMovieBytes(4);
    ASSERT_FALSE(movie.isEmpty());
    // A movie written an hour ago has settled: no listing is due for it, so each listing below
    // has the cause the test gives it.
    const auto settle = [](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    };
    qv::test::writeBytes(folder + QStringLiteral("/acq-0001.zrv"), movie);
    settle(folder + QStringLiteral("/acq-0001.zrv"));

    // Every watch left goes to another inotify instance of this process.
    const int hog = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(hog, 0) << std::strerror(errno);
    int taken = 0;
    int refusal = 0;
    for (int i = 0; i < 256 && refusal == 0; ++i) {
        const QString held = root + QStringLiteral("/held-%1").arg(i);
        ASSERT_TRUE(QDir().mkpath(held));
        if (inotify_add_watch(hog, QFile::encodeName(held).constData(), IN_CREATE) >= 0)
            ++taken;
        else
            refusal = errno;
    }
    ASSERT_EQ(refusal, ENOSPC) << "after " << taken << " watches: " << std::strerror(refusal);

    qv::LogCapture log;
    RecordingBrowser browser;
    browser.setRoot(root);
    browser.openDirectory(folder);
    ASSERT_TRUE(qv::test::listed(browser));
    ASSERT_EQ(browser.entries(), (QStringList {"../", "session-2/", "acq-0001.zrv"}));
    auto* poll = browser.findChild<QTimer*>(QStringLiteral("folderPollTimer"));
    ASSERT_TRUE(poll);
    EXPECT_TRUE(poll->isActive());
    const auto activate = [&browser] {
        QEvent activation(QEvent::WindowActivate);
        QApplication::sendEvent(&browser, &activation);
        EXPECT_TRUE(qv::test::listed(browser));
    };

    // Back in the window after another program wrote a movie: listed at once.
    qv::test::writeBytes(folder + QStringLiteral("/acq-0002.zrv"), movie);
    settle(folder + QStringLiteral("/acq-0002.zrv"));
    activate();
    EXPECT_TRUE(browser.entries().contains(QStringLiteral("acq-0002.zrv")));
    // Written while the user looks: listed by the timer.
    writeAsAnotherProgram(folder + QStringLiteral("/acq-0003.zrv"), movie);
    EXPECT_TRUE(waitFor([&] { return browser.entries().contains(QStringLiteral("acq-0003.zrv")); }));
    settle(folder + QStringLiteral("/acq-0003.zrv"));
    // Another folder shown, activations, listings: still the one record.
    browser.openDirectory(folder + QStringLiteral("/session-2"));
    ASSERT_TRUE(qv::test::listed(browser));
    activate();
    browser.refresh();
    ASSERT_TRUE(qv::test::listed(browser));
    browser.openDirectory(folder);
    ASSERT_TRUE(qv::test::listed(browser));
    activate();
    const auto refused = log.withCode(QStringLiteral("BROWSER_NOWATCH"));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].level, qv::LogLevel::getWarning());
    EXPECT_TRUE(refused[0].message.contains(folder)) << refused[0].message.toStdString();

    // The watches are given back: the next activation watches the folder, the timer stops, and
    // what is written is listed through the watch.
    ::close(hog);
    EXPECT_TRUE(waitFor([&] {
        activate();
        return !poll->isActive();
    }));
    writeAsAnotherProgram(folder + QStringLiteral("/acq-0004.zrv"), movie);
    EXPECT_TRUE(waitFor([&] { return browser.entries().contains(QStringLiteral("acq-0004.zrv")); }));
    EXPECT_EQ(log.withCode(QStringLiteral("BROWSER_NOWATCH")).size(), 1u);
}

TEST(SovaBrowser, KeepsItsFlags)
{
    qv::test::ensureGuiApplication();
    for (bool privileged : {false, true})
        for (bool tile : {false, true}) {
            qv::WSovaBrowser browser(nullptr, Qt::WindowFlags(), privileged, tile);
            EXPECT_EQ(browser.isPrivileged(), privileged);
            EXPECT_EQ(browser.isTileMode(), tile);
        }
}

} // namespace

namespace editmenu {

void select(qv::WBrowser& browser, const QString& name)
{
    auto* list = browser.findChild<QTreeWidget*>(QStringLiteral("browserList"));
    const auto found = list->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    list->setCurrentItem(found.first());
    found.first()->setSelected(true);
}

TEST(BrowserEditMenu, CopyCutPasteRenameAndDeleteReachTheFileOperations)
{
    qv::test::ensureGuiApplication();
    TempDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    QDir(root).mkpath(QStringLiteral("a"));
    QDir(root).mkpath(QStringLiteral("b"));
    QDir(root).mkpath(QStringLiteral("Trash"));
    touch(root + QStringLiteral("/a/m.zrv"), "movie");
    RecordingBrowser browser;
    browser.createMenuBar();
    browser.initAction();
    browser.setTrashPath(root + QStringLiteral("/Trash"));
    browser.setRoot(root);
    browser.openDirectory(root + QStringLiteral("/a"));
    ASSERT_TRUE(qv::test::listed(browser));
    EXPECT_EQ(browser.copyAction()->shortcut(), QKeySequence(QKeySequence::Copy));
    EXPECT_EQ(browser.deleteAction()->shortcut(), QKeySequence(QKeySequence::Delete));

    qv::test::ScriptedDialogs script;
    select(browser, QStringLiteral("m.zrv"));
    browser.copyAction()->trigger();
    browser.openDirectory(root + QStringLiteral("/b"));
    ASSERT_TRUE(qv::test::listed(browser));
    script.answerBox(QMessageBox::Yes); // "Copy confirmation !"
    browser.pasteAction()->trigger();
    ASSERT_TRUE(qv::test::listed(browser));
    EXPECT_EQ(browser.entries(), (QStringList {"../", "m.zrv"}));

    select(browser, QStringLiteral("m.zrv"));
    script.answerDialog([](QDialog& d) {
        auto& input = dynamic_cast<QInputDialog&>(d);
        EXPECT_EQ(input.textValue(), QStringLiteral("m.zrv"));
        input.setTextValue(QStringLiteral("n.zrv"));
        return int(QDialog::Accepted);
    });
    browser.renameAction()->trigger();
    ASSERT_TRUE(qv::test::listed(browser));
    EXPECT_EQ(browser.entries(), (QStringList {"../", "n.zrv"}));

    select(browser, QStringLiteral("n.zrv"));
    script.answerDialog([](QDialog& d) {
        dynamic_cast<QInputDialog&>(d).setTextValue(QStringLiteral("../escape.zrv"));
        return int(QDialog::Accepted);
    });
    script.answerBox();
    browser.renameAction()->trigger();
    ASSERT_TRUE(qv::test::listed(browser));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/escape.zrv")));

    select(browser, QStringLiteral("n.zrv"));
    browser.cutAction()->trigger();
    browser.openDirectory(root + QStringLiteral("/a"));
    ASSERT_TRUE(qv::test::listed(browser));
    script.answerBox(QMessageBox::Yes); // "Move confirmation!"
    browser.pasteAction()->trigger();
    ASSERT_TRUE(qv::test::listed(browser));
    EXPECT_EQ(browser.entries(), (QStringList {"../", "m.zrv", "n.zrv"}));

    select(browser, QStringLiteral("m.zrv"));
    script.answerBox(QMessageBox::Yes); // moved into the trash
    browser.deleteAction()->trigger();
    ASSERT_TRUE(qv::test::listed(browser));
    EXPECT_EQ(browser.entries(), (QStringList {"../", "n.zrv"}));
    QFile trashed(root + QStringLiteral("/Trash/m.zrv"));
    ASSERT_TRUE(trashed.open(QIODevice::ReadOnly));
    EXPECT_EQ(trashed.readAll(), QByteArray("movie"));
}

// A movie renamed to a name typed without its suffix keeps it, as a concatenation saved under a
// bare name gets the movie's: it stays a movie, listed and counted, whatever dots the name holds.
// A folder takes the name as typed.
TEST(BrowserEditMenu, AMovieRenamedWithoutASuffixKeepsItsOwn)
{
    qv::test::ensureGuiApplication();
    TempDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    QDir(root).mkpath(QStringLiteral("case-0412/left-lobe"));
    const QString folder = root + QStringLiteral("/case-0412");
    const QByteArray movie = probeMovieBytes(3);
    ASSERT_FALSE(movie.isEmpty());
    for (const char* name : {"acq-0001.zrv", "acq-0002.zrv", "ACQ-0003.ZRV", "acq-0004.zrv"})
        qv::test::writeBytes(folder + QLatin1Char('/') + QLatin1String(name), movie);
    RecordingBrowser browser;
    browser.createMenuBar();
    browser.initAction();
    browser.setRoot(root);
    browser.openDirectory(folder);
    ASSERT_TRUE(qv::test::listed(browser));
    const QString count = QStringLiteral("1 folder(s), 4 movie(s)");
    ASSERT_EQ(browser.statusBar()->currentMessage(), count);
    struct Case
    {
        const char* row;
        const char* typed;
        const char* renamed; // in the folder afterwards
        const char* status;
    };
    const Case cases[] = {
        {"acq-0001.zrv", "biopsy-site", "biopsy-site.zrv", "1 folder(s), 4 movie(s)"},
        {"ACQ-0003.ZRV", "upper", "upper.ZRV", "1 folder(s), 4 movie(s)"},
        {"acq-0002.zrv", "second-pass.zrv", "second-pass.zrv", "1 folder(s), 4 movie(s)"},
        {"acq-0004.zrv", "scan.2023-04-12", "scan.2023-04-12.zrv", "1 folder(s), 4 movie(s)"},
        {"left-lobe/", "right-lobe.v2", "right-lobe.v2", "1 folder(s), 4 movie(s)"},
    };
    qv::test::ScriptedDialogs script;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        select(browser, QLatin1String(c.row));
        const QString typed = QLatin1String(c.typed);
        script.answerDialog([typed](QDialog& d) {
            dynamic_cast<QInputDialog&>(d).setTextValue(typed);
            return int(QDialog::Accepted);
        });
        browser.renameAction()->trigger();
        ASSERT_TRUE(qv::test::listed(browser));
        const QFileInfo renamed(folder + QLatin1Char('/') + QLatin1String(c.renamed));
        EXPECT_TRUE(renamed.exists()) << renamed.filePath().toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + QString::fromLatin1(c.row)));
        if (renamed.isFile()) {
            EXPECT_EQ(qv::test::fileBytes(renamed.filePath()), movie);
        }
        EXPECT_EQ(browser.statusBar()->currentMessage(), QLatin1String(c.status));
    }
    EXPECT_EQ(browser.entries(), (QStringList {"../", "right-lobe.v2/", "biopsy-site.zrv", "scan.2023-04-12.zrv",
                                               "second-pass.zrv", "upper.ZRV"}));
    EXPECT_TRUE(script.boxes().empty());
}

// Edit > Delete of a folder one of whose five movies a player holds open (here this process,
// as the player does) and with no trash folder: the removal for good is refused before any
// movie goes, and says which movie is open.
TEST(BrowserEditMenu, DeletingAFolderWithAnOpenMovieRemovesNothing)
{
    qv::test::ensureGuiApplication();
    TempDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    const QString folder = root + QStringLiteral("/case-0412");
    QDir(root).mkpath(QStringLiteral("case-0412"));
    const QByteArray movie = probeMovieBytes(3);
    ASSERT_FALSE(movie.isEmpty());
    for (int m = 1; m <= 5; ++m)
        qv::test::writeBytes(folder + QStringLiteral("/acq-%1.zrv").arg(m), movie);
    QFile player(folder + QStringLiteral("/acq-3.zrv"));
    ASSERT_TRUE(player.open(QIODevice::ReadOnly));
    RecordingBrowser browser;
    browser.createMenuBar();
    browser.initAction();
    browser.setRoot(root);
    browser.openDirectory(root);
    ASSERT_TRUE(qv::test::listed(browser));

    qv::test::ScriptedDialogs script;
    script.answerBox(QMessageBox::Yes); // "Remove confirmation!"
    script.answerBox();
    select(browser, QStringLiteral("case-0412/"));
    browser.deleteAction()->trigger();
    ASSERT_TRUE(qv::test::listed(browser));
    ASSERT_EQ(script.boxes().size(), 2u);
    EXPECT_EQ(script.boxes()[1].title, QStringLiteral("Remove failed"));
    EXPECT_TRUE(
        script.boxes()[1].text.startsWith(QStringLiteral("Cannot remove an opened file %1/acq-3.zrv.").arg(folder)))
        << script.boxes()[1].text.toStdString();
    for (int m = 1; m <= 5; ++m)
        EXPECT_EQ(qv::test::fileBytes(folder + QStringLiteral("/acq-%1.zrv").arg(m)), movie) << m;
    EXPECT_EQ(browser.entries(), QStringList {"case-0412/"});
}

} // namespace editmenu

namespace browserquit {

// A window that turns every close down.
class RefusingWindow : public QWidget
{
public:
    int asked = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++asked;
        event->ignore();
    }
};

// Undoes the end a test's quit began: its quit() would end every later event loop of this
// process at once.
void undoTheEnd()
{
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    qv::ProgramEnd::resetForTests();
}

} // namespace browserquit

// One File > Quit ends the program whatever is open: a window that defers the window manager's
// close, as every player does (Qt's closeAllWindows() sends that kind of close and stopped at
// it), or one that turns its closes down. What the end would lose is asked first: the work under
// way once (kept: nothing ends and nothing is cancelled), then each window's unsaved edits.
TEST(BrowserQuit, OneQuitEndsTheProgramWhateverIsOpenOnceTheUserAgreed)
{
    using browserquit::RefusingWindow;
    qv::test::ensureGuiApplication();
    struct Case
    {
        const char* name;
        bool work;
        QMessageBox::StandardButton answer; // about the work
        bool keepEdits;                     // the window's answer about its unsaved edits
        bool ends;
    } cases[] = {
        {"nothing to lose", false, QMessageBox::NoButton, false, true},
        {"work under way, cancelled", true, QMessageBox::Yes, false, true},
        {"work under way, kept", true, QMessageBox::Cancel, false, false},
        {"unsaved edits kept", false, QMessageBox::NoButton, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::WBrowser browser;
        browser.createMenuBar();
        browser.initAction();
        browser.show();
        QWidget player;
        qv::deferWindowManagerClose(player);
        player.show();
        RefusingWindow busy;
        busy.show();
        qv::test::ScriptedDialogs dialogs;
        if (c.work)
            dialogs.answerBox(c.answer);
        int cancels = 0;
        std::unique_ptr<qv::RunningWork> work;
        if (c.work)
            work = std::make_unique<qv::RunningWork>(QStringLiteral("Export of a.zrv to /data/a.mp4"), &player,
                                                     [&] { ++cancels; });
        int asked = 0;
        qv::ProgramEnd::Question edits([&] {
            ++asked;
            return !c.keepEdits;
        });

        QEventLoop loop;
        browser.quitAction()->trigger();
        // Queued after the quit's own queued call: the loop has ended by then when the quit ended it.
        bool ended = false;
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                ended = qv::ProgramEnd::underWay();
                loop.exit(7);
            },
            Qt::QueuedConnection);
        QTimer::singleShot(30000, &loop, [&loop] { loop.exit(8); });
        EXPECT_NE(loop.exec(), 8);
        EXPECT_EQ(ended, c.ends);
        EXPECT_EQ(cancels, c.ends && c.work ? 1 : 0);
        EXPECT_EQ(asked, c.work && c.answer != QMessageBox::Yes ? 0 : 1);
        EXPECT_EQ(dialogs.boxes().size(), c.work ? 1u : 0u);
        EXPECT_EQ(busy.asked, 0);
        if (c.ends)
            browserquit::undoTheEnd();
    }
}

// ROI files: layout, reading back, damaged lines, stored statistics, event flags.
#include "extensionwidget.h"
#include "roiserializer.h"
#include "statsfixture.h"
#include "wregionstats.h"

#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>
#include <libstatcore/statsmgr.h>

#include <fulldisk.h>
#include <progressprobe.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTextStream>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace roifiletest {

using namespace regionstatsfixture;

// Ends the last line with a line feed too, so {"a", "b"} becomes "a\nb\n". A failed ASSERT leaves
// only this helper: the calling test goes on with the failure recorded.
void writeText(const QString& path, const QStringList& lines)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray text = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    ASSERT_EQ(f.write(text), text.size());
}

// Answers a file dialog with `path`, ticking the extension box as asked.
qv::test::ScriptedDialogs::DialogStep choose(const QString& path, bool tick, const char* caption)
{
    // The step keeps its own copies of path and tick, since it runs later, when the dialog opens.
    // The caption check tells a Save dialog from an Open one.
    return [=](QDialog& d) {
        auto& f = static_cast<QFileDialog&>(d);
        EXPECT_EQ(f.windowTitle(), QString::fromLatin1(caption));
        // The box is missing when there is no statistics table to save, and then tick has no
        // effect.
        if (auto* ext = f.findChild<ExtensionWidget*>())
            ext->cbox->setChecked(tick);
        f.selectFile(path);
        return int(QDialog::Accepted);
    };
}

// Each test starts with a three-frame movie, a host that has two rectangles and an active plugin.
// ROI 1 has the statistics Mean and Max, ROI 2 has only the default Mean.
class RoiFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the plugin is made, as Qt widgets need an application object.
        qv::test::ensureGuiApplication();
        host.worldCenters = movie.world();
        host.rasterFibers = movie.raster;
        host.nbFrames = 3;
        // The second dot in the name matters to the export test, which expects the proposed file
        // to be case.roi and not case.day.roi. The three times match the three frames.
        host.moviePath = movie.write(dir.filePath(QStringLiteral("case.day.zrv")), {0.0, 0.1, 0.2});
        plugin.reset(new qv::PlugRegionStats(&host));
        plugin->init();
        host.rois.add(rectRoi(0.1f, 0.1f, 0.45f, 0.5f));
        host.rois.add(rectRoi(0.5f, 0.2f, 0.95f, 0.7f));
        plugin->activate(true);
        // ROIs are numbered from 1 here, so this is the first rectangle.
        plugin->addStatToRoi(1, QStringLiteral("Max"));
    }

    qv::test::TempDir dir;
    qv::test::WritableFolders folders;
    ProbeMovie movie {3};
    StatsHost host;
    // Declared after host, so it is destroyed first: the plugin was given a pointer to host and
    // must not outlive it.
    std::unique_ptr<qv::PlugRegionStats> plugin;
};

TEST_F(RoiFile, SavedWithStatisticsAndReadBack)
{
    qv::test::ScriptedDialogs dialogs;
    // Has to come before the export: only with a collected table does the save dialog offer to add
    // the statistics.
    ASSERT_TRUE(plugin->collectStats());
    const QString path = dir.filePath(QStringLiteral("saved.roi"));
    dialogs.answerDialog([&](QDialog& d) {
        // The movie's folder and base name up to its first dot.
        EXPECT_TRUE(static_cast<QFileDialog&>(d).selectedFiles().value(0).endsWith(QStringLiteral("/case.roi")));
        auto* ext = d.findChild<ExtensionWidget*>();
        EXPECT_NE(ext, nullptr);
        if (ext) {
            EXPECT_TRUE(ext->cbox->isChecked());
        }
        // Hands over to the common step, which checks the title, ticks the box and selects the
        // real target in place of the proposed name.
        return choose(path, true, "Save")(d);
    });
    dialogs.answerBox();
    plugin->exportRoi();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Saving done"));
    EXPECT_EQ(host.notifiedFiles, std::vector<QString> {path});

    const QStringList lines = fileLines(path);
    // Header, two ROIs, a blank line, the table marker, the column names and three frames.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], QStringLiteral("# zrv roi file V1.0"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("rect 1 2 ")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" Mean Max")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" Mean")));
    EXPECT_TRUE(lines[3].isEmpty());
    EXPECT_EQ(lines[4], QStringLiteral("# zrv statistics table V1.0"));
    EXPECT_EQ(lines[5], QStringLiteral("Frame #,Time(seconds),Mean_of_ROI1,Max_of_ROI1,Mean_of_ROI2"));
    const qv::StatsTable* t = plugin->getStatsTable();
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(lines[5 + r], QStringList({t->text(r, 0), t->text(r, 1), t->text(r, 2), t->text(r, 3), t->text(r, 4)})
                                    .join(QLatin1Char(',')));
    qv::StatsMgr mgr;
    qv::RoiSerializer reader(&host.rois, &mgr);
    EXPECT_EQ(reader.findStatsBeginLine(path), 5);

    // Loaded into another viewer of the same movie, with its statistics.
    StatsHost other;
    // Only the movie is shared. The second host has its own, still empty ROI manager, so the ROIs
    // found below can only come from the file.
    other.worldCenters = host.worldCenters;
    other.rasterFibers = host.rasterFibers;
    other.nbFrames = 3;
    other.moviePath = host.moviePath;
    qv::PlugRegionStats second(&other);
    second.init();
    second.activate(true);
    dialogs.answerDialog(choose(path, true, "Open"));
    second.window()->importData();
    ASSERT_EQ(other.rois.getNbRois(), 2);
    EXPECT_EQ(second.getAttachedStatsNames(1), QStringList({"Mean", "Max"}));
    EXPECT_EQ(second.getAttachedStatsNames(2), QStringList({"Mean"}));
    // The import works in two stages: the ROIs and the names of their statistics are there on
    // return, while the table waits for the event loop. Checking for null first shows that the
    // next call is what brings it.
    EXPECT_EQ(second.getStatsTable(), nullptr);
    QCoreApplication::processEvents(); // the deferred statistics import
    ASSERT_NE(second.getStatsTable(), nullptr);
    // Row 2, column 3 is the Max of ROI 1 in the second frame.
    EXPECT_EQ(second.getStatsTable()->text(2, 3), t->text(2, 3));
    EXPECT_TRUE(second.window()->graphBut->isDefault());
}

TEST_F(RoiFile, WithoutTableOrUntickedOnlyRoisAreSaved)
{
    qv::test::ScriptedDialogs dialogs;
    const QString path = dir.filePath(QStringLiteral("plain.roi"));
    dialogs.answerDialog([&](QDialog& d) {
        // No statistics have been collected yet, so the dialog has no box to tick and the file
        // gets the header and the two ROI lines only.
        EXPECT_EQ(d.findChild<ExtensionWidget*>(), nullptr);
        return choose(path, false, "Save")(d);
    });
    dialogs.answerBox();
    plugin->exportRoi();
    EXPECT_EQ(fileLines(path).size(), 3);

    // Now there is a table, but the box is left unticked. Saving over the same path must again
    // give three lines.
    ASSERT_TRUE(plugin->collectStats());
    dialogs.answerDialog(choose(path, false, "Save"));
    dialogs.answerBox();
    plugin->exportRoi();
    EXPECT_EQ(fileLines(path).size(), 3);
    qv::StatsMgr mgr;
    EXPECT_EQ(qv::RoiSerializer(&host.rois, &mgr).findStatsBeginLine(path), -1);
}

TEST_F(RoiFile, CancelledStatisticsKeepTheEarlierFile)
{
    const QString path = dir.filePath(QStringLiteral("kept.roi"));
    writeText(path, {QStringLiteral("earlier")});
    ASSERT_TRUE(plugin->collectStats());
    // Made after collectStats, so that the collecting runs to its end and only the progress of the
    // export is cancelled, once its value reaches 2.
    CancellingDialogs dialogs;
    dialogs.at = 2;
    dialogs.answerDialog(choose(path, true, "Save"));
    dialogs.answerBox();
    plugin->exportRoi();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Saving cancelled"));
    EXPECT_EQ(fileLines(path), QStringList {QStringLiteral("earlier")});
    EXPECT_TRUE(host.notifiedFiles.empty());
    // The pattern and the Hidden flag also catch names such as kept.roi.XXXX, so a temporary file
    // left by the cancelled saving would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.roi*")}, QDir::Files | QDir::Hidden),
              QStringList {QStringLiteral("kept.roi")});
}

// A user at the screen: as the statistics are written into a ROI file, the progress window
// shows its label, and a click on its Cancel ends the saving with the earlier file kept.
TEST_F(RoiFile, TheStatisticsProgressWindowShowsItsLabelAndItsCancelEndsTheSaving)
{
    const int frames = 400;
    // Takes the place of the movie from SetUp. The fibre positions in host still hold, because the
    // lattice depends neither on the number of frames nor on the seed, which changes only the
    // noise.
    const ProbeMovie longer(frames, 5);
    host.nbFrames = unsigned(frames);
    // An empty list of seconds writes the movie without frame times.
    host.moviePath = longer.write(dir.filePath(QStringLiteral("long.zrv")), {});
    const QString path = dir.filePath(QStringLiteral("kept.roi"));
    writeText(path, {QStringLiteral("earlier")});
    qv::test::ScriptedDialogs service; // answers the chooser and the box; progress goes to the service
    ASSERT_TRUE(plugin->collectStats());
    service.answerDialog(choose(path, true, "Save"));
    service.answerBox();
    // Started only after the statistics are collected, so that it watches the progress window of
    // the export and not the one of the collecting.
    qv::test::ProgressProbe user;
    plugin->exportRoi();
    user.stop();
    ASSERT_EQ(service.boxes().size(), 1u);
    EXPECT_EQ(service.boxes()[0].title, QStringLiteral("Saving cancelled"));
    EXPECT_EQ(fileLines(path), QStringList {QStringLiteral("earlier")});
    ASSERT_TRUE(user.seen()) << user.describe();
    EXPECT_LE(user.msToSeen(), 1000) << user.describe();
    EXPECT_EQ(user.label(), QStringLiteral("Exporting statistics ...")) << user.describe();
    EXPECT_GE(user.labelInk(), 20) << user.describe();
    EXPECT_TRUE(user.cancelClicked()) << user.describe();
}

// Saving onto a full disk says why, naming the ROI file, in the box and in the log, whether the
// ROIs or only their statistics table find no room; the file from before is kept.
TEST_F(RoiFile, AFullDiskSaysWhyAndKeepsTheEarlierFile)
{
    const int frames = 400;
    const ProbeMovie longer(frames, 5);
    host.nbFrames = unsigned(frames);
    host.moviePath = longer.write(dir.filePath(QStringLiteral("long.zrv")), {});
    ASSERT_TRUE(plugin->collectStats());
    // With 0 bytes left the ROI lines already fail. With 8192 bytes they fit, and the 400 rows of
    // the table run out of room, so the error comes from a later step but must read the same.
    const struct
    {
        const char* name;
        qint64 room; // left on the disk
    } cases[] = {{"no room at all", 0}, {"room for the ROIs, not for the table", 8192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a folder of its own, since a separate small disk is mounted on it. Blanks
        // become underscores, as in no_room_at_all.
        const QString folder = dir.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        ASSERT_TRUE(QDir().mkpath(folder));
        qv::test::FullDisk disk(folder, "size=20m");
        // Mounting may not be possible on the machine at hand. The skip ends the whole test, not
        // just this case.
        if (!disk.mounted())
            GTEST_SKIP() << "no small tmpfs can be mounted here";
        const QString path = folder + QStringLiteral("/kept.roi");
        // Must be written before the disk is filled, or the earlier file itself would find no
        // room.
        writeText(path, {QStringLiteral("earlier")});
        ASSERT_TRUE(disk.leave(c.room));
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerDialog(choose(path, true, "Save"));
        dialogs.answerBox();
        // Made anew in each case, just before the export, so that exactly one entry is expected
        // below.
        qv::LogCapture capture;
        plugin->exportRoi();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Saving failed"));
        // The path stands in both places of %1, and the system's text for ENOSPC in %2. Giving
        // both to one arg call keeps a percent sign in the path from being taken for a marker.
        EXPECT_EQ(dialogs.boxes()[0].text,
                  QStringLiteral("An error occured when writing into file %1.\nCannot write %1: %2")
                      .arg(path, QString::fromLocal8Bit(std::strerror(ENOSPC))));
        const auto logged = capture.withCode(QStringLiteral("ROI_SAVE_FAILED"));
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_TRUE(logged[0].message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
            << logged[0].message.toStdString();
        EXPECT_EQ(fileLines(path), QStringList {QStringLiteral("earlier")});
        // The file that takes up the space and the earlier ROI file are all that may remain, so a
        // partly written temporary file would fail here.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  (QStringList {QStringLiteral("filler"), QStringLiteral("kept.roi")}));
        EXPECT_TRUE(host.notifiedFiles.empty());
    }
}

TEST_F(RoiFile, MarkerRules)
{
    qv::StatsMgr mgr;
    qv::RoiSerializer s(&host.rois, &mgr);
    const struct Case
    {
        QStringList lines;
        int expected;
    } cases[] = {
        {{"anything", "rect 1 2 0 0 1 1 -", "", "# zrv statistics table V2.0", "Frame #"}, 4},
        {{"# zrv roi file V1.0", "xx # zrv statistics table V1.0", "a", "b"}, 2},
        {{"# zrv roi file V1.0", "rect 1 2 0 0 1 1 -", "", "# zrv statistics table V1.0"}, -1},
        {{"# zrv roi file V1.0", "rect 1 2 0 0 1 1 -"}, -1},
    };
    const QString path = dir.filePath(QStringLiteral("m.roi"));
    for (const Case& c : cases) {
        writeText(path, c.lines);
        EXPECT_EQ(s.findStatsBeginLine(path), c.expected) << c.lines.join(QLatin1Char('|')).toStdString();
    }
    try {
        // A file that cannot be opened throws instead of returning -1, so a caller can tell it
        // from a file that has no table.
        s.findStatsBeginLine(dir.filePath(QStringLiteral("none.roi")));
        ADD_FAILURE() << "no exception";
    } catch (const qv::IOFileException& e) {
        EXPECT_EQ(e.getCode(), QStringLiteral("RS_FSBL_OPEN"));
        EXPECT_TRUE(e.getMessage().startsWith(QStringLiteral("Unable to open ")));
    }
}

TEST_F(RoiFile, ADamagedLineStopsTheReadingAndKeepsEarlierRois)
{
    qv::StatsMgr mgr;
    // A manager separate from the one in host, which already holds the two rectangles from SetUp.
    qv::RoiManager rois;
    qv::RoiSerializer s(&rois, &mgr);
    const QString path = dir.filePath(QStringLiteral("bad.roi"));
    // The two blanks in "Mean  Max" must not produce an empty name between them. The line "rect 3"
    // is damaged, and the valid "rect 4" after it must not be read, which leaves two ROIs.
    writeText(path, {"# zrv roi file V1.0", "rect 1 2 0.1 0.1 0.4 0.4 - Mean  Max", "circle 2 2 0.5 0.5 0.6 0.5 -",
                     "rect 3 2 0.1 zz", "rect 4 2 0 0 1 1 -"});
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox();
    s.unserializeRois(path);
    ASSERT_EQ(rois.getNbRois(), 2);
    EXPECT_EQ(rois._roiList.front()->getStatsNames(), QStringList({"Mean", "Max"}));
    EXPECT_TRUE(rois._roiList.front()->_hasDefStats);
    // Nothing follows the dash on the circle's line, so it has no statistics and no default is put
    // in.
    EXPECT_TRUE(rois._roiList.back()->getStatsNames().isEmpty());
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Error during import"));
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith(QStringLiteral("An error occurred when loading the roi.\n")));
}

// The import reads the file once, in order: line 0 is passed over, the ROIs run to the first
// line without one, a bad line or an unreadable file ends it with one box.
TEST_F(RoiFile, ImportReadsTheLinesInOrderUpToTheFirstWithoutARoi)
{
    // The coordinates are exact as binary fractions, so toLine can give back the very text that
    // was read. The circle has a colour where the other two have a dash, and no statistics.
    const QByteArray rect = "rect 1 2 0.5 0.25 1 2 - Mean Max";
    const QByteArray circle = "circle 2 2 0.5 0.5 0.75 0.5 #ff102030";
    const QByteArray poly = "poly 3 3 0 0 1 0 0.5 1 - Median";
    const struct Case
    {
        const char* what;
        QByteArray bytes; // null: no file
        QList<QByteArray> rois;
        const char* box; // start of the box's message, null for none
    } cases[] = {
        {"three ROIs and a table", "# zrv roi file V1.0\n" + rect + "\n" + circle + "\n" + poly +
                                       "\n\n# zrv statistics table V1.0\nFrame #,,Mean_of_ROI1\n",
         {rect, circle, poly}, nullptr},
        {"CRLF and blanks around fields", "# zrv roi file V1.0\r\n  " + rect + " \r\n" + circle + "\r\n",
         {rect, circle}, nullptr},
        {"no final line feed", "header not looked at\n" + rect + "\n" + poly, {rect, poly}, nullptr},
        {"blank line ends the list", "# zrv roi file V1.0\n" + rect + "\n   \n" + circle + "\n", {rect}, nullptr},
        {"ROI on line 0 not read", rect + "\n" + circle + "\n", {circle}, nullptr},
        {"header only", "# zrv roi file V1.0\n", {}, nullptr},
        {"empty file", "", {}, nullptr},
        {"bad third line", "# zrv roi file V1.0\n" + rect + "\n" + circle + "\nrect 3 2 0.1 zz\n" + poly + "\n",
         {rect, circle}, "An error occurred when loading the roi.\nUnreadable ROI line"},
        {"no file", QByteArray(), {}, "An error occurred when loading the roi.\nUnable to open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("import.roi"));
        // Takes away the file of the case before, otherwise the last case would find one and open
        // it.
        QFile::remove(path);
        // Null and empty differ here: the "empty file" case is not null, so a file of 0 bytes is
        // written for it.
        if (!c.bytes.isNull()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(c.bytes), c.bytes.size());
        }
        qv::StatsMgr mgr;
        qv::RoiManager rois;
        qv::test::ScriptedDialogs dialogs;
        // An answer is queued only where a box is expected, and the count below checks that the
        // other cases show none.
        if (c.box)
            dialogs.answerBox();
        qv::RoiSerializer(&rois, &mgr).unserializeRois(path);
        QList<QByteArray> read;
        // Each ROI is turned back into its line, which compares kind, number, coordinates, colour
        // and statistics in one go, and their order as well.
        for (const qv::RoiBase* roi : rois._roiList) {
            read << roi->toLine().toLatin1();
            EXPECT_TRUE(roi->_hasDefStats);
        }
        EXPECT_EQ(read, c.rois);
        ASSERT_EQ(dialogs.boxes().size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_TRUE(dialogs.boxes()[0].text.startsWith(QString::fromLatin1(c.box)))
                << dialogs.boxes()[0].text.toStdString();
        }
    }
}

// The rows of the stored table include the one with the column names, so a movie of 10 frames
// needs exactly 11. One row less or one more is refused with a message, and no table is loaded.
TEST_F(RoiFile, StoredStatisticsMustMatchTheFrameCount)
{
    host.nbFrames = 10;
    const struct Case
    {
        int rows;
        bool loaded;
    } cases[] = {{11, true}, {10, false}, {12, false}};
    for (const Case& c : cases) {
        QStringList lines = {"# zrv roi file V1.0", "rect 1 2 0.1 0.1 0.4 0.4 - Mean", "",
                             "# zrv statistics table V1.0", "Frame #,,Mean_of_ROI1"};
        for (int r = 1; r < c.rows; ++r)
            lines << QStringLiteral("%1,,%2").arg(r).arg(r * 10);
        // A short row reads as empty cells.
        lines[lines.size() - 1] = QStringLiteral("%1").arg(c.rows - 1);
        const QString path = dir.filePath(QStringLiteral("t%1.roi").arg(c.rows));
        writeText(path, lines);
        // The same host serves all cases, so the ROIs of the one before have to go.
        host.rois.clear();
        // Has to come before importStats, which takes no path of its own and reads the statistics
        // of the file imported here.
        plugin->importRois(path);
        qv::test::ScriptedDialogs dialogs;
        if (!c.loaded)
            dialogs.answerBox();
        EXPECT_EQ(plugin->importStats(), c.loaded) << c.rows;
        if (c.loaded) {
            ASSERT_NE(plugin->getStatsTable(), nullptr);
            EXPECT_EQ(plugin->getStatsTable()->numRows(), 11);
            EXPECT_EQ(plugin->getStatsTable()->text(10, 2), QString());
            EXPECT_EQ(plugin->getStatsTable()->text(9, 2), QStringLiteral("90"));
        } else {
            // The first case left a loaded table in the plugin. It must be gone by now, so that
            // old numbers are not shown with the newly imported ROIs.
            EXPECT_EQ(plugin->getStatsTable(), nullptr);
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("This movie's number of frames is incompatible with "
                                                              "the statistics stored.\nWe cannot load the "
                                                              "statistics."));
        }
    }
    // A file without a table says so.
    const QString plain = dir.filePath(QStringLiteral("plain.roi"));
    writeText(plain, {"# zrv roi file V1.0", "rect 1 2 0.1 0.1 0.4 0.4 - Mean"});
    plugin->importRois(plain);
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox();
    EXPECT_FALSE(plugin->importStats());
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("The file contains no statistics."));
}

// An event is stored as a frame number, the BEL character and a text. event_2 has no valid number
// and goes to frame 0, event_3 has no text and gives an empty one. event_4 replaces event_1 at
// frame 12, and its part after the second BEL is dropped. Reading stops at the first missing
// number, event_5, so event_6 is not reached.
TEST_F(RoiFile, EventFlags)
{
    const QChar bel(7);
    host.plugAttributes[QStringLiteral("event_1")] = QStringLiteral("12") + bel + QStringLiteral("first");
    host.plugAttributes[QStringLiteral("event_2")] = QStringLiteral("x") + bel + QStringLiteral("bad number");
    host.plugAttributes[QStringLiteral("event_3")] = QStringLiteral("5");
    host.plugAttributes[QStringLiteral("event_4")] =
        QStringLiteral("12") + bel + QStringLiteral("later") + bel + QStringLiteral("tail");
    host.plugAttributes[QStringLiteral("event_6")] = QStringLiteral("7") + bel + QStringLiteral("after a gap");
    const QMap<int, QString> events = plugin->getEvents();
    QMap<int, QString> expected;
    expected[0] = QStringLiteral("bad number");
    expected[5] = QString();
    expected[12] = QStringLiteral("later");
    EXPECT_EQ(events, expected);
}

TEST_F(RoiFile, DefaultStatisticsAreStored)
{
    EXPECT_EQ(plugin->getDefaultStats(), QStringList {QStringLiteral("Mean")});
    // updateDefaultStats works as a switch: a name already in the list is taken out, another one
    // is appended. Mean was the only entry, so an empty list is stored here.
    plugin->updateDefaultStats(QStringLiteral("Mean"));
    plugin->store();
    plugin->updateDefaultStats(QStringLiteral("Min"));
    plugin->updateDefaultStats(QStringLiteral("Max"));
    plugin->store();
    // A second plugin on the same host has to find what the first one stored. Min and Max without
    // Mean show that the later store replaced the earlier one.
    qv::PlugRegionStats again(&host);
    again.init();
    EXPECT_EQ(again.getDefaultStats(), QStringList({"Min", "Max"}));
    // Switching Min off and on again moves it to the end, so the order changes from Min, Max to
    // Max, Min.
    again.updateDefaultStats(QStringLiteral("Min"));
    again.updateDefaultStats(QStringLiteral("Min"));
    EXPECT_EQ(again.getDefaultStats(), QStringList({"Max", "Min"}));
}

} // namespace roifiletest

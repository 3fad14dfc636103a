/*
 * Drives the concatenation window through its own buttons and checks the movie written, the
 * message boxes shown and the files left in the folder. A click on the concatenate button returns
 * after the join has ended, so answers to dialogs, timers, probes and log captures have to be in
 * place before it. Each test gets a fresh temporary folder, dialog script and window from the
 * fixture, and writes small movies there as input. Failure and cancel tests also check that an
 * output from before is untouched and that no temporary file stays behind.
 */
#include <libmediaout/wfileconcatenation.h>

#include <libbasics/qvpalette.h>
#include <libcontrols/runningwork.h>
#include <libjournal/logcapture.h>
#include <libjournal/logger.h>
#include <libmoviestore/imagereader.h>

#include "filesizelimit.h"
#include "fulldisk.h"
#include "progressprobe.h"
#include "qstringprint.h"
#include "scripteddialogs.h"
#include "testenv.h"
#include "testmovie.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace wfileconcatenation_test {

// Frame i is filled with the byte i, so frames differ within a movie until the value wraps after
// 256. At 16 bits per pixel, a 4 by 3 frame takes 24 bytes.
QString writeMovie(const QString& path, int w, int h, int frames, QVImagePixelType type = QV_USHORT)
{
    qv::test::TestMovie m(w, h);
    qv::QvPalette pal;
    pal.initDefault();
    m.pixType(type).palette(pal);
    for (int i = 0; i < frames; ++i)
        m.rawFrame(QByteArray(w * h * (GetPixBits(type) / 8), char(i)));
    m.withoutFrameTimes();
    return m.write(path);
}

// Counts the progress window's updates.
class CountingDialogs : public qv::test::ScriptedDialogs
{
public:
    // The connection has no receiver object to end it, so this object must outlive the progress
    // bars it counts.
    void showProgress(QProgressDialog& dialog) override
    {
        ++progressWindows;
        for (QProgressBar* bar : dialog.findChildren<QProgressBar*>())
            QObject::connect(bar, &QProgressBar::valueChanged, [this](int) { ++updates; });
    }
    int progressWindows = 0;
    int updates = 0;
};

// Answers the message boxes Qt shows by itself (the file dialog's overwrite question) with
// Yes, keeping their texts; it polls while it lives, so a box never waits.
struct QtOwnBoxes
{
    QtOwnBoxes()
    {
        timer.setInterval(20);
        // The timer runs inside the event loop of the modal box, which is how the box gets its
        // click while the code that opened it is still blocked. The connection ends with the
        // timer, a member, so the captured pointer stays valid.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->button(QMessageBox::Yes)->click();
            }
        });
        timer.start();
    }
    QTimer timer;
    QStringList texts;
};

// What a join writes beside its output until it is complete (named where the folder has no
// unnamed files).
QStringList tmpFiles(const QString& dir)
{
    // Names with a leading dot are listed only with the Hidden flag; the Files flag keeps folders,
    // including "." and "..", out.
    return QDir(dir).entryList({QStringLiteral("tmp_concat_*"), QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
}

// A file that cannot be opened gives an empty array, which differs from every real 16-byte digest.
QByteArray md5Of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5) : QByteArray();
}

} // namespace wfileconcatenation_test

using namespace wfileconcatenation_test;

// Holds what a test shares with the window: the folder for its files, the scripted answers and the
// window itself.
class WFileConcatenation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs the application object before the first widget, which is why the window is
        // created here and not as a plain member.
        qv::test::ensureGuiApplication();
        window.reset(new qv::WFileConcatenation(nullptr, Qt::Window));
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // The save dialog answered with output.
    void answerSave(const QString& output)
    {
        // The answer runs later, when the dialog opens, so it captures the path by value. The cast
        // relies on the next dialog being the file dialog: answers must be queued in the order in
        // which the dialogs appear.
        dialogs.answerDialog([output](QDialog& d) {
            static_cast<QFileDialog&>(d).selectFile(output);
            return int(QDialog::Accepted);
        });
    }
    // The save dialog as a user fills it: a folder, a name typed, then its Save button, so
    // that Qt's own steps run (default suffix, overwrite question).
    void typeSave(const QString& folder, const QString& typed)
    {
        dialogs.answerDialog([folder, typed](QDialog& d) {
            auto& files = static_cast<QFileDialog&>(d);
            files.setDirectory(folder);
            // This is the object name of the name field in Qt's own file dialog. If it is not
            // found, the save is cancelled and the test fails on the absent output.
            auto* name = files.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name)
                return int(QDialog::Rejected);
            name->setText(typed);
            // Called through QDialog, where accept() is public; the virtual call still reaches the
            // file dialog's version, which adds the suffix and asks about overwriting.
            d.accept();
            // Stays at Rejected if accept() did not go through.
            return files.result();
        });
    }
    // item is the index of the choice in the combo box; a negative one cancels the question.
    void answerResize(int item)
    {
        dialogs.answerDialog([item](QDialog& d) {
            auto& q = static_cast<QInputDialog&>(d);
            if (item < 0)
                return int(QDialog::Rejected);
            q.setTextValue(q.comboBoxItems().value(item));
            return int(QDialog::Accepted);
        });
    }

    // Members are destroyed in reverse order: the window goes first, while the dialog script that
    // its progress bars report to and the folder still exist.
    qv::test::TempDir dir;
    CountingDialogs dialogs;
    std::unique_ptr<qv::WFileConcatenation> window;
};

// Checks the size estimate that guards a join: width times height times bytes per pixel times
// frames, plus 200000.
TEST_F(WFileConcatenation, EstimateLimit)
{
    using P = qv::MovieJoiner;
    struct Case
    {
        P::ResizingPolicy policy;
        // Frame count of each input. With averaging each file counts as one frame, so {3000, 542}
        // contributes 2 and not 3542.
        std::vector<int> frames;
        bool average;
        int pixBytes;
        // Smallest and largest sizes in the list. Padding and resizing to the biggest use the
        // maxima, resizing to the smallest the minima: 2 · 320 · 240 · 7 + 200000 = 1275200. A 1
        // by 1 movie is counted as 2 by 2, which gives 200080 for 10 frames.
        int minW, maxW, minH, maxH;
        std::int64_t bytes;
    };
    // 2 · 1571 · 193 · 3541 + 200000 lands exactly on the limit.
    const Case cases[] = {
        {P::Pad, {3000, 541}, false, 2, 1571, 1571, 193, 193, 2147483646},
        {P::Pad, {3000, 542}, false, 2, 1571, 1571, 193, 193, 2147483646LL + 2LL * 1571 * 193},
        {P::Pad, {3000, 542}, true, 2, 1571, 1571, 193, 193, 2LL * 1571 * 193 * 2 + 200000},
        {P::ResizeToSmallest, {3, 4}, false, 2, 320, 640, 240, 480, 2LL * 320 * 240 * 7 + 200000},
        {P::ResizeToBiggest, {3, 4}, false, 2, 320, 640, 240, 480, 2LL * 640 * 480 * 7 + 200000},
        {P::Pad, {3000, 4000}, true, 2, 320, 640, 240, 480, 2LL * 640 * 480 * 2 + 200000},
        {P::Pad, {10}, false, 4, 100, 100, 100, 100, 4LL * 100 * 100 * 10 + 200000},
        {P::Pad, {10}, false, 2, 1, 1, 1, 1, 2LL * 2 * 2 * 10 + 200000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::WFileConcatenation::estimatedBytes(c.policy, c.minW, c.maxW, c.minH, c.maxH, c.frames, c.average,
                                                         c.pixBytes),
                  c.bytes);
    EXPECT_EQ(qv::WFileConcatenation::maxJoinBytes, 2147483646); // passes; one byte more is refused
}

TEST_F(WFileConcatenation, EqualSizesJoinOverAnExistingOutput)
{
    window->addFiles({writeMovie(path("a.zrv"), 4, 3, 2), writeMovie(path("b.zrv"), 4, 3, 3)});
    // The form starts with this button disabled; adding readable files enables it.
    EXPECT_TRUE(window->concatenateButton->isEnabled());
    const QString out = path("out.zrv");
    QFile old(out);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Not a movie, so reading five frames from the same path below proves that the file was
    // replaced.
    old.write("old");
    old.close();
    window->show();
    answerSave(out);
    window->concatenateButton->click();
    // A successful join closes the window; after a cancel or a failure it stays open.
    EXPECT_FALSE(window->isVisible());
    // No overwrite question appears because answerSave() returns Accepted without running the file
    // dialog's accept step.
    EXPECT_EQ(dialogs.boxes().size(), 0u);
    ASSERT_EQ(dialogs.shown().size(), 1u); // the save dialog only: no resize question
    qv::ImageReader r(out);
    EXPECT_EQ(r.nbFrames(), 5u);
    float speed = 0;
    ASSERT_TRUE(r.attribute(QStringLiteral("replay_speed"), speed));
    // The form's default of 5 images per second is stored in the movie with a negative sign.
    EXPECT_EQ(speed, -5.0f);
    EXPECT_TRUE(tmpFiles(dir.path()).isEmpty());
}

// A name typed without a suffix is saved as a movie (".zrv"), one with a suffix as typed, as
// Qt's default suffix does; Qt's overwrite question names the file replaced. A movie saved
// outside the folder the user looks at is reported with its path.
TEST_F(WFileConcatenation, TheOutputGetsTheMovieSuffixAndIsReportedWhenSavedElsewhere)
{
    const QString movies = path("case-0412");
    const QString other = path("exports");
    QDir().mkpath(movies);
    QDir().mkpath(other);
    const QString a = writeMovie(movies + "/a.zrv", 24, 16, 2);
    const QString b = writeMovie(movies + "/b.zrv", 24, 16, 3);
    writeMovie(movies + "/joined.zrv", 24, 16, 1); // an earlier result
    struct Case
    {
        const char* shown; // the folder the user looks at; null: the window's own folder
        QString folder;
        const char* typed;
        const char* written;
        const char* question; // Qt's overwrite question, if any
        bool reported;
    };
    // The rows share one folder, and the third replaces the one-frame joined.zrv, so its five
    // frames show the replacement. The last row saves beside the inputs and is still reported: the
    // folder shown decides, not the folder of the movies.
    const Case cases[] = {
        {nullptr, movies, "joined_mosaics", "joined_mosaics.zrv", nullptr, false},
        {nullptr, movies, "take.v2", "take.v2", nullptr, false},
        {nullptr, movies, "joined", "joined.zrv", "joined.zrv already exists.\nDo you want to replace it?", false},
        {nullptr, other, "elsewhere", "elsewhere.zrv", nullptr, true},
        {"exports", other, "there", "there.zrv", nullptr, false},
        {"exports", movies, "here", "here.zrv", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A finished join hides its window, so each row starts with a new one and an empty list.
        window.reset(new qv::WFileConcatenation(nullptr, Qt::Window));
        if (c.shown) {
            const QString shown = path(QLatin1String(c.shown));
            window->setShownFolder([shown] { return shown; });
        }
        window->addFiles({a, b});
        window->show();
        // The dialog script serves all the rows and keeps its boxes, so only the growth since this
        // point belongs to the row.
        const std::size_t boxesBefore = dialogs.boxes().size();
        typeSave(c.folder, QLatin1String(c.typed));
        if (c.reported)
            dialogs.answerBox();
        // Must exist before the click, since Qt's overwrite question blocks inside it until a box
        // is answered.
        QtOwnBoxes qtBoxes;
        window->concatenateButton->click();

        const QString written = c.folder + QLatin1Char('/') + QLatin1String(c.written);
        ASSERT_TRUE(QFileInfo(written).isFile()) << written.toStdString();
        EXPECT_EQ(qv::ImageReader(written).nbFrames(), 5u);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(qtBoxes.texts, c.question ? QStringList {QLatin1String(c.question)} : QStringList());
        const auto boxes = dialogs.boxes();
        ASSERT_EQ(boxes.size(), boxesBefore + (c.reported ? 1 : 0));
        if (c.reported) {
            EXPECT_EQ(boxes.back().title, QStringLiteral("Concatenation done"));
            EXPECT_EQ(boxes.back().text,
                      QStringLiteral("The concatenated movie was saved outside the folder shown, as %1.").arg(written));
        }
    }
    // The name as typed, without its suffix, must not have been created as well.
    EXPECT_FALSE(QFileInfo::exists(movies + "/joined_mosaics"));
    EXPECT_FALSE(QFileInfo::exists(movies + "/joined"));
}

// Movies of different sizes bring up the resize question before the save dialog; cancelling it
// ends the attempt and keeps the list, so the second click needs no new files.
TEST_F(WFileConcatenation, ResizeQuestion)
{
    window->addFiles({writeMovie(path("a.zrv"), 640, 480, 1), writeMovie(path("b.zrv"), 320, 240, 1)});
    answerResize(-1); // cancelled: nothing more is shown
    window->concatenateButton->click();
    EXPECT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].title, QStringLiteral("Resizing options"));

    // The third choice shrinks to the smaller movie: the output has the 320 by 240 of b.zrv.
    answerResize(2);
    answerSave(path("small.zrv"));
    window->concatenateButton->click();
    int w = 0, h = 0;
    qv::ImageReader r(path("small.zrv"));
    ASSERT_TRUE(r.width(w) && r.height(h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

TEST_F(WFileConcatenation, MovesBlocksOfRows)
{
    // Keeps the rows in the order in which they are added.
    window->setSorting(qv::FileListModel::UserDefined);
    window->addFiles({writeMovie(path("r0.zrv"), 2, 2, 1), writeMovie(path("r1.zrv"), 2, 2, 1),
                      writeMovie(path("r2.zrv"), 2, 2, 1), writeMovie(path("r3.zrv"), 2, 2, 1)});
    qv::FileListModel* model = window->fileListModel();
    // Replaces the selection by the given rows. Called again only to pick other rows, as the
    // selection moves along with a shifted block.
    auto select = [&](std::initializer_list<int> rows) {
        window->fileListView->selectionModel()->clearSelection();
        for (int r : rows)
            window->fileListView->selectionModel()->select(model->index(r, 0), QItemSelectionModel::Select);
    };
    // Alphabetical order leaves r0 to r3 as they are, so the change of order below comes from the
    // button alone, which also has to switch the sorting to user defined.
    window->alphaSortingRadioButton->setChecked(true);
    select({2, 3});
    // Rows 2 and 3 move up by one as a block, and r1, which was above them, drops below.
    window->upButton->click();
    EXPECT_EQ(model->stringList(), (QStringList {"r0.zrv", "r2.zrv", "r3.zrv", "r1.zrv"}));
    EXPECT_TRUE(window->userSortingRadioButton->isChecked());
    window->upButton->click(); // the block reaches the top
    window->upButton->click(); // and stays there
    EXPECT_EQ(model->stringList(), (QStringList {"r2.zrv", "r3.zrv", "r0.zrv", "r1.zrv"}));
    select({2, 3});
    window->downButton->click(); // already at the bottom
    EXPECT_EQ(model->stringList(), (QStringList {"r2.zrv", "r3.zrv", "r0.zrv", "r1.zrv"}));
    // Row 0 now holds r2, which changes places with r3.
    select({0});
    window->downButton->click();
    EXPECT_EQ(model->stringList(), (QStringList {"r3.zrv", "r2.zrv", "r0.zrv", "r1.zrv"}));
}

// Each call that refuses files shows one box, however many files it refuses: one file is named,
// several share a general text in the plural.
TEST_F(WFileConcatenation, RefusedFilesBox)
{
    // One answer for each of the two calls below. None of the paths exist.
    dialogs.answerBox();
    dialogs.answerBox();
    window->addFiles({path("gone.zrv")});
    window->addFiles({path("x.txt"), path("y.txt")});
    const auto boxes = dialogs.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Invalid files"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("gone.zrv cannot be read and won't be added to concatenation list."));
    EXPECT_EQ(boxes[0].informative, QStringLiteral("Please check that the file has not been deleted outside the "
                                                   "application and that its permissions are correctly set."));
    EXPECT_EQ(boxes[1].text, QStringLiteral("Some files cannot be read and won't be added to concatenation list."));
    EXPECT_EQ(boxes[1].informative, QStringLiteral("Please check that files have not been deleted outside the "
                                                   "application and that their permissions are correctly set."));
}

TEST_F(WFileConcatenation, CancelThenRunAgain)
{
    window->addFiles({writeMovie(path("a.zrv"), 8, 8, 60)});
    window->show();
    answerSave(path("out.zrv"));
    // Fires as soon as the join lets the event loop run, while the click below is still in
    // progress. If no progress window is up by then, nothing is cancelled and the checks fail.
    QTimer::singleShot(0, window.get(), [this] {
        if (auto* progress = window->findChild<QProgressDialog*>())
            if (auto* button = progress->findChild<QPushButton*>())
                button->click();
    });
    window->concatenateButton->click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_FALSE(QFileInfo::exists(path("out.zrv")));
    EXPECT_TRUE(tmpFiles(dir.path()).isEmpty());
    // A progress window left over from the cancelled run would still be a child here and could be
    // mistaken for that of the next run.
    EXPECT_EQ(window->findChild<QProgressDialog*>(), nullptr);

    // The same window and list must work again after a cancel, with all 60 frames written.
    answerSave(path("out.zrv"));
    window->concatenateButton->click();
    EXPECT_EQ(qv::ImageReader(path("out.zrv")).nbFrames(), 60u);
    // One progress window for the cancelled run and one for the completed run.
    EXPECT_EQ(dialogs.progressWindows, 2);
}

TEST_F(WFileConcatenation, FailuresKeepTheOldOutput)
{
    // Both movies have the same size but different pixel types, so no resize question comes up and
    // the join is refused before the save dialog; that is why only a box answer is queued.
    window->addFiles({writeMovie(path("a.zrv"), 16, 16, 20), writeMovie(path("b.zrv"), 16, 16, 1, QV_SHORT)});
    dialogs.answerBox();
    window->concatenateButton->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Concatenation failed"));
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("File concatenation failed."));
    EXPECT_EQ(dialogs.boxes()[0].informative, QStringLiteral("Movies contents are incompatible."));

    // Drops the incompatible pair; a.zrv alone can be joined, so the next failure comes from the
    // output.
    window->clear();
    window->addFiles({path("a.zrv")});
    // The output is a folder: the rename fails.
    QDir().mkpath(path("folder.zrv/keep"));
    answerSave(path("folder.zrv"));
    dialogs.answerBox();
    window->concatenateButton->click();
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    // Renaming a file onto a folder fails with EISDIR, and the box must pass on that reason
    // together with the path.
    EXPECT_EQ(dialogs.boxes()[1].informative,
              QStringLiteral("Unable to overwrite output file.\nCannot write %1: %2")
                  .arg(path("folder.zrv"), QString::fromLocal8Bit(std::strerror(EISDIR))));
    EXPECT_TRUE(QFileInfo(path("folder.zrv/keep")).isDir());
    EXPECT_TRUE(tmpFiles(dir.path()).isEmpty());

    // The join fails: a full disk.
    QFile old(path("old.zrv"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous result");
    old.close();
    answerSave(path("old.zrv"));
    dialogs.answerBox();
    {
        // Twenty frames of 16 by 16 pixels at 2 bytes make 10240 bytes, far over this limit. The
        // block ends the limit before the checks below read and list files.
        qv::test::FileSizeLimit limit(2000);
        window->concatenateButton->click();
    }
    ASSERT_EQ(dialogs.boxes().size(), 3u);
    EXPECT_TRUE(dialogs.boxes()[2].informative.startsWith(QStringLiteral("Error while opening file")));
    QFile kept(path("old.zrv"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The join writes to a temporary beside the output, so a failure part way leaves the earlier
    // file as it was.
    EXPECT_EQ(kept.readAll(), QByteArray("previous result"));
    EXPECT_TRUE(tmpFiles(dir.path()).isEmpty());
}

// A user at the screen: as a join starts, its progress window shows its label, and a click on
// its Cancel ends the join with no output and no temporary left.
TEST_F(WFileConcatenation, TheProgressWindowShowsItsLabelAndItsCancelEndsTheJoin)
{
    window->addFiles({writeMovie(path("a.zrv"), 64, 48, 150), writeMovie(path("b.zrv"), 64, 48, 150)});
    window->show();
    qv::test::ScriptedDialogs service; // answers the save dialog; progress goes to the service itself
    const QString out = path("joined.zrv");
    service.answerDialog([out](QDialog& d) {
        static_cast<QFileDialog&>(d).selectFile(out);
        return int(QDialog::Accepted);
    });
    // Has to be in place before the click, because the progress window lives only while the click
    // is running.
    qv::test::ProgressProbe user;
    window->concatenateButton->click();
    user.stop();
    // Stops the test here if no progress window came up, since the values below describe that
    // window.
    ASSERT_TRUE(user.seen()) << user.describe();
    EXPECT_LE(user.msToSeen(), 1000) << user.describe();
    EXPECT_EQ(user.label(), QStringLiteral("Concatenation in progress")) << user.describe();
    EXPECT_GE(user.labelInk(), 20) << user.describe();
    EXPECT_TRUE(user.cancelClicked()) << user.describe();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_TRUE(tmpFiles(dir.path()).isEmpty());
    EXPECT_TRUE(service.boxes().empty());
}

// Bounds the cost of showing progress: 10000 frames with at most 200 updates means at least 50
// frames per update on average, while more than 10 updates prove that the bar moves.
TEST_F(WFileConcatenation, ProgressWindowUpdatesAtMost200Times)
{
    window->addFiles({writeMovie(path("long.zrv"), 2, 2, 10000, QV_UCHAR)});
    answerSave(path("out.zrv"));
    window->concatenateButton->click();
    EXPECT_EQ(qv::ImageReader(path("out.zrv")).nbFrames(), 10000u);
    EXPECT_GT(dialogs.updates, 10);
    EXPECT_LE(dialogs.updates, 200);
}

// A join onto a full disk names the file it could not write, the output, and the system's
// reason, not the input movie it was reading; the output from before is kept byte for byte.
TEST_F(WFileConcatenation, AJoinOntoAFullDiskNamesTheOutputAndWhy)
{
    const QString a = writeMovie(path("a.zrv"), 64, 48, 200);
    const QString b = writeMovie(path("b.zrv"), 64, 48, 200);
    window->addFiles({a, b});
    const QString folder = path("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    qv::test::FullDisk disk(folder, "size=20m");
    // Mounting may not be permitted where the tests run, so the test is skipped there and not
    // failed.
    if (!disk.mounted())
        GTEST_SKIP() << "no small tmpfs can be mounted here";
    const QString old = folder + QStringLiteral("/joined.zrv");
    qv::test::writeBytes(old, QByteArray(5000, 'j'));
    // Taken before the join, so that the comparison after the failure covers the whole content.
    const QByteArray before = md5Of(old);
    // 400 frames of 64 by 48 pixels at 2 bytes are 2457600 bytes, about five times the room left,
    // so the disk fills up in the middle of the join.
    ASSERT_TRUE(disk.leave(500000)); // the join needs about 2.5 MB
    answerSave(old);
    dialogs.answerBox();
    qv::LogCapture capture;
    window->concatenateButton->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Concatenation failed"));
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("File concatenation failed."));
    const QString informative = dialogs.boxes()[0].informative;
    EXPECT_TRUE(informative.startsWith(QStringLiteral("Error while opening file %1.\n").arg(old)))
        << informative.toStdString();
    EXPECT_TRUE(informative.endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << informative.toStdString();
    // Blaming an input would send the user to the wrong file, as both of them are readable.
    EXPECT_FALSE(informative.contains(a) || informative.contains(b)) << informative.toStdString();
    EXPECT_EQ(capture.withCode(QStringLiteral("CONCATENATION_FAILED")).size(), 1u);
    EXPECT_EQ(md5Of(old), before);
    // The listing includes hidden files, so a temporary left by the failed join would show up as
    // an extra entry.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList {QStringLiteral("filler"), QStringLiteral("joined.zrv")}));
}

// A join is listed, while it runs, as work of its window, and a cancel from outside (the end of
// the program) ends it as its Cancel does: the output from before stays as it was.
TEST_F(WFileConcatenation, AJoinIsTheWorkOfItsWindowAndEndsAsItsCancel)
{
    qv::Logger::logger("browser.wfileconcatenation")->setLevel(qv::LogLevel::getInfo()); // as the programs log
    window->addFiles({writeMovie(path("a.zrv"), 64, 48, 300), writeMovie(path("b.zrv"), 64, 48, 300)});
    window->show();
    const QString out = path("joined.zrv");
    qv::test::writeBytes(out, "the join from before");
    qv::test::ScriptedDialogs service; // answers the save dialog; progress goes to the service itself
    service.answerDialog([out](QDialog& d) {
        static_cast<QFileDialog&>(d).selectFile(out);
        return int(QDialog::Accepted);
    });
    QStringList listed;
    // Runs while the join is in progress. The list is read before the cancel, because the entry is
    // gone once the join has ended.
    qv::test::ProgressProbe user([&](QProgressDialog&) {
        listed = qv::RunningWork::runningIn(window.get());
        qv::RunningWork::cancelAll();
    });
    qv::LogCapture capture;
    window->concatenateButton->click();
    user.stop();
    ASSERT_TRUE(user.seen()) << user.describe();
    EXPECT_EQ(listed, QStringList {QStringLiteral("Join of 2 movies into ") + out});
    // The entry must be removed on a cancel too, or the window would seem busy for good.
    EXPECT_EQ(qv::RunningWork::running(), QStringList());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(qv::test::fileBytes(out), QByteArray("the join from before"));
    EXPECT_TRUE(tmpFiles(dir.path()).isEmpty());
    const auto lines = capture.withCode(QStringLiteral("CONCATENATION_CANCELLED"));
    // Exactly one line is logged, so the cancel from outside is not reported a second time by the
    // window.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message,
              QStringLiteral("Join into %1 cancelled: nothing was written, the file there is as it was").arg(out));
}

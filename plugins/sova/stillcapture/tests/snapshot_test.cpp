// The snapshot plug-in on a fake host whose viewer shows each frame in its own colour.
#include <pluginguisnapshot.h>
#include <plugsnapshot.h>

#include <libmediaout/qvqimageextractor.h>
#include <libtilemergeui/wmosaicingbetweenwizard.h>

#include <fibrepicture.h>
#include <filesizelimit.h>
#include <fulldisk.h>
#include <plugintestsupport.h>
#include <qstringprint.h>
#include <readonlyfolder.h>
#include <scripteddialogs.h>
#include <testenv.h>
#include <testmovie.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QTextStream>
#include <QToolButton>
#include <gtest/gtest.h>
#include <libjournal/logcapture.h>

#include <cerrno>
#include <cstring>

namespace snapshottest {

// The file is closed when f goes out of scope, so the content is on disk before the caller clicks.
// A failed ASSERT here returns from this helper only; the calling test goes on.
void touchFile(const QString& path, const char* content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The red channel encodes the frame, so a saved picture tells which frame was grabbed: frame 3
// gives 30, frame 12 gives 120. The value wraps at 256, so frame 26 gives 4; keep frames that are
// to be told apart below 26.
class ColourHost : public qv::test::FakeHost
{
public:
    QImage grabViewerImage(qv::GrabViewerType) override
    {
        // An override does not run the base version, so the call is recorded here by hand.
        calls.push_back("grabViewerImage");
        if (!picture.isNull())
            return picture;
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(qRgb(10 * currentFrame % 256, 100, 200));
        return image;
    }
    QImage picture; // shown instead of the coloured frames when set
};

using MountedSnapshot = qv::test::Mounted<qv::PlugSnapshot, qv::PluginGuiSnapshot, ColourHost>;

// A new fixture is built for each test. Members are destroyed in reverse order, so the mounted
// plug-in goes before the folder it saved into.
class Snapshot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application must exist before any widget is built. That is why m is a pointer filled
        // here and not a plain member, which would be constructed before SetUp runs.
        qv::test::ensureGuiApplication();
        m = std::make_unique<MountedSnapshot>();
    }
    // Clicks the button, answering the chooser with `answer` (empty: cancel) and the box after
    // it; returns the proposal.
    QString click(const QString& answer, QMessageBox::StandardButton box = QMessageBox::Ok)
    {
        // The answers are scripted before the click because button()->click() runs the whole save,
        // dialogs included, and returns only when it is over. By then the lambda has filled
        // proposal.
        qv::test::ScriptedDialogs dialogs;
        QString proposal;
        dialogs.answerDialog([&](QDialog& d) {
            auto& f = static_cast<QFileDialog&>(d);
            // The proposal must be read before selectFile() below replaces the selection; value(0)
            // gives an empty string if nothing is selected.
            proposal = f.selectedFiles().value(0);
            if (answer.isEmpty())
                return int(QDialog::Rejected);
            f.selectFile(answer);
            return int(QDialog::Accepted);
        });
        // A box is expected only after a file was chosen; a cancelled chooser ends the click
        // without one.
        if (!answer.isEmpty())
            dialogs.answerBox(box);
        m->gui->button()->click();
        boxes = dialogs.boxes();
        return proposal;
    }

    // Declared before dir, so it is set up first and outlives the temporary folder.
    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    std::unique_ptr<MountedSnapshot> m;
    // The boxes of the last click() only: they are replaced, not added up, so a test can expect
    // exactly one after each click. Tests that script their own dialogs must look at
    // dialogs.boxes() instead.
    std::vector<qv::test::ScriptedDialogs::Shown> boxes;
};

// The frame number counts from 1 and is padded to the width of the frame count: index 0 gives f1
// among 9 frames but f01 among 10, and index 6 among 120 gives f007. The .zrv ending is dropped
// whatever its case, while the rest of the name keeps its own.
TEST_F(Snapshot, ProposalsFromTheMovieNameAndFrame)
{
    const struct
    {
        const char* movie;
        int index;
        unsigned count;
        const char* proposal;
    } cases[] = {
        {"a.zrv", 0, 9, "a_f1.png"}, {"a.zrv", 9, 10, "a_f10.png"},         {"a.zrv", 0, 10, "a_f01.png"},
        {"A.ZRV", 0, 5, "A_f1.png"}, {"case.zrv", 6, 120, "case_f007.png"}, {"a\\b.zrv", 0, 5, ""},
    };
    for (const auto& c : cases) {
        m->host.moviePath = dir.filePath(QString::fromLatin1(c.movie));
        m->host.currentFrame = c.index;
        m->host.nbFrames = c.count;
        // An empty proposal in the table means that no file name is offered, as for the name with
        // a backslash; the chooser then reports the folder itself.
        const QString expected = *c.proposal ? dir.filePath(QString::fromLatin1(c.proposal)) : dir.path();
        EXPECT_EQ(click(QString()), expected) << c.movie;
    }
    // Six cancelled choosers have left the type at PNG.
    EXPECT_EQ(m->plugin->fileType(), QStringLiteral("PNG"));
}

// The picture has to be grabbed before the chooser opens, since the player may move on while it is
// shown. The chooser's lambda moves from frame 3 to frame 12 to prove it.
TEST_F(Snapshot, SavesTheFrameShownAtTheClickAndRemembersTheType)
{
    m->host.moviePath = dir.filePath(QStringLiteral("seq.zrv"));
    m->host.nbFrames = 20;
    m->host.currentFrame = 3;
    const QString out = dir.filePath(QStringLiteral("shot.jpg"));
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerDialog([&](QDialog& d) {
        m->host.currentFrame = 12; // the player moves on while the dialog is open
        auto& f = static_cast<QFileDialog&>(d);
        // The type comes from the name filter. The chosen name keeps its own ending, here .jpg,
        // whereas the next proposal is made with .jpeg.
        f.selectNameFilter(QStringLiteral("JPEG"));
        f.selectFile(out);
        return int(QDialog::Accepted);
    });
    dialogs.answerBox(QMessageBox::Ok);
    m->gui->button()->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Saving done"));
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("File shot.jpg saved."));
    EXPECT_EQ(m->host.notifiedFiles, std::vector<QString> {out});
    EXPECT_TRUE(m->host.called("stopPlaying"));
    QImage expected(40, 30, QImage::Format_RGB32);
    expected.fill(qRgb(30, 100, 200));
    qv::QvQImageExtractor::drawBrxLogo(expected);
    const QImage saved = QImage(out).convertToFormat(QImage::Format_RGB32);
    // This must stop the test on a mismatch: an unreadable file loads as a null image, and pixel()
    // below needs a position inside the picture. JPEG is lossy, hence the tolerance of 4 on the
    // red value; frame 12 would give 120.
    ASSERT_EQ(saved.size(), expected.size());
    EXPECT_NEAR(qRed(saved.pixel(30, 5)), 30, 4); // frame 3's colour, not frame 12's
    EXPECT_EQ(m->plugin->fileType(), QStringLiteral("JPEG"));

    // The next proposal follows the remembered type, also for a new plug-in object.
    EXPECT_EQ(click(QString()), dir.filePath(QStringLiteral("seq_f13.jpeg")));
    // The new plug-in is built before the old one is destroyed, so it can know the type only if
    // the earlier clicks already stored it; saving it in the destructor would come too late.
    m = std::make_unique<MountedSnapshot>();
    EXPECT_EQ(m->plugin->fileType(), QStringLiteral("JPEG"));
}

TEST_F(Snapshot, FailuresCancelsAndTheMovieItself)
{
    // A failed save says so and still remembers the type.
    m->host.moviePath = dir.filePath(QStringLiteral("seq.zrv"));
    m->host.nbFrames = 2;
    // The folder "missing" is never created, so the write fails with ENOENT. The box names the
    // file alone in its first line and the full path in its second.
    click(dir.filePath(QStringLiteral("missing/shot.png")));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Saving failed"));
    // The specified text, then the file that could not be written and the system's reason.
    EXPECT_EQ(boxes[0].text, QStringLiteral("Cannot create file shot.png: check permission.\nCannot write %1: %2")
                                 .arg(dir.filePath(QStringLiteral("missing/shot.png")),
                                      QString::fromLocal8Bit(std::strerror(ENOENT))));
    // The host hears of files that were really saved, so a failure must not notify it.
    EXPECT_TRUE(m->host.notifiedFiles.empty());

    // A movie not named ".zrv" is proposed as its own snapshot: refused, asked again.
    const QString movie = dir.filePath(QStringLiteral("movie.png"));
    {
        QFile f(movie);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a movie that happens to end in .png");
    }
    // The ending is not .zrv, so nothing is taken off the name and the proposal is the movie's own
    // path.
    m->host.moviePath = movie;
    // click() scripts a single chooser, but here there are two: the first accepts the movie
    // itself, the box refuses it, and the second is cancelled to end the loop.
    qv::test::ScriptedDialogs dialogs;
    QString proposal;
    dialogs.answerDialog([&](QDialog& d) {
        proposal = static_cast<QFileDialog&>(d).selectedFiles().value(0);
        static_cast<QFileDialog&>(d).selectFile(proposal);
        return int(QDialog::Accepted);
    });
    dialogs.answerBox(QMessageBox::Ok);
    dialogs.answerDialog([](QDialog&) { return int(QDialog::Rejected); });
    m->gui->button()->click();
    EXPECT_EQ(proposal, movie);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Bad file name"));
    // Reading the movie back shows that the refusal came before anything was written to it.
    QFile f(movie);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("a movie that happens to end in .png"));
    EXPECT_TRUE(m->host.notifiedFiles.empty());
}

// A cut write or a folder that takes no file: "Saving failed", the old picture byte for byte.
TEST_F(Snapshot, AFailedSaveKeepsTheOldPicture)
{
    m->host.moviePath = dir.filePath(QStringLiteral("seq.zrv"));
    m->host.nbFrames = 2;
    // The picture must encode to more than 1024 bytes in each of the three formats, or the size
    // limit below would not be reached and the save would succeed.
    m->host.picture = qv::test::fibrePicture();
    // A folder of its own lets the test make it read-only and count its files without touching the
    // rest of dir.
    const QString folder = dir.filePath(QStringLiteral("shots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray old = "an older snapshot";
    for (const char* failure : {"size limit", "read-only folder"}) {
        for (const char* type : {"BMP", "JPEG", "PNG"}) {
            SCOPED_TRACE(std::string(failure) + " " + type);
            const QString out = QDir(folder).filePath(QStringLiteral("shot.") + QString::fromLatin1(type).toLower());
            {
                QFile f(out);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
            }
            qv::test::ScriptedDialogs dialogs;
            dialogs.answerDialog([&](QDialog& d) {
                auto& f = static_cast<QFileDialog&>(d);
                f.selectNameFilter(QString::fromLatin1(type));
                f.selectFile(out);
                return int(QDialog::Accepted);
            });
            dialogs.answerBox(QMessageBox::Ok);
            if (QByteArray(failure) == "size limit") {
                // The limit is an object of this block: it holds during the click and is gone
                // before the checks below open files.
                const qv::test::FileSizeLimit limit(1024);
                m->gui->button()->click();
            } else {
                const qv::test::ReadOnlyFolder readOnly(folder);
                // If the folder still took files, the save would succeed and the case would prove
                // nothing about a refused one.
                ASSERT_TRUE(readOnly.isEffective());
                m->gui->button()->click();
            }
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Saving failed"));
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), old);
            // Hidden files are counted too, so a temporary left under a dot name would show up
            // beside the old picture.
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
            EXPECT_TRUE(m->host.notifiedFiles.empty());
            f.close();
            // Each round starts from an empty folder; otherwise the picture of the previous type
            // would be counted above as a second file.
            QFile::remove(out);
        }
    }
}

// A write that fails part way (a full disk) is reported and leaves the old file as it was.
TEST_F(Snapshot, AWriteThatFailsIsReportedAndTheOldFileKept)
{
    m->host.moviePath = dir.filePath(QStringLiteral("seq.zrv"));
    m->host.nbFrames = 2;
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    touchFile(shot, "the previous snapshot");
    {
        // The old file is written before the limit starts, and the block ends before the result is
        // read, so only the save itself runs under the 64 bytes.
        qv::test::FileSizeLimit limit(64);
        click(shot);
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Saving failed"));
    QFile f(shot);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("the previous snapshot"));
    EXPECT_TRUE(m->host.notifiedFiles.empty());
    // The movie is only a name in this test and has no file, so the old snapshot must be the sole
    // entry: neither a temporary nor a snapshots.csv may appear after a failed save.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("shot.png")});
}

// A 16-bit movie of `frames` frames of a fibre-like pattern, written at path.
QString writeMovie(const QString& path, int frames)
{
    const int w = 32, h = 24;
    qv::test::TestMovie m(w, h);
    m.pixType(QV_SHORT);
    for (int k = 0; k < frames; ++k) {
        // Pixels are stored row by row: x = 6, y = 1 is element 38. Every fifth row and column is
        // dark at 20, the rest is 900 + 10 * k, so frames differ: 900 in frame 0, 1050 in frame
        // 15, well within 16 bits.
        std::vector<std::int16_t> v(std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v[std::size_t(y) * w + x] = std::int16_t((x % 5 == 0 || y % 5 == 0) ? 20 : 900 + 10 * k);
        m.frame(v);
    }
    return m.write(path);
}

// A file that cannot be opened gives an empty list, the same as an empty file, so compare with the
// expected lines and don't take emptiness as proof that the file exists. Empty lines are dropped,
// so a final line break adds no entry.
QStringList linesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Each snapshot adds its line to the folder's list, which the mosaics wizard reads back.
TEST_F(Snapshot, EachSnapshotIsListedForTheMosaicsAroundSnapshots)
{
    const QString movie = writeMovie(dir.filePath(QStringLiteral("seq.zrv")), 16);
    const QString list = dir.filePath(QStringLiteral("snapshots.csv"));
    {
        // An earlier list whose last line has no line break.
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Without a break at the end, simply appending would join the first new line to this one;
        // the comparison below expects it to stay whole.
        f.write("gone.png,gone.zrv,1");
    }
    m->host.moviePath = movie;
    m->host.nbFrames = 16;
    const struct
    {
        int frame;
        const char* name;
    } shots[] = {{3, "first.png"}, {12, "second.png"}};
    for (const auto& shot : shots) {
        m->host.currentFrame = shot.frame;
        click(dir.filePath(QString::fromLatin1(shot.name)));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Saving done"));
    }
    const QString first = QFileInfo(dir.filePath(QStringLiteral("first.png"))).absoluteFilePath();
    const QString second = QFileInfo(dir.filePath(QStringLiteral("second.png"))).absoluteFilePath();
    const QString zrv = QFileInfo(movie).absoluteFilePath();
    // The index is written from 0, as the host gives it: frame 3 is listed as 3, although a
    // proposed file name would say 4.
    EXPECT_EQ(linesOf(list), (QStringList {QStringLiteral("gone.png,gone.zrv,1"),
                                           first + QLatin1Char(',') + zrv + QStringLiteral(",3"),
                                           second + QLatin1Char(',') + zrv + QStringLiteral(",12")}));

    qv::WMosaicingBetweenWizard wizard(nullptr);
    wizard.init(list);
    const std::vector<qv::FreezeInfo>& read = wizard.freezeInfoVector();
    // The list has three lines but the wizard keeps two: the files of the "gone" line don't exist.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].freezeFileName, first);
    EXPECT_EQ(read[0].zrvFileName, zrv);
    EXPECT_EQ(read[0].index, 3u);
    EXPECT_EQ(read[1].freezeFileName, second);
    EXPECT_EQ(read[1].index, 12u);
}

// A snapshot onto a full disk says why, naming the file, in the box and in the log; the
// picture there before is kept byte for byte.
TEST_F(Snapshot, AFullDiskSaysWhyAndKeepsTheOldPicture)
{
    m->host.moviePath = dir.filePath(QStringLiteral("seq.zrv"));
    m->host.nbFrames = 2;
    m->host.picture = qv::test::fibrePicture();
    const QString folder = dir.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(folder));
    qv::test::FullDisk disk(folder, "size=20m");
    // Mounting can be refused to the process running the tests, which says nothing about the
    // plug-in, so the test is skipped and not failed.
    if (!disk.mounted())
        GTEST_SKIP() << "no small tmpfs can be mounted here";
    const QString shot = folder + QStringLiteral("/s.png");
    // The old picture must be written before fill(), as there is no room for it afterwards.
    touchFile(shot, "the snapshot from before");
    ASSERT_TRUE(disk.fill());
    // Capturing starts after the set-up, so the single SNAPSHOT_FAILED record expected below comes
    // from the click.
    qv::LogCapture capture;
    click(shot);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Saving failed"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Cannot create file s.png: check permission.\nCannot write %1: %2")
                                 .arg(shot, QString::fromLocal8Bit(std::strerror(ENOSPC))));
    const auto logged = capture.withCode(QStringLiteral("SNAPSHOT_FAILED"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].message.contains(shot)) << logged[0].message.toStdString();
    QFile f(shot);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("the snapshot from before"));
    // "filler" is the file that takes up the disk; any other name here would be a temporary left
    // by the failed save.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList {QStringLiteral("filler"), QStringLiteral("s.png")}));
}

// A snapshot saved again under a name in use replaces its file, and its line in the list: the
// list names what the file holds, once; the other snapshots' lines stay as they were.
TEST_F(Snapshot, ASnapshotSavedAgainUnderItsNameIsListedOnceWithItsNewFrame)
{
    const QString movie = writeMovie(dir.filePath(QStringLiteral("seq.zrv")), 16);
    const QString list = dir.filePath(QStringLiteral("snapshots.csv"));
    m->host.moviePath = movie;
    m->host.nbFrames = 16;
    const struct
    {
        int frame;
        const char* name;
    } shots[] = {{3, "s.png"}, {5, "other.png"}, {12, "s.png"}};
    for (const auto& shot : shots) {
        m->host.currentFrame = shot.frame;
        click(dir.filePath(QString::fromLatin1(shot.name)));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Saving done"));
    }
    const QString s = QFileInfo(dir.filePath(QStringLiteral("s.png"))).absoluteFilePath();
    const QString other = QFileInfo(dir.filePath(QStringLiteral("other.png"))).absoluteFilePath();
    const QString zrv = QFileInfo(movie).absoluteFilePath();
    // The line for s.png and frame 3 is gone, and its replacement stands at the end, not in the
    // old place: other.png, saved second, is now first.
    EXPECT_EQ(linesOf(list), (QStringList {other + QLatin1Char(',') + zrv + QStringLiteral(",5"),
                                           s + QLatin1Char(',') + zrv + QStringLiteral(",12")}));

    qv::WMosaicingBetweenWizard wizard(nullptr);
    wizard.init(list);
    const std::vector<qv::FreezeInfo>& read = wizard.freezeInfoVector();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].freezeFileName, s);
    EXPECT_EQ(read[1].index, 12u);
}

// A list that cannot take the line is reported; the snapshot stays saved.
TEST_F(Snapshot, AListThatCannotBeWrittenIsReportedAndTheSnapshotKept)
{
    // Two ways for the list to fail after a good save: a folder stands where the file should be,
    // or the movie's path has a comma, which would split its line into too many fields.
    const struct
    {
        const char* folder;
        const char* movie;
        bool listIsAFolder;
        const char* reason;
    } cases[] = {
        {"taken", "seq.zrv", true, "directory"},
        {"comma", "a,b.zrv", false, "comma"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = dir.filePath(QString::fromLatin1(c.folder));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString list = folder + QStringLiteral("/snapshots.csv");
        if (c.listIsAFolder) {
            ASSERT_TRUE(QDir().mkpath(list));
        }
        m->host.moviePath = writeMovie(folder + QLatin1Char('/') + QString::fromLatin1(c.movie), 4);
        m->host.nbFrames = 4;
        m->host.currentFrame = 2;
        // The host is the same in both rounds, so the first round's file must be cleared before
        // the exact comparison below.
        m->host.notifiedFiles.clear();
        const QString shot = folder + QStringLiteral("/shot.png");
        click(shot);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Snapshot not listed"));
        EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("File shot.png saved, but it cannot be added to the "
                                                            "snapshot list ")))
            << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].text.contains(QString::fromLatin1(c.reason), Qt::CaseInsensitive))
            << boxes[0].text.toStdString();
        EXPECT_FALSE(QImage(shot).isNull());
        // The picture itself was saved, so the host is told of it even though the list failed.
        EXPECT_EQ(m->host.notifiedFiles, std::vector<QString> {shot});
        EXPECT_EQ(QFileInfo(list).isDir(), c.listIsAFolder);
        // The two files are the movie and the snapshot. A folder named snapshots.csv is not
        // counted by QDir::Files, and in the comma case no list may have been created.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2) << "a temporary was left";
    }
}

} // namespace snapshottest

/*
 * Runs the file operations against real files in a temporary folder and checks three things after
 * each: the bytes on disk, the boxes shown and the records logged. ScriptedDialogs answers the
 * boxes from a queue filled beforehand, and ProgressScript also records progress windows and can
 * cancel them, so no user is needed. Answers must be queued in the order in which the boxes come,
 * before the operation starts. Links, bind mounts, closed folders and a file size limit produce
 * the failures. Tests that could copy a tree without end if they failed bound the size of a
 * written file.
 */
#include <libdropzone/filemanip.h>
#include <libjournal/logcapture.h>

#include "filesizelimit.h"
#include "progressprobe.h"
#include "qstringprint.h"
#include "readonlyfolder.h"
#include "scripteddialogs.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>

#include <QElapsedTimer>

#include <functional>
#include <iostream>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qv::FileManip;
using qv::test::ScriptedDialogs;

// Bytes step by 31 modulo 256, starting at the seed: 7, 38, 69 and so on for seed 7. Equal lengths
// with different seeds differ at every position, so a test can tell the new content from the old
// one.
QByteArray pattern(int size, int seed = 7)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed) & 0xff);
    return bytes;
}

// The assertions end this helper, not the test that called it; a caller that cannot go on without
// the file has to ask HasFatalFailure(). An existing file is truncated first.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Hidden and system entries are included so that a leftover temporary, a dangling link or a FIFO
// shows up in the comparison. Names sort by case, with "L" before "a".
QStringList entriesOf(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// Below root: out/, data/f.zrv, data/g.zrv, data/a/f.zrv, data/a/b/deep.zrv and data/L, a link
// to data/a/b (so that data/L/.. is data/a).
void makeLinkTree(const QString& root)
{
    // Both data and data/a get an f.zrv, with different text. Whichever of the two turns up after
    // an operation tells how the path "data/L/.." was read.
    ASSERT_TRUE(QDir().mkpath(root + "/data/a/b"));
    ASSERT_TRUE(QDir().mkpath(root + "/out"));
    writeFile(root + "/data/a/f.zrv", "frames of a");
    writeFile(root + "/data/a/b/deep.zrv", "deep.zrv");
    writeFile(root + "/data/f.zrv", "frames of data");
    writeFile(root + "/data/g.zrv", "frames of g");
    ASSERT_EQ(
        ::symlink(QFile::encodeName(root + "/data/a/b").constData(), QFile::encodeName(root + "/data/L").constData()),
        0);
}

// Records the progress windows shown and their values; cancels one from a timer once its
// value reaches cancelAt.
class ProgressScript : public ScriptedDialogs
{
public:
    // Values the bar took, in order, over all progress windows of this object; maxima holds one
    // entry for each window shown.
    std::vector<int> values;
    std::vector<int> maxima;
    // Negative means that no window is cancelled. With 0, the first change of the value that is
    // not negative cancels it.
    int cancelAt = -1;

    void showProgress(QProgressDialog& dialog) override
    {
        // Read at the moment of showing, so the expected total must already be set by then. An
        // empty list afterwards proves that no progress window was opened.
        maxima.push_back(dialog.maximum());
        QProgressDialog* d = &dialog;
        // The bar is watched because the dialog has no signal for its value. With the dialog as
        // context the connection ends with it; this object must outlive the dialog, as the handler
        // writes to its members.
        QObject::connect(dialog.findChild<QProgressBar*>(), &QProgressBar::valueChanged, d, [this, d](int v) {
            values.push_back(v);
            // Cancelled from a timer and not at once, so that it arrives like a click, while the
            // operation processes events, and not in the middle of its call that sets the value.
            if (cancelAt >= 0 && v >= cancelAt)
                QTimer::singleShot(0, d, [d] { d->cancel(); });
        });
    }
};

// A folder mounted on another (a bind mount) in a mount namespace of the test's own thread, so
// nothing outside the test sees it; unmounted when it goes. Mounting needs the right to make a
// namespace (root, as in CI): mounted() tells whether it took.
class BindMount
{
public:
    BindMount(const QString& folder, const QString& onto) : _onto(QFile::encodeName(onto))
    {
        // Static, so the namespace is made once and shared by later mounts. Making the mounts
        // private is needed as well: a new namespace may still pass its mounts on to the one it
        // came from, and the bind mount would then be seen outside.
        static const bool ownNamespace =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        // Without a namespace of its own nothing is mounted at all, since the mount would
        // otherwise change the system's view.
        _mounted = ownNamespace &&
                   ::mount(QFile::encodeName(folder).constData(), _onto.constData(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount()
    {
        // Detached lazily, so an open file below the mount does not make this fail. A local
        // BindMount goes before the fixture's temporary folder does, so the cleanup finds a plain
        // folder here and not the mounted tree.
        if (_mounted)
            ::umount2(_onto.constData(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool mounted() const { return _mounted; }

private:
    QByteArray _onto;
    bool _mounted = false;
};

// Each test gets a new object and with it an empty temporary folder, so names such as "src" and
// "dest" can be used again from test to test.
class FileManipTest : public ::testing::Test
{
protected:
    // Boxes and progress windows are widgets, which need an application object before the first
    // one is made.
    void SetUp() override { qv::test::ensureGuiApplication(); }
    QString path(const QString& name) const { return _tmp.filePath(name); }
    void mkdir(const QString& name) const { ASSERT_TRUE(QDir().mkpath(path(name))); }

    qv::test::TempDir _tmp;
};

// --- size, remove, rename ---------------------------------------------------------------

TEST_F(FileManipTest, SizeCountsFilesAndEachRealFolderOnce)
{
    mkdir("empty");
    mkdir("tree/sub");
    writeFile(path("tree/ten"), pattern(10));
    writeFile(path("tree/sub/.hidden"), pattern(5));
    // A link back to the tree's top must not make the walk endless or count twice.
    ASSERT_EQ(::symlink("..", QFile::encodeName(path("tree/sub/loop")).constData()), 0);
    writeFile(path("sparse"), QByteArray());
    // Extending by truncate gives the file its length without writing data. 5,000,000,000 is more
    // than 32 bits can hold, so a size kept in a narrower type would show here.
    ASSERT_EQ(::truncate(QFile::encodeName(path("sparse")).constData(), 5LL * 1000 * 1000 * 1000), 0);

    struct Case
    {
        const char* name;
        qint64 expected;
    };
    // The tree counts 10 + 5 bytes, the hidden file included. Its link "loop" gives the same 15
    // when it is the path asked for, though it adds nothing when met inside the tree.
    const Case cases[] = {
        {"missing", 0}, {"empty", 0}, {"tree", 15}, {"tree/sub/loop", 15}, {"sparse", 5LL * 1000 * 1000 * 1000}};
    for (const Case& c : cases)
        EXPECT_EQ(FileManip::size(path(c.name)), c.expected) << c.name;
}

TEST_F(FileManipTest, SizeOfAnUnreadableFolderIsZero)
{
    mkdir("guard");
    mkdir("closed");
    writeFile(path("closed/f"), pattern(100));
    qv::test::ReadOnlyFolder guard(path("guard"));
    ::chmod(QFile::encodeName(path("closed")).constData(), 0);
    // With mode 0 the folder can be neither listed nor entered, so its 100 bytes do not count. The
    // mode is given back afterwards so that the folder can be entered again for the cleanup.
    EXPECT_EQ(FileManip::size(path("closed")), 0);
    ::chmod(QFile::encodeName(path("closed")).constData(), 0700);
}

TEST_F(FileManipTest, RemoveOfALinkToAFolderRemovesTheLinkOnly)
{
    ScriptedDialogs dialogs;
    mkdir("dir");
    writeFile(path("dir/f"), pattern(3));
    ASSERT_EQ(::symlink(QFile::encodeName(path("dir")).constData(), QFile::encodeName(path("link")).constData()), 0);
    EXPECT_TRUE(FileManip::remove(path("link"), nullptr));
    // Asks for the link itself; exists() would follow it and would also be false for a link that
    // merely lost its target.
    EXPECT_FALSE(QFileInfo(path("link")).isSymLink());
    EXPECT_EQ(qv::test::fileBytes(path("dir/f")), pattern(3));
    // A missing path is a plain false without a box, as the empty list of shown dialogs confirms
    // for both calls.
    EXPECT_FALSE(FileManip::remove(path("missing"), nullptr));
    EXPECT_TRUE(dialogs.shown().empty());
}

// A link to a folder written with a trailing slash (as a dropped folder URI keeps it) is still
// the link: no operation may reach the folder it leads to.
TEST_F(FileManipTest, ATrailingSlashNeverLeadsAnOperationThroughALink)
{
    struct Case
    {
        const char* what;
        const char* link;
        int answers;          // boxes answered, confirmation first
        const char* lastText; // end of the last box's text; null when no box
        bool linkStays;       // the link itself is still there afterwards
        std::function<void(const QString&)> op;
    };
    // The operations below capture these two by reference, so they have to outlive the table.
    const QString copies = path("copies");
    const QString moved = path("moved");
    const Case cases[] = {
        {"remove", "link", 0, nullptr, false, [](const QString& l) { EXPECT_TRUE(FileManip::remove(l, nullptr)); }},
        {"remove", "link/", 0, nullptr, false, [](const QString& l) { EXPECT_TRUE(FileManip::remove(l, nullptr)); }},
        {"remove", "link//", 0, nullptr, false, [](const QString& l) { EXPECT_TRUE(FileManip::remove(l, nullptr)); }},
        {"copy list", "link", 2, "Cannot copy a symbolic link.", true,
         [&](const QString& l) {
             // The list methods take a reference to a list that is not const, so it needs a name.
             QStringList list {l};
             FileManip::copyFileList(list, copies, nullptr, true);
         }},
        {"copy list", "link/", 2, "Cannot copy a symbolic link.", true,
         [&](const QString& l) {
             QStringList list {l};
             FileManip::copyFileList(list, copies, nullptr, true);
         }},
        {"copy folder", "link/", 1, "Cannot copy a symbolic link.", true,
         [&](const QString& l) { FileManip::copyDirIntoDir(l, copies, nullptr, nullptr); }},
        {"copy file", "link/", 1, "Cannot copy a symbolic link.", true,
         [&](const QString& l) { FileManip::copyFileIntoDir(l, copies, nullptr, nullptr); }},
        {"move", "link", 2, "Cannot move a symbolic link.", true,
         [&](const QString& l) {
             QStringList list {l};
             EXPECT_FALSE(FileManip::moveFileList(list, moved, nullptr, true, false));
         }},
        {"move", "link/", 2, "Cannot move a symbolic link.", true,
         [&](const QString& l) {
             QStringList list {l};
             EXPECT_FALSE(FileManip::moveFileList(list, moved, nullptr, true, false));
         }},
        {"rename", "link/", 0, nullptr, false,
         [&](const QString& l) { EXPECT_TRUE(FileManip::rename(l, path("renamed"), nullptr)); }},
        {"rename", "link/", 0, nullptr, false,
         [&](const QString& l) { EXPECT_TRUE(FileManip::rename(l, path("renamed/"), nullptr)); }},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.what) + " " + c.link;
        // The folder behind the link lives in a temporary folder of its own and is filled again
        // for each case, so damage done by one case cannot hide in the next.
        qv::test::TempDir root;
        QDir().mkpath(root.filePath("target/sub"));
        writeFile(root.filePath("target/f"), pattern(12));
        writeFile(root.filePath("target/sub/g"), pattern(5, 3));
        // What an earlier case left is cleared before the link is made: symlink fails on a name
        // that is taken, and the emptiness checks at the end count on new folders.
        QDir(copies).removeRecursively();
        QDir(moved).removeRecursively();
        QFile::remove(path("renamed"));
        mkdir("copies");
        mkdir("moved");
        QFile::remove(path("link"));
        ASSERT_EQ(::symlink(QFile::encodeName(root.filePath("target")).constData(),
                            QFile::encodeName(path("link")).constData()),
                  0);
        ScriptedDialogs dialogs;
        // The last box is the refusal and gets Ok, those before it are confirmations and get Yes.
        // Two answers give Yes, Ok; one gives Ok; none means that no box is expected.
        for (int i = 0; i < c.answers; ++i)
            dialogs.answerBox(i + 1 < c.answers ? QMessageBox::Yes : QMessageBox::Ok);
        c.op(path(c.link));

        // The names and the bytes are both compared, since an operation that went through the link
        // could empty the files as well as remove them.
        EXPECT_EQ(entriesOf(root.filePath("target")), (QStringList {"f", "sub"})) << label;
        EXPECT_EQ(qv::test::fileBytes(root.filePath("target/f")), pattern(12)) << label;
        EXPECT_EQ(qv::test::fileBytes(root.filePath("target/sub/g")), pattern(5, 3)) << label;
        EXPECT_EQ(QFileInfo(path("link")).isSymLink(), c.linkStays) << label;
        EXPECT_TRUE(entriesOf(copies).isEmpty()) << label;
        EXPECT_TRUE(entriesOf(moved).isEmpty()) << label;
        // The new name must hold the link, not a renamed target folder.
        if (std::string(c.what) == "rename") {
            EXPECT_TRUE(QFileInfo(path("renamed")).isSymLink()) << label;
        }
        const auto boxes = dialogs.boxes();
        if (c.lastText) {
            ASSERT_FALSE(boxes.empty()) << label;
            EXPECT_TRUE(boxes.back().text.endsWith(QString::fromLatin1(c.lastText)))
                << label << " " << boxes.back().text.toStdString();
        } else {
            EXPECT_TRUE(boxes.empty()) << label;
        }
    }
}

TEST_F(FileManipTest, RemoveOfAFolderWithAFifoShowsTheFolderBoxOnce)
{
    ScriptedDialogs dialogs;
    dialogs.answerBox();
    qv::LogCapture log;
    mkdir("d");
    writeFile(path("d/a"), pattern(4));
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(path("d/dangling")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("d/fifo")).constData(), 0600), 0);
    EXPECT_FALSE(FileManip::remove(path("d"), nullptr));
    // The file and the dangling link went, the FIFO stayed, and so the folder could not be
    // removed. Removal is therefore not undone when it fails halfway.
    EXPECT_EQ(entriesOf(path("d")), QStringList {"fifo"});
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, "Remove failed");
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith("Cannot remove directory "));
    ASSERT_EQ(log.withCode("FILEMANIP_REMOVEFAILED").size(), 1u);
    // The logged function is the full signature, so a change to the parameters of remove() changes
    // this text too.
    EXPECT_EQ(log.withCode("FILEMANIP_REMOVEFAILED")[0].function,
              "static bool qv::FileManip::remove(const QString&, QWidget*)");
}

TEST_F(FileManipTest, RemoveStopsAtTheOneFileThatCannotGo)
{
    mkdir("t/locked");
    writeFile(path("t/locked/keep"), pattern(9));
    // Removing a file needs write permission on the folder that holds it, so a read-only "locked"
    // protects "keep" although the file itself is writable.
    qv::test::ReadOnlyFolder guard(path("t/locked"));
    if (!guard.isEffective())
        GTEST_SKIP() << "this process ignores folder permissions";
    ScriptedDialogs dialogs;
    dialogs.answerBox();
    EXPECT_FALSE(FileManip::remove(path("t"), nullptr));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // The box names the file that stopped the removal. The folders above it cannot go either, but
    // they add no boxes of their own.
    EXPECT_EQ(dialogs.boxes()[0].text, "Cannot remove file " + path("t/locked/keep") + ".\nCheck permission.");
    EXPECT_EQ(qv::test::fileBytes(path("t/locked/keep")), pattern(9));
}

TEST_F(FileManipTest, RenameRefusesATakenNameAndKeepsBoth)
{
    mkdir("other");
    mkdir("folder");
    writeFile(path("a.txt"), "a");
    writeFile(path("b.txt"), "b");
    writeFile(path("other/b.txt"), "ob");
    struct Case
    {
        QString src, dest, text;
    };
    // A taken name in the same folder is shown bare, one in another folder with its whole path.
    // The first word follows the source: a folder renamed onto a file is reported as a directory.
    const Case cases[] = {
        {path("a.txt"), path("b.txt"), "File b.txt already exists."},
        {path("a.txt"), path("other/b.txt"), "File " + path("other/b.txt") + " already exists."},
        {path("folder"), path("b.txt"), "Directory b.txt already exists."},
    };
    for (const Case& c : cases) {
        ScriptedDialogs dialogs;
        dialogs.answerBox();
        EXPECT_FALSE(FileManip::rename(c.src, c.dest, nullptr));
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, "Rename failed");
        EXPECT_EQ(dialogs.boxes()[0].text, c.text);
    }
    EXPECT_EQ(qv::test::fileBytes(path("b.txt")), "b");
    ScriptedDialogs quiet;
    // Renaming an item to its own name counts as no success, yet must leave it there: the next
    // line renames the same file again.
    EXPECT_FALSE(FileManip::rename(path("a.txt"), path("a.txt"), nullptr));
    EXPECT_TRUE(FileManip::rename(path("a.txt"), path("c.txt"), nullptr));
    // The content proves that the source came through the three refusals and the rename to itself
    // unchanged.
    EXPECT_EQ(qv::test::fileBytes(path("c.txt")), "a");
}

// --- copying one file --------------------------------------------------------------------

TEST_F(FileManipTest, CopyRefusalsShowTheirBoxAndChangeNothing)
{
    mkdir("dir");
    mkdir("linked");
    writeFile(path("src"), pattern(1000));
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(path("dangling")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(_tmp.path()).constData(), QFile::encodeName(path("linked/up")).constData()),
              0);
    struct Case
    {
        const char* what;
        QString src, dest;
        QString title, textStart;
        bool logged;
    };
    // The last three destinations are the source under different spellings: the same text, through
    // a link that leads back to the folder, and with a doubled slash. A comparison of the texts
    // would catch the first alone; writing to the others would destroy the source. These warnings
    // are not logged, unlike the two failures.
    const Case cases[] = {
        {"dangling link", path("dangling"), path("x"), "Copy failed", "Object ", true},
        {"folder", path("dir"), path("x"), "Copy failed",
         "Cannot copy file " + path("dir") + ".\nThis file doesn't exist.", true},
        {"same path", path("src"), path("src"), "Paste warning", "Source ", false},
        {"through a linked folder", path("src"), path("linked/up/src"), "Paste warning", "Source ", false},
        {"double slash", path("src"), _tmp.path() + "//src", "Paste warning", "Source ", false},
    };
    for (const Case& c : cases) {
        ScriptedDialogs dialogs;
        dialogs.answerBox();
        qv::LogCapture log;
        EXPECT_FALSE(FileManip::copyFileToFile(c.src, c.dest, nullptr, nullptr, false, true)) << c.what;
        ASSERT_EQ(dialogs.boxes().size(), 1u) << c.what;
        EXPECT_EQ(dialogs.boxes()[0].title, c.title) << c.what;
        EXPECT_TRUE(dialogs.boxes()[0].text.startsWith(c.textStart)) << c.what << dialogs.boxes()[0].text.toStdString();
        EXPECT_EQ(log.contains("FILEMANIP_COPYFAILED"), c.logged) << c.what;
    }
    // The identity cases aimed at this very file, so its bytes are what was at stake.
    EXPECT_EQ(qv::test::fileBytes(path("src")), pattern(1000));
    EXPECT_FALSE(QFileInfo::exists(path("x")));
}

TEST_F(FileManipTest, OverwriteAnsweredCancelKeepsTheDestination)
{
    writeFile(path("src"), pattern(500));
    writeFile(path("dest"), "old");
    ScriptedDialogs dialogs;
    dialogs.answerBox(QMessageBox::Cancel);
    qv::LogCapture log;
    EXPECT_FALSE(FileManip::copyFileToFile(path("src"), path("dest"), nullptr, nullptr, false, true));
    EXPECT_EQ(dialogs.boxes()[0].title, "Copy warning!");
    EXPECT_EQ(qv::test::fileBytes(path("dest")), "old");
    // Declining the overwrite is a choice and not a failure, so nothing is logged, although the
    // result is false.
    EXPECT_TRUE(log.records().empty());
}

TEST_F(FileManipTest, OverwriteWithoutQuestionLeavesExactlyTheSourceAndTheOldMode)
{
    writeFile(path("src"), pattern(300));
    // The old content is much longer than the new one: 5000 bytes against 300. Writing over it
    // without cutting it would leave a tail, which the comparison would find.
    writeFile(path("dest"), pattern(5000, 3));
    ::chmod(QFile::encodeName(path("dest")).constData(), 0640);
    ScriptedDialogs dialogs;
    EXPECT_TRUE(FileManip::copyFileToFile(path("src"), path("dest"), nullptr, nullptr, false, false));
    EXPECT_EQ(qv::test::fileBytes(path("dest")), pattern(300));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path("dest")).constData(), &st), 0);
    // The replaced file passes its permissions on to the new one. 0640 is set by hand so that it
    // is not simply what a new file gets under a common umask.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No other name may be left in the folder, above all no temporary.
    EXPECT_EQ(entriesOf(_tmp.path()), (QStringList {"dest", "src"}));
}

TEST_F(FileManipTest, OwnProgressRunsInThousandsOfBytes)
{
    writeFile(path("src"), pattern(150000));
    ProgressScript dialogs;
    EXPECT_TRUE(FileManip::copyFileToFile(path("src"), path("dest"), nullptr, nullptr, true, true));
    // 150,000 bytes make a maximum of 150. The whole sequence of values is compared, so a change
    // in the size of the pieces, or in the rounding, shows up here as well.
    EXPECT_EQ(dialogs.maxima, std::vector<int> {150});
    EXPECT_EQ(dialogs.values, (std::vector<int> {1, 66, 131, 149, 150}));
    EXPECT_EQ(qv::test::fileBytes(path("dest")), pattern(150000));
}

TEST_F(FileManipTest, AFullDiskKeepsTheOldDestinationByteForByte)
{
    writeFile(path("src"), pattern(150000));
    writeFile(path("dest"), pattern(2000, 9));
    ScriptedDialogs dialogs;
    dialogs.answerBox();
    qv::LogCapture log;
    {
        // A write past 100,000 bytes fails, as it would on a full disk, so the copy of 150,000
        // bytes starts well and breaks partway. The inner scope lifts the limit before the results
        // are read.
        qv::test::FileSizeLimit limit(100000);
        EXPECT_FALSE(FileManip::copyFileToFile(path("src"), path("dest"), nullptr, nullptr, false, false));
    }
    // The old 2,000 bytes are intact because the new content never reached the destination's name;
    // the check on the folder shows that the partial file is gone too.
    EXPECT_EQ(qv::test::fileBytes(path("dest")), pattern(2000, 9));
    EXPECT_EQ(entriesOf(_tmp.path()), (QStringList {"dest", "src"}));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "Cannot write file " + path("dest") + ". Check disk space.\nFile too large");
    EXPECT_TRUE(log.contains("FILEMANIP_COPYFAILED"));
}

TEST_F(FileManipTest, CancelKeepsTheOldDestinationAndLeavesNoTemporary)
{
    writeFile(path("src"), pattern(300000));
    writeFile(path("dest"), "old");
    ProgressScript dialogs;
    // Cancels at the first value that counts. The 300,000 bytes take several pieces, which gives
    // the copy time to notice it.
    dialogs.cancelAt = 1;
    // A cancelled copy returns true, so the result does not tell whether the file arrived; the old
    // bytes in the destination do.
    EXPECT_TRUE(FileManip::copyFileToFile(path("src"), path("dest"), nullptr, nullptr, true, false));
    EXPECT_EQ(qv::test::fileBytes(path("dest")), "old");
    EXPECT_EQ(entriesOf(_tmp.path()), (QStringList {"dest", "src"}));
}

TEST_F(FileManipTest, MissingDestinationFolderIsReportedAndNothingWritten)
{
    writeFile(path("src"), pattern(10));
    ScriptedDialogs dialogs;
    dialogs.answerBox();
    // Here too the result is true although nothing was written: the box, with the system's reason,
    // is what reports the failure.
    EXPECT_TRUE(FileManip::copyFileToFile(path("src"), path("no/dest"), nullptr, nullptr, false, true));
    EXPECT_EQ(dialogs.boxes()[0].text,
              "Cannot open file " + path("no/dest") + " for writing. Check permission.\nNo such file or directory");
}

// --- copying folders and lists -----------------------------------------------------------

TEST_F(FileManipTest, FolderCopyRefusesItselfButNotASiblingSharingItsPrefix)
{
    mkdir("x/b/sub");
    writeFile(path("x/b/sub/f"), pattern(20));
    writeFile(path("x/b/.h"), pattern(4));
    {
        ScriptedDialogs dialogs;
        dialogs.answerBox();
        // The target is a folder inside the source. Copying would put "b" into x/b/sub and then
        // find it there again as part of the source.
        FileManip::copyDirIntoDir(path("x/b"), path("x/b/sub"), nullptr, nullptr);
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_TRUE(dialogs.boxes()[0].text.endsWith("Cannot copy an object into itself!"));
        EXPECT_FALSE(QFileInfo::exists(path("x/b/sub/b")));
    }
    ProgressScript dialogs;
    // "x/bc" begins with the text "x/b" but is a neighbour, so a test on the bare prefix would
    // refuse it wrongly. copyDirToDir fills the named folder with the contents, while
    // copyDirIntoDir makes a folder of the source's name inside it.
    FileManip::copyDirToDir(path("x/b"), path("x/bc"), nullptr, nullptr);
    EXPECT_EQ(qv::test::fileBytes(path("x/bc/sub/f")), pattern(20));
    EXPECT_EQ(qv::test::fileBytes(path("x/bc/.h")), pattern(4));
}

// The root, and every folder above the target under whatever form, holds the target: each
// copy and move refuses it before it makes, measures or asks anything. A failure of this test
// would copy the file system, so every write is bounded and every progress window is
// cancelled as soon as it counts.
TEST_F(FileManipTest, NoCopyOrMoveTakesAFolderThatHoldsTheTarget)
{
    mkdir("top/mid/target");
    writeFile(path("top/mid/keep"), pattern(30));
    const QString target = path("top/mid/target");
    ASSERT_EQ(::symlink(QFile::encodeName(path("top")).constData(), QFile::encodeName(path("alias")).constData()), 0);
    // At most 1 MiB for a written file. It limits the damage if a refusal is missing and the copy
    // of a large tree really starts.
    qv::test::FileSizeLimit bound(1 << 20);

    struct Op
    {
        const char* what;
        const char* title; // of the refusal
        const char* ending;
        std::function<void(const QString& source, const QString& target)> run;
    };
    const Op ops[] = {
        {"copy list", "Copy failed", "Cannot copy an object into itself!",
         [](const QString& source, const QString& into) {
             QStringList l {source};
             EXPECT_FALSE(FileManip::copyFileList(l, into, nullptr, true));
         }},
        {"move list", "Move failed", "Cannot move an object into itself!",
         [](const QString& source, const QString& into) {
             QStringList l {source};
             EXPECT_FALSE(FileManip::moveFileList(l, into, nullptr, true, false));
         }},
        {"copy folder into", "Copy failed", "Cannot copy an object into itself!",
         [](const QString& source, const QString& into) { FileManip::copyDirIntoDir(source, into, nullptr, nullptr); }},
        {"copy folder to", "Copy failed", "Cannot copy an object into itself!",
         [](const QString& source, const QString& into) { FileManip::copyDirToDir(source, into, nullptr, nullptr); }},
    };
    // Four spellings of the root, then folders above the target: by plain path, with a trailing
    // slash, by way of "..", and through a link. The last is the target itself, which also counts
    // as holding it.
    const QString sources[] = {
        "/", "/.", "//", "/tmp/..", path("top"), path("top/mid/"), path("top/mid/target/.."), path("alias/mid"), target,
    };
    for (const Op& op : ops) {
        for (const QString& source : sources) {
            const std::string label = std::string(op.what) + " " + source.toStdString();
            ProgressScript dialogs;
            // A second safeguard beside the size limit: should an operation get as far as a
            // progress window, its first change of value cancels it.
            dialogs.cancelAt = 0;
            dialogs.answerBox();
            qv::LogCapture log;
            op.run(source, target);
            EXPECT_EQ(dialogs.boxes().size(), 1u) << label;
            // Tested with an if and not asserted, so that a wrong count in one combination does
            // not stop the other operations and sources from being tried, and an empty list is not
            // indexed.
            if (!dialogs.boxes().empty()) {
                EXPECT_EQ(dialogs.boxes()[0].title, QString::fromLatin1(op.title)) << label;
                EXPECT_TRUE(dialogs.boxes()[0].text.startsWith("Source directory: \n")) << label;
                EXPECT_TRUE(dialogs.boxes()[0].text.endsWith(QString::fromLatin1(op.ending))) << label;
            }
            // The refusal comes before the measuring. Measuring "/" would walk the whole file
            // system, so a window here would mean a long wait even if the copy were then refused.
            EXPECT_TRUE(dialogs.maxima.empty()) << label << ": a progress window was opened";
            EXPECT_EQ(
                log.withCode(std::string(op.title) == "Move failed" ? "FILEMANIP_MOVEFAILED" : "FILEMANIP_COPYFAILED")
                    .size(),
                1u)
                << label;
            EXPECT_TRUE(entriesOf(target).isEmpty()) << label;
            // The folder above the target keeps its two entries, so neither a copy nor an item set
            // aside was left there.
            EXPECT_EQ(entriesOf(path("top/mid")), (QStringList {"keep", "target"})) << label;
        }
    }
    // Unasked, the list copy refuses the same way; the box names the folder as given and the target.
    ProgressScript dialogs;
    dialogs.cancelAt = 0;
    dialogs.answerBox();
    QStringList root {"/"};
    // With the warning off there is no confirmation to wait for, so the first and only box is the
    // refusal itself.
    FileManip::copyFileList(root, target, nullptr, false);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "Source directory: \n/ \ncontains target directory: \n" + target +
                                           "\n\nCannot copy an object into itself!");
}

// A bind mount of a folder above the target is that folder under another name: every copy and
// move refuses it before it makes, measures or asks anything. A failure would copy the tree
// into itself: writes are bounded and the first progress window is cancelled at once.
TEST_F(FileManipTest, ABindMountOfAFolderAboveTheTargetIsRefused)
{
    mkdir("data/patient-07/session-2");
    mkdir("mirror");
    writeFile(path("data/patient-07/probe.zrv"), pattern(24000));
    const QString target = path("data/patient-07/session-2");
    // From here on "mirror" and "data" are one folder with the same device and inode, though their
    // paths have no part in common below the temporary folder. No comparison of texts or resolving
    // of links can find that out.
    BindMount mount(path("data"), path("mirror"));
    // A spelling through a link is a case of the test above.
    if (!mount.mounted())
        GTEST_SKIP() << "no bind mount here (this process may not mount): a second name of the folder cannot be made";
    const QString source = path("mirror");
    // Set after the source file is written; that one has 24,000 bytes and would pass the limit
    // too.
    qv::test::FileSizeLimit bound(1 << 20);

    struct Op
    {
        const char* what;
        const char* title;
        const char* code;
        std::function<void(const QString& source, const QString& target)> run;
    };
    const Op ops[] = {
        {"copy list", "Copy failed", "FILEMANIP_COPYFAILED",
         [](const QString& from, const QString& into) {
             QStringList l {from};
             EXPECT_FALSE(FileManip::copyFileList(l, into, nullptr, true));
         }},
        {"move list", "Move failed", "FILEMANIP_MOVEFAILED",
         [](const QString& from, const QString& into) {
             QStringList l {from};
             EXPECT_FALSE(FileManip::moveFileList(l, into, nullptr, true, false));
         }},
        {"copy folder into", "Copy failed", "FILEMANIP_COPYFAILED",
         [](const QString& from, const QString& into) { FileManip::copyDirIntoDir(from, into, nullptr, nullptr); }},
        {"copy folder to", "Copy failed", "FILEMANIP_COPYFAILED",
         [](const QString& from, const QString& into) { FileManip::copyDirToDir(from, into, nullptr, nullptr); }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.what);
        ProgressScript dialogs;
        dialogs.cancelAt = 0;
        dialogs.answerBox();
        qv::LogCapture log;
        op.run(source, target);
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QString::fromLatin1(op.title));
        EXPECT_TRUE(dialogs.boxes()[0].text.startsWith("Source directory: \n"))
            << dialogs.boxes()[0].text.toStdString();
        // The ending leaves out the verb, so one text serves both the copies and the move.
        EXPECT_TRUE(dialogs.boxes()[0].text.endsWith("an object into itself!"))
            << dialogs.boxes()[0].text.toStdString();
        EXPECT_EQ(log.withCode(op.code).size(), 1u);
        EXPECT_TRUE(dialogs.maxima.empty()) << "a progress window was opened";
        EXPECT_TRUE(entriesOf(target).isEmpty());
        // The folder above the target is checked under its real name; what was written through the
        // mirror would appear here as well.
        EXPECT_EQ(entriesOf(path("data/patient-07")), (QStringList {"probe.zrv", "session-2"}));
        EXPECT_EQ(entriesOf(path("data")), QStringList {"patient-07"});
    }
}

// A folder mounted inside its own tree makes the tree endless: the copy takes the tree once and
// refuses the mounted folder with one box. (Without a mount nothing of the kind can be made.)
TEST_F(FileManipTest, ABindMountOfAFolderInsideItsOwnTreeIsCopiedOnce)
{
    mkdir("data/patient-07/loop");
    mkdir("out");
    writeFile(path("data/probe.zrv"), pattern(12000));
    writeFile(path("data/patient-07/probe.zrv"), pattern(9000, 3));
    // The tree now holds itself: data/patient-07/loop shows data again, with another loop inside.
    // There is no link to recognise, just a folder that is the same as one further up.
    BindMount mount(path("data"), path("data/patient-07/loop"));
    if (!mount.mounted()) {
        std::cout << "No bind mount here: only the copy of the plain tree is checked.\n";
        // The empty folder is taken away so that the lists expected below hold with and without
        // the mount.
        ASSERT_TRUE(QDir().rmdir(path("data/patient-07/loop")));
    }
    // A failure copies one level more for each folder name the path can still take.
    qv::test::FileSizeLimit bound(1 << 20);
    ScriptedDialogs dialogs;
    // Queued for the refusal of the mounted folder. The plain tree shows no box, and the copy runs
    // without a confirmation in both cases.
    if (mount.mounted())
        dialogs.answerBox();
    QStringList l {path("data")};
    // True although one folder in the tree was refused: a refusal inside a tree does not make the
    // list fail.
    EXPECT_TRUE(FileManip::copyFileList(l, path("out"), nullptr, false));
    EXPECT_EQ(qv::test::fileBytes(path("out/data/probe.zrv")), pattern(12000));
    EXPECT_EQ(qv::test::fileBytes(path("out/data/patient-07/probe.zrv")), pattern(9000, 3));
    // The refused folder leaves no empty "loop" behind in the copy.
    EXPECT_EQ(entriesOf(path("out/data/patient-07")), (QStringList {"probe.zrv"}));
    if (mount.mounted()) {
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_TRUE(dialogs.boxes()[0].text.endsWith("Cannot copy an object into itself!"))
            << dialogs.boxes()[0].text.toStdString();
    }
}

// ".." after a link is the folder above the link's target, as the file system reads it; cleaned
// as text it would name the folder that holds the link, another folder with other files.
TEST_F(FileManipTest, DotDotAfterALinkIsTheFolderAboveTheLinksTarget)
{
    struct Case
    {
        const char* what;
        std::function<void(const QString& root)> run;
        std::function<void(const QString& root)> check;
    };
    // Each case names an item or a target through "data/L/..", which has to mean data/a. Had the
    // path been shortened as text it would mean data, and the checks would find other files.
    const Case cases[] = {
        {"copy list of link/..",
         [](const QString& root) {
             QStringList l {root + "/data/L/.."};
             EXPECT_TRUE(FileManip::copyFileList(l, root + "/out", nullptr, false));
         },
         [](const QString& root) {
             // The folder arrives as "a", the name of the folder that was reached, and not as
             // "data", "L" or "..".
             EXPECT_EQ(entriesOf(root + "/out"), QStringList {"a"});
             EXPECT_EQ(qv::test::fileBytes(root + "/out/a/f.zrv"), "frames of a");
             EXPECT_EQ(entriesOf(root + "/out/a/b"), QStringList {"deep.zrv"});
         }},
        {"folder copy of link/..",
         [](const QString& root) { FileManip::copyDirIntoDir(root + "/data/L/..", root + "/out", nullptr, nullptr); },
         [](const QString& root) {
             EXPECT_EQ(entriesOf(root + "/out"), QStringList {"a"});
             EXPECT_EQ(qv::test::fileBytes(root + "/out/a/f.zrv"), "frames of a");
         }},
        {"move list of link/../f.zrv",
         [](const QString& root) {
             QStringList l {root + "/data/L/../f.zrv"};
             EXPECT_TRUE(FileManip::moveFileList(l, root + "/out", nullptr, false, false));
         },
         [](const QString& root) {
             // The moved file must be the one from data/a. The file of the same name in data has
             // to stay, and its text shows that it did.
             EXPECT_EQ(qv::test::fileBytes(root + "/out/f.zrv"), "frames of a");
             EXPECT_FALSE(QFileInfo::exists(root + "/data/a/f.zrv"));
             EXPECT_EQ(qv::test::fileBytes(root + "/data/f.zrv"), "frames of data");
         }},
        {"file copy of link/../f.zrv over data/f.zrv",
         [](const QString& root) {
             // Shortened as text, source and destination would be the same path and the copy would
             // be refused. They are two files, so the text of data/f.zrv must change.
             FileManip::copyFileToFile(root + "/data/L/../f.zrv", root + "/data/f.zrv", nullptr, nullptr, false, false);
         },
         [](const QString& root) {
             EXPECT_EQ(qv::test::fileBytes(root + "/data/f.zrv"), "frames of a");
             EXPECT_EQ(qv::test::fileBytes(root + "/data/a/f.zrv"), "frames of a");
         }},
        {"copy list into link/..",
         [](const QString& root) {
             QStringList l {root + "/data/g.zrv"};
             EXPECT_TRUE(FileManip::copyFileList(l, root + "/data/L/..", nullptr, false));
         },
         [](const QString& root) {
             // Read wrongly, this target would be the folder that already holds g.zrv, and the
             // copy would be refused as a copy onto itself.
             EXPECT_EQ(qv::test::fileBytes(root + "/data/a/g.zrv"), "frames of g");
             EXPECT_EQ(entriesOf(root + "/data"), (QStringList {"L", "a", "f.zrv", "g.zrv"}));
         }},
        {"removal of link/..",
         [](const QString& root) { EXPECT_TRUE(FileManip::remove(root + "/data/L/..", nullptr)); },
         [](const QString& root) {
             // The folder data/a is gone and the link L stays, now without a target. The worst
             // outcome of a wrong reading would be the loss of data with all it holds.
             EXPECT_EQ(entriesOf(root + "/data"), (QStringList {"L", "f.zrv", "g.zrv"}));
             EXPECT_EQ(qv::test::fileBytes(root + "/data/f.zrv"), "frames of data");
         }},
        {"size of link/..",
         [](const QString& root) {
             // 11 bytes of f.zrv and 8 of deep.zrv make 19. The two files directly in data must
             // not be added.
             EXPECT_EQ(FileManip::size(root + "/data/L/.."), QByteArray("frames of a").size() + 8);
         },
         [](const QString&) {}},
    };
    qv::test::FileSizeLimit bound(1 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv::test::TempDir tmp;
        // Resolved first, so that a link in the path of the temporary folder itself cannot
        // influence the cases.
        const QString root = QDir(tmp.path()).canonicalPath();
        makeLinkTree(root);
        // A failed assertion in makeLinkTree ends that helper alone; without this test the
        // operation would run on half a tree.
        if (HasFatalFailure())
            return;
        ScriptedDialogs dialogs;
        c.run(root);
        c.check(root);
        // Neither a question nor an error may appear. On failure the text of the first box is
        // printed, which usually tells the cause.
        EXPECT_TRUE(dialogs.shown().empty())
            << (dialogs.shown().empty() ? std::string() : dialogs.shown()[0].text.toStdString());
    }
}

// A folder given as "link/.." or "folder/." is named in the confirmation by the folder it is, and
// once confirmed it is moved or copied under that name: a move never ends without a word.
TEST_F(FileManipTest, AFolderGivenThroughDotDotIsNamedByItsOwnNameAndMovedOnceConfirmed)
{
    struct Case
    {
        const char* what;
        const char* item; // below the test's root
        bool moves;
    };
    const Case cases[] = {
        {"move of link/..", "/data/L/..", true},
        {"move of folder/.", "/data/a/.", true},
        {"copy of link/..", "/data/L/..", false},
    };
    qv::test::FileSizeLimit bound(1 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv::test::TempDir tmp;
        const QString root = QDir(tmp.path()).canonicalPath();
        makeLinkTree(root);
        if (HasFatalFailure())
            return;
        ScriptedDialogs dialogs;
        // One Yes, for the confirmation. A second box would be an error report, and the count
        // below rules it out.
        dialogs.answerBox(QMessageBox::Yes);
        qv::LogCapture log;
        QStringList items {root + QLatin1String(c.item)};
        const bool done = c.moves ? FileManip::moveFileList(items, root + "/out", nullptr, true, false)
                                  : FileManip::copyFileList(items, root + "/out", nullptr, true);
        EXPECT_TRUE(done);
        ASSERT_EQ(dialogs.shown().size(), 1u);
        // The text must say "a", the folder's own name, where the path ends in "..", "." or a
        // link's name. The user has to see what is really going to be moved.
        EXPECT_EQ(dialogs.shown()[0].text,
                  QString(c.moves ? "You are about to move a in " : "You are about to copy a in ") + root +
                      "/out, are you sure?");
        EXPECT_EQ(entriesOf(root + "/out"), QStringList {"a"});
        EXPECT_EQ(qv::test::fileBytes(root + "/out/a/f.zrv"), "frames of a");
        EXPECT_EQ(qv::test::fileBytes(root + "/out/a/b/deep.zrv"), "deep.zrv");
        // The source folder is gone after a move and still there after a copy.
        EXPECT_EQ(QFileInfo::exists(root + "/data/a"), !c.moves);
        EXPECT_EQ(qv::test::fileBytes(root + "/data/f.zrv"), "frames of data");
        EXPECT_TRUE(log.withCode("FILEMANIP_MOVEFAILED").empty());
    }
}

// A dropped folder that holds a link to the root: measuring it takes the folder's own files, at
// once, and the copy refuses the link without going through it.
TEST_F(FileManipTest, AFolderHoldingALinkToTheRootIsMeasuredWithoutFollowingIt)
{
    mkdir("drop");
    mkdir("elsewhere");
    mkdir("out");
    writeFile(path("drop/probe.zrv"), pattern(30000));
    writeFile(path("elsewhere/big.zrv"), QByteArray());
    // Sparse, so it takes no space. If the link "near" were followed, the size would come to
    // 3,000,030,000 instead of 30,000.
    ASSERT_EQ(::truncate(QFile::encodeName(path("elsewhere/big.zrv")).constData(), 3LL * 1000 * 1000 * 1000), 0);
    ASSERT_EQ(::symlink("/", QFile::encodeName(path("drop/root")).constData()), 0);
    ASSERT_EQ(::symlink("../elsewhere", QFile::encodeName(path("drop/near")).constData()), 0);
    ASSERT_EQ(::symlink("/", QFile::encodeName(path("rootlink")).constData()), 0);

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(FileManip::size(path("drop")), 30000);
    // A generous limit for one small file, yet short for a walk through everything below the root.
    EXPECT_LT(clock.elapsed(), 2000);

    qv::test::FileSizeLimit bound(1 << 20);
    {
        ProgressScript dialogs;
        dialogs.answerBox(QMessageBox::Yes); // the confirmation
        dialogs.answerBox();                 // each link refused
        dialogs.answerBox();
        QStringList l {path("drop")};
        EXPECT_TRUE(FileManip::copyFileList(l, path("out"), nullptr, true));
        // 30,000 bytes give a maximum of 30, so the total on the progress window leaves the linked
        // folders out as well.
        EXPECT_EQ(dialogs.maxima, (std::vector<int> {30}));
        // The links are left out of the copy, and the file beside them arrives all the same.
        EXPECT_EQ(entriesOf(path("out/drop")), QStringList {"probe.zrv"});
        EXPECT_EQ(qv::test::fileBytes(path("out/drop/probe.zrv")), pattern(30000));
        const auto boxes = dialogs.boxes();
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_TRUE(boxes[1].text.endsWith("Cannot copy a symbolic link."));
        EXPECT_TRUE(boxes[2].text.endsWith("Cannot copy a symbolic link."));
    }
    // A link to the root dropped as such is not measured either, and refused.
    ProgressScript dialogs;
    dialogs.answerBox(QMessageBox::Yes);
    dialogs.answerBox();
    QStringList l {path("rootlink")};
    EXPECT_TRUE(FileManip::copyFileList(l, path("out"), nullptr, true));
    // A window does open, but with the maximum 0: the link adds nothing to the total.
    EXPECT_EQ(dialogs.maxima, (std::vector<int> {0}));
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_TRUE(dialogs.boxes()[1].text.endsWith("Cannot copy a symbolic link."));
    // "drop" is from the first copy; the refused link has added no entry.
    EXPECT_EQ(entriesOf(path("out")), QStringList {"drop"});
}

// A folder that does not exist holds nothing: it is reported missing, not as holding the target.
TEST_F(FileManipTest, AMissingSourceFolderIsReportedMissing)
{
    mkdir("target");
    ScriptedDialogs dialogs;
    dialogs.answerBox();
    FileManip::copyDirToDir(path("gone"), path("target"), nullptr, nullptr);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // The title and the text of the other refusals speak of the target being inside the source; a
    // missing source must not be mistaken for that, even though it cannot be compared with the
    // target.
    EXPECT_EQ(dialogs.boxes()[0].text, "Cannot copy directory " + path("gone") + ".\nThis directory doesn't exist.");
}

TEST_F(FileManipTest, ListConfirmationNamesUpToNineteenEntries)
{
    mkdir("target");
    for (int i = 0; i < 20; ++i)
        writeFile(path(QString("f%1").arg(i, 2, 10, QChar('0'))), "x");
    // Gives the first n of the twenty files, with two digits in each name: f00, f01 and so on.
    auto listOf = [this](int n) {
        QStringList l;
        for (int i = 0; i < n; ++i)
            l << path(QString("f%1").arg(i, 2, 10, QChar('0')));
        return l;
    };
    const QString tail = "in " + path("target") + ", are you sure?";
    struct Case
    {
        int n;
        QString text;
    };
    // The longest text that lists names: f00 here, f01 to f17 from the loop, and f18 after "and",
    // which makes 19. With 20 entries the number takes their place.
    QString nineteen = "You are about to copy:\n\nf00,\n";
    for (int i = 1; i < 18; ++i)
        nineteen += QString("f%1,\n").arg(i, 2, 10, QChar('0'));
    nineteen += "and f18,\n\n";
    const Case cases[] = {
        {1, "You are about to copy f00 " + tail},
        {2, "You are about to copy:\n\nf00,\nand f01,\n\n" + tail},
        {3, "You are about to copy:\n\nf00,\nf01,\nand f02,\n\n" + tail},
        {19, nineteen + tail},
        {20, "You are about to copy 20 files " + tail},
    };
    for (const Case& c : cases) {
        ScriptedDialogs dialogs;
        // Answered with Cancel, so the same files and the same empty target serve all the cases.
        // The check after the loop confirms that nothing was copied.
        dialogs.answerBox(QMessageBox::Cancel);
        QStringList l = listOf(c.n);
        EXPECT_FALSE(FileManip::copyFileList(l, path("target"), nullptr, true));
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, "Copy confirmation !");
        EXPECT_EQ(dialogs.boxes()[0].text, c.text) << c.n;
    }
    EXPECT_TRUE(entriesOf(path("target")).isEmpty());
}

TEST_F(FileManipTest, CancelDuringAListKeepsWhatWasCopied)
{
    mkdir("target");
    writeFile(path("a"), pattern(10000));
    writeFile(path("b"), pattern(200000));
    writeFile(path("c"), pattern(10));
    ProgressScript dialogs;
    // File a accounts for 10 of the 210 thousand bytes, so the value 12 is first passed while b is
    // being copied. That leaves one finished file, one interrupted and one not begun.
    dialogs.cancelAt = 12; // after a, in b's first chunk
    QStringList l {path("a"), path("b"), path("c")};
    EXPECT_TRUE(FileManip::copyFileList(l, path("target"), nullptr, false));
    EXPECT_EQ(qv::test::fileBytes(path("target/a")), pattern(10000));
    // The interrupted b leaves nothing behind, and c is never started, while a stays because it
    // was complete.
    EXPECT_EQ(entriesOf(path("target")), QStringList {"a"});
    // The caller's list is the same after a cancelled copy, so it can be used again.
    EXPECT_EQ(l, (QStringList {path("a"), path("b"), path("c")}));
}

// A user at the screen: as a copy of one file or of a list starts, its progress window shows
// its label, and a click on its Cancel ends the copy with nothing of the file being copied left.
TEST_F(FileManipTest, TheProgressWindowShowsItsLabelAndItsCancelEndsTheCopy)
{
    mkdir("target");
    // 4 MiB in one file, and below 30 files of 300,000 bytes each: enough work for a window to
    // appear and be clicked before the copy is done.
    writeFile(path("long.zrv"), pattern(4 << 20));
    QStringList movies;
    for (int i = 0; i < 30; ++i) {
        movies << path(QStringLiteral("m%1.zrv").arg(i));
        writeFile(movies.back(), pattern(300000, i));
    }
    const struct
    {
        const char* what;
        std::function<bool()> copy;
    } cases[] = {
        {"one file",
         [&] {
             return FileManip::copyFileToFile(path("long.zrv"), path("target/long.zrv"), nullptr, nullptr, true, true);
         }},
        {"a list",
         [&] {
             // A new list for the call, since the method wants one that it could change.
             QStringList list = movies;
             return FileManip::copyFileList(list, path("target"), nullptr, false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialogs service; // answers any box; progress goes to the service itself
        // Made before the copy starts, because the copy returns only when it is over; the probe
        // has to do its work while the copy processes events.
        qv::test::ProgressProbe user;
        EXPECT_TRUE(c.copy());
        user.stop();
        ASSERT_TRUE(user.seen()) << user.describe();
        // The window must appear within a second, or a user would start to wonder whether anything
        // happens.
        EXPECT_LE(user.msToSeen(), 1000) << user.describe();
        EXPECT_TRUE(user.label().startsWith(QStringLiteral("Copying"))) << user.describe();
        EXPECT_GE(user.labelInk(), 20) << user.describe();
        EXPECT_TRUE(user.cancelClicked()) << user.describe();
        // For the list this also means that the click took effect during the first movie, as files
        // already finished are kept after a cancel.
        EXPECT_TRUE(entriesOf(path("target")).isEmpty());
        EXPECT_TRUE(service.boxes().empty());
    }
}

TEST_F(FileManipTest, ListPastedBackIntoItsFolderStops)
{
    writeFile(path("a"), "a");
    ScriptedDialogs dialogs;
    // Queued for the warning. Without a confirmation in between it is the first box, and the list
    // stops there with false.
    dialogs.answerBox();
    QStringList l {path("a")};
    EXPECT_FALSE(FileManip::copyFileList(l, _tmp.path(), nullptr, false));
    EXPECT_EQ(dialogs.boxes()[0].title, "Paste warning");
    EXPECT_EQ(qv::test::fileBytes(path("a")), "a");
}

// A movie deeper than the system takes paths (PATH_MAX) is there, but cannot be looked at by
// its path: the copy and the move say that the path is too long, not that it may be gone.
TEST_F(FileManipTest, AMovieWhosePathIsTooLongIsSaidToBeSo)
{
    mkdir("target");
    // 30 folders of 200 letters each: a path of some 6,100 characters.
    const QByteArray level(200, 'd');
    QString deep = _tmp.path();
    int fd = ::open(QFile::encodeName(deep).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Each folder is made and opened relative to the one above, so a call sees a name of 200
    // letters and not the whole path, which the system would refuse. The outer folder is closed
    // once the inner one is open, so few descriptors are held.
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(::mkdirat(fd, level.constData(), 0700), 0);
        const int inner = ::openat(fd, level.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(inner, 0);
        fd = inner;
        deep += QLatin1Char('/') + QString::fromLatin1(level);
    }
    const int movie = ::openat(fd, "m.zrv", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(movie, 0);
    ASSERT_EQ(::write(movie, "movie", 5), 5);
    ::close(movie);
    ::close(fd);
    // This local hides the fixture's path() for the rest of the test, which is why the calls below
    // are written this->path().
    const QString path = deep + QStringLiteral("/m.zrv");
    ASSERT_GT(path.size(), 6000);

    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        ScriptedDialogs dialogs;
        // Yes is for the confirmation and the second answer for the error box, which is the one
        // examined below.
        dialogs.answerBox(QMessageBox::Yes);
        dialogs.answerBox();
        qv::LogCapture log;
        QStringList list {path};
        if (move)
            EXPECT_FALSE(FileManip::moveFileList(list, this->path("target"), nullptr, true, false));
        else
            EXPECT_FALSE(FileManip::copyFileList(list, this->path("target"), nullptr, true));
        ASSERT_EQ(dialogs.boxes().size(), 2u);
        const ScriptedDialogs::Shown box = dialogs.boxes()[1];
        EXPECT_EQ(box.title, move ? "Move impossible" : "Copy impossible");
        EXPECT_TRUE(box.text.contains("is too long")) << box.text.toStdString();
        // "deleted outside" belongs to the message for an item that has gone. It would send the
        // user looking for a loss that did not happen.
        EXPECT_FALSE(box.text.contains("deleted outside")) << box.text.toStdString();
        EXPECT_TRUE(log.contains(move ? "FILEMANIP_MOVEFAILED" : "FILEMANIP_COPYFAILED"));
        EXPECT_TRUE(entriesOf(this->path("target")).isEmpty());
    }

    // The tree goes level by level: no call takes its whole path.
    fd = ::open(QFile::encodeName(_tmp.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Opens the folders from the top down and keeps them open. The loop below then goes from the
    // bottom up, closing a folder and removing it by its name in the one above; removing a folder
    // needs it to be empty.
    std::vector<int> chain {fd};
    for (int i = 0; i < 30; ++i)
        chain.push_back(::openat(chain.back(), level.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ::unlinkat(chain.back(), "m.zrv", 0);
    for (int i = 30; i > 0; --i) {
        ::close(chain[size_t(i)]);
        EXPECT_EQ(::unlinkat(chain[size_t(i) - 1], level.constData(), AT_REMOVEDIR), 0);
    }
    ::close(fd);
}

// --- moving ------------------------------------------------------------------------------

TEST_F(FileManipTest, MoveGivesTheNextFreeNumberedName)
{
    mkdir("src");
    mkdir("t");
    struct Case
    {
        QString item;
        QStringList taken;
        QString arrives;
    };
    // The number goes before the first dot, which keeps "tar.gz" together. A name that starts with
    // its dot has nothing before it and becomes "_2.profile". Counting begins at 2 and passes
    // names already taken, so report_2.txt leads to report_3.txt.
    const Case cases[] = {
        {"report.txt", {"report.txt", "report_2.txt"}, "report_3.txt"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive_2.tar.gz"},
        {".profile", {".profile"}, "_2.profile"},
        {"raw", {"raw"}, "raw_2"},
    };
    for (const Case& c : cases) {
        writeFile(path("src/" + c.item), c.item.toUtf8());
        for (const QString& t : c.taken)
            writeFile(path("t/" + t), "taken");
        ScriptedDialogs dialogs;
        QStringList l {path("src/" + c.item)};
        // No question is asked, and the last argument turns on the new names, so a taken name
        // leads to neither an overwrite nor a box.
        EXPECT_TRUE(FileManip::moveFileList(l, path("t"), nullptr, false, true)) << c.item.toStdString();
        EXPECT_EQ(qv::test::fileBytes(path("t/" + c.arrives)), c.item.toUtf8()) << c.item.toStdString();
        // The files that were there first must keep their content; a number chosen wrongly would
        // overwrite one of them.
        for (const QString& t : c.taken)
            EXPECT_EQ(qv::test::fileBytes(path("t/" + t)), "taken");
    }
}

TEST_F(FileManipTest, MoveIntoTheSamePlaceNeverRemovesTheItem)
{
    mkdir("a");
    writeFile(path("a/x"), "keep");
    ASSERT_EQ(::symlink(QFile::encodeName(path("a")).constData(), QFile::encodeName(path("alias")).constData()), 0);
    // The item's own folder, the same with a trailing slash, and a link to it. In each case source
    // and destination are one file, so clearing the destination first would destroy the item.
    for (const QString& target : {path("a"), path("a") + "/", path("alias")}) {
        ScriptedDialogs dialogs;
        dialogs.answerBox();
        QStringList l {path("a/x")};
        EXPECT_FALSE(FileManip::moveFileList(l, target, nullptr, false, false)) << target.toStdString();
        ASSERT_EQ(dialogs.boxes().size(), 1u) << target.toStdString();
        EXPECT_EQ(dialogs.boxes()[0].text, "Source and destination are identical. Items not moved.");
        EXPECT_EQ(qv::test::fileBytes(path("a/x")), "keep");
    }
}

TEST_F(FileManipTest, MoveStopsAtAFolderIntoItselfAndAtALink)
{
    mkdir("f/inner");
    mkdir("t");
    writeFile(path("first"), "1");
    ASSERT_EQ(::symlink("f", QFile::encodeName(path("ln")).constData()), 0);
    {
        ScriptedDialogs dialogs;
        dialogs.answerBox();
        // The target lies inside the folder to be moved, and the move is refused.
        QStringList l {path("f")};
        EXPECT_FALSE(FileManip::moveFileList(l, path("f/inner"), nullptr, false, false));
        EXPECT_TRUE(dialogs.boxes()[0].text.endsWith("Cannot move an object into itself!"));
    }
    ScriptedDialogs dialogs;
    dialogs.answerBox();
    // The order matters: "first" is moved before the link is reached, and it stays at the target
    // when the list stops there with false.
    QStringList l {path("first"), path("ln")};
    EXPECT_FALSE(FileManip::moveFileList(l, path("t"), nullptr, false, false));
    EXPECT_TRUE(dialogs.boxes()[0].text.endsWith("Cannot move a symbolic link."));
    EXPECT_EQ(qv::test::fileBytes(path("t/first")), "1");
    EXPECT_TRUE(QFileInfo(path("ln")).isSymLink());
}

TEST_F(FileManipTest, AFailedMoveOverAFolderLeavesTheDestinationIntact)
{
    mkdir("src/locked/item");
    writeFile(path("src/locked/item/new"), "new");
    mkdir("t/item");
    writeFile(path("t/item/old"), "old");
    // An item can leave a folder only if that folder may be written to, so neither a rename nor a
    // removal after copying can succeed here.
    qv::test::ReadOnlyFolder guard(path("src/locked"));
    if (!guard.isEffective())
        GTEST_SKIP() << "this process ignores folder permissions";
    ScriptedDialogs dialogs;
    dialogs.answerBox();
    QStringList l {path("src/locked/item")};
    // True although the item did not move; the box and its text carry the failure.
    EXPECT_TRUE(FileManip::moveFileList(l, path("t"), nullptr, false, false));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, "Move failed");
    EXPECT_EQ(dialogs.boxes()[0].text, "Cannot move directory " + path("src/locked/item") + ".");
    EXPECT_EQ(qv::test::fileBytes(path("t/item/old")), "old");
    // A single entry shows that the old folder is back under its name, with no folder set aside
    // and no temporary left next to it.
    EXPECT_EQ(entriesOf(path("t")), QStringList {"item"});
    // The source is complete too, so a failed move costs neither side anything.
    EXPECT_EQ(qv::test::fileBytes(path("src/locked/item/new")), "new");
}

TEST_F(FileManipTest, MoveOverwritesAnAcceptedFolderOnlyOnceTheItemArrived)
{
    mkdir("src/item");
    writeFile(path("src/item/new"), "new");
    mkdir("t/item");
    writeFile(path("t/item/old"), "old");
    ScriptedDialogs dialogs;
    // Two questions come in this order: whether to move at all, then whether to replace the folder
    // that is already there.
    dialogs.answerBox(QMessageBox::Yes);
    dialogs.answerBox(QMessageBox::Yes);
    QStringList l {path("src/item")};
    EXPECT_TRUE(FileManip::moveFileList(l, path("t"), nullptr, true, false));
    EXPECT_EQ(dialogs.boxes()[1].title, "Move warning!");
    EXPECT_EQ(entriesOf(path("t")), QStringList {"item"});
    // The old folder is replaced and not merged: "old" is gone, and only what the moved folder
    // held is there.
    EXPECT_EQ(entriesOf(path("t/item")), QStringList {"new"});
    EXPECT_FALSE(QFileInfo::exists(path("src/item")));
}

} // namespace

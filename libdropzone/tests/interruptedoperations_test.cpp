// Copies, moves and removals that something ends midway: a kill, a Cancel, the end of the
// program, a full disk, a movie held open; and a destination on another file system.
#include <libdropzone/filemanip.h>

#include <libbasics/safesave.h>
#include <libcontrols/runningwork.h>
#include <libjournal/logcapture.h>
#include <libjournal/logger.h>

#include "changingcalls.h"
#include "exfatfolder.h"
#include "fulldisk.h"
#include "heldrun.h"
#include "progressprobe.h"
#include "qstringprint.h"
#include "scripteddialogs.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using qv::FileManip;
using qv::test::ScriptedDialogs;
using qv::test::TempDir;

QByteArray movieBytes(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 4099) & 0xff);
    return bytes;
}

QByteArray md5Of(const QString& path)
{
    return QCryptographicHash::hash(qv::test::fileBytes(path), QCryptographicHash::Md5).toHex();
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Empties a folder, hidden entries included (a mount point itself stays).
void removeAllIn(const QString& folder)
{
    for (const QString& name : namesIn(folder)) {
        const QString p = folder + QLatin1Char('/') + name;
        if (QFileInfo(p).isDir() && !QFileInfo(p).isSymLink())
            QDir(p).removeRecursively();
        else
            QFile::remove(p);
    }
}

QStringList visibleNamesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

// A folder on a file system of its own for the time of a test: a tmpfs (unnamed temporaries,
// hard links) or a real exFAT folder (neither).
class OtherFileSystem
{
public:
    OtherFileSystem(const QString& folder, bool exfat, int megabytes)
    {
        if (exfat) {
            _exfat = std::make_unique<qv::test::ExfatFolder>(folder, megabytes, QStringLiteral("022"));
            _why = _exfat->why();
        } else {
            QDir().mkpath(folder);
            _tmpfs = std::make_unique<qv::test::FullDisk>(
                folder, QStringLiteral("size=%1m").arg(megabytes).toLatin1().constData());
            if (!_tmpfs->mounted())
                _why = QStringLiteral("no tmpfs can be mounted here (needs root)");
        }
    }
    bool mounted() const { return _exfat ? _exfat->mounted() : _tmpfs->mounted(); }
    QString why() const { return _why; }
    bool fill() const { return _tmpfs && _tmpfs->fill(); }

private:
    std::unique_ptr<qv::test::ExfatFolder> _exfat;
    std::unique_ptr<qv::test::FullDisk> _tmpfs;
    QString _why;
};

// Answers the boxes from a script and calls `atHalf` once, as a progress window's value
// reaches half its range (inside the operation, on the GUI thread).
// `atChunk` likewise as the value first passes 1, at the first chunk copied.
class HalfwayScript : public ScriptedDialogs
{
public:
    std::function<void(QProgressDialog&)> atHalf;
    std::function<void()> atChunk;

    void showProgress(QProgressDialog& dialog) override
    {
        ScriptedDialogs::showProgress(dialog);
        QProgressDialog* d = &dialog;
        QObject::connect(dialog.findChild<QProgressBar*>(), &QProgressBar::valueChanged, d, [this, d](int v) {
            if (atChunk && v > 1) {
                const auto act = std::move(atChunk);
                atChunk = nullptr;
                act();
            }
            if (atHalf && d->maximum() > 0 && v >= d->maximum() / 2) {
                const auto act = std::move(atHalf);
                atHalf = nullptr;
                act(*d);
            }
        });
    }
};

// The file operations' logger at info level, as the programs log, while the object lives.
class InfoLevel
{
public:
    InfoLevel() { qv::Logger::logger("dropzone.filemanip")->setLevel(qv::LogLevel::getInfo()); }
    ~InfoLevel() { qv::Logger::logger("dropzone.filemanip")->setLevel(_was); }
    InfoLevel(const InfoLevel&) = delete;
    InfoLevel& operator=(const InfoLevel&) = delete;

private:
    const qv::LogLevel _was = qv::Logger::logger("dropzone.filemanip")->effectiveLevel();
};

class InterruptedOperations : public ::testing::Test
{
protected:
    void SetUp() override { qv::test::ensureGuiApplication(); }
    QString path(const QString& name) const { return _tmp.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        qv::test::writeBytes(path(name), bytes);
    }

    TempDir _tmp;
};

// A move or a copy over a movie on another file system, killed halfway through its bytes (a
// crash, a logout's SIGKILL): the movie there is the old one byte for byte and the source is
// whole. Nothing named is left where the file system has unnamed temporaries; elsewhere the
// temporary is hidden, a live run's is never taken, and the next operation into that folder
// removes what the dead run left.
TEST_F(InterruptedOperations, AMoveOrCopyKilledMidwayLeavesTheOldMovieAndTheSource)
{
    const struct
    {
        const char* what;
        bool exfat;
        bool move;
    } cases[] = {
        {"a move to a tmpfs", false, true},
        {"a copy to a tmpfs", false, false},
        {"a move to exFAT", true, true},
        {"a copy to exFAT", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString source = dir.filePath(QStringLiteral("data/big.zrv"));
        QDir().mkpath(dir.filePath(QStringLiteral("data")));
        qv::test::writeBytes(source, movieBytes(3 << 20, 1));
        const QString target = dir.filePath(QStringLiteral("card"));
        const OtherFileSystem other(target, c.exfat, 16);
        if (!other.mounted()) {
            std::cout << "[ SKIPPED  ] " << c.what << ": " << other.why().toStdString() << std::endl;
            continue;
        }
        const QString old = target + QStringLiteral("/big.zrv");
        qv::test::writeBytes(old, movieBytes(400000, 2));
        const QByteArray oldMd5 = md5Of(old);
        const QByteArray sourceMd5 = md5Of(source);

        qv::test::HeldRun run([&] {
            HalfwayScript dialogs;
            dialogs.answerBox(QMessageBox::Yes); // the confirmation
            dialogs.answerBox(QMessageBox::Yes); // the overwrite
            dialogs.atHalf = [](QProgressDialog&) { qv::test::HeldRun::holdHere(); };
            QStringList list {source};
            if (c.move)
                FileManip::moveFileList(list, target, nullptr, true, false);
            else
                FileManip::copyFileList(list, target, nullptr, true);
            return false; // ended without a progress window halfway
        });
        ASSERT_TRUE(run.holding()) << "the operation ended without showing its progress halfway";
        const QStringList live = namesIn(target);
        if (!c.exfat) {
            EXPECT_EQ(live, QStringList {QStringLiteral("big.zrv")}) << "a temporary with a name";
        }
        qv::SafeSave::removeLeftoversIn(target);
        EXPECT_EQ(namesIn(target), live) << "a live run's temporary removed";
        EXPECT_EQ(run.kill(), 128 + SIGKILL);

        EXPECT_EQ(md5Of(old), oldMd5);
        EXPECT_EQ(md5Of(source), sourceMd5);
        EXPECT_EQ(visibleNamesIn(target), QStringList {QStringLiteral("big.zrv")});

        // The next copy into that folder, by another run.
        qv::test::writeBytes(dir.filePath(QStringLiteral("data/next.zrv")), "next");
        ScriptedDialogs dialogs;
        dialogs.answerBox(QMessageBox::Yes);
        QStringList next {dir.filePath(QStringLiteral("data/next.zrv"))};
        EXPECT_TRUE(FileManip::copyFileList(next, target, nullptr, true));
        EXPECT_EQ(namesIn(target), (QStringList {QStringLiteral("big.zrv"), QStringLiteral("next.zrv")}));
        EXPECT_EQ(md5Of(old), oldMd5);
    }
}

// Moves to another file system arrive whole, as a rename would leave them (content, mode,
// modification time), the item goes only then, and nothing else is left in the target. What
// cannot be made there (a link on exFAT) leaves the item where it was and says why.
TEST_F(InterruptedOperations, MovesToAnotherFileSystemArriveWholeAndOnlyThenLeave)
{
    const struct
    {
        const char* what;
        bool exfat;
        bool folder;   // else a movie
        bool taken;    // something of that name is there, and the overwrite is accepted
        bool withLink; // the folder holds a link
        bool arrives;
    } cases[] = {
        {"a movie to a free name, tmpfs", false, false, false, false, true},
        {"a movie over a movie, tmpfs", false, false, true, false, true},
        {"a folder to a free name, tmpfs", false, true, false, true, true},
        {"a folder over a folder, tmpfs", false, true, true, false, true},
        {"a movie over a movie, exFAT", true, false, true, false, true},
        {"a folder over a folder, exFAT", true, true, true, false, true},
        {"a folder holding a link, exFAT", true, true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString name = c.folder ? QStringLiteral("run") : QStringLiteral("big.zrv");
        const QString item = dir.filePath(QStringLiteral("data/") + name);
        const QString target = dir.filePath(QStringLiteral("card"));
        const OtherFileSystem other(target, c.exfat, 32);
        if (!other.mounted()) {
            std::cout << "[ SKIPPED  ] " << c.what << ": " << other.why().toStdString() << std::endl;
            continue;
        }
        std::map<QString, QByteArray> content; // relative path -> bytes
        if (c.folder) {
            content[QStringLiteral("a.zrv")] = movieBytes(300000, 3);
            content[QStringLiteral("sub/b.zrv")] = movieBytes(200000, 4);
            content[QStringLiteral("sub/deeper/.hidden")] = "h";
            content[QStringLiteral("empty/")] = QByteArray();
        } else {
            content[QString()] = movieBytes(1 << 20, 5);
        }
        for (const auto& e : content) {
            const QString p = e.first.isEmpty() ? item : item + QLatin1Char('/') + e.first;
            if (e.first.endsWith(QLatin1Char('/'))) {
                QDir().mkpath(p);
                continue;
            }
            QDir().mkpath(QFileInfo(p).absolutePath());
            qv::test::writeBytes(p, e.second);
        }
        if (c.withLink) {
            ASSERT_EQ(::symlink("a.zrv", QFile::encodeName(item + QStringLiteral("/link")).constData()), 0);
        }
        const QString arrived = target + QLatin1Char('/') + name;
        if (c.taken) {
            if (c.folder) {
                QDir().mkpath(arrived + QStringLiteral("/old"));
                qv::test::writeBytes(arrived + QStringLiteral("/old/o.zrv"), "old");
            } else {
                qv::test::writeBytes(arrived, "old movie");
            }
        }
        struct stat before;
        ASSERT_EQ(::lstat(QFile::encodeName(item).constData(), &before), 0);
        const struct timespec monthAgo[2] = {{before.st_mtim.tv_sec - 30 * 86400, 0},
                                             {before.st_mtim.tv_sec - 30 * 86400, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(item).constData(), monthAgo, AT_SYMLINK_NOFOLLOW), 0);
        ::chmod(QFile::encodeName(item).constData(), c.folder ? 0750 : 0640);
        ASSERT_EQ(::lstat(QFile::encodeName(item).constData(), &before), 0);
        const QStringList targetBefore = namesIn(target);

        ScriptedDialogs dialogs;
        dialogs.answerBox(QMessageBox::Yes);
        if (c.taken)
            dialogs.answerBox(QMessageBox::Yes);
        if (!c.arrives)
            dialogs.answerBox();
        QStringList list {item};
        EXPECT_TRUE(FileManip::moveFileList(list, target, nullptr, true, false));
        if (!c.arrives) {
            ASSERT_EQ(dialogs.boxes().size(), 2u);
            EXPECT_EQ(dialogs.boxes()[1].title, QStringLiteral("Move failed"));
            EXPECT_EQ(dialogs.boxes()[1].text, QStringLiteral("Cannot move directory %1.").arg(item));
            EXPECT_TRUE(dialogs.boxes()[1].informative.contains(QStringLiteral("link")))
                << dialogs.boxes()[1].informative.toStdString();
            EXPECT_EQ(namesIn(target), targetBefore);
            for (const auto& e : content) {
                if (!e.first.endsWith(QLatin1Char('/'))) {
                    EXPECT_EQ(qv::test::fileBytes(item + QLatin1Char('/') + e.first), e.second);
                }
            }
            continue;
        }
        EXPECT_EQ(dialogs.boxes().size(), c.taken ? 2u : 1u);
        EXPECT_FALSE(QFileInfo::exists(item)) << "the item stayed";
        EXPECT_EQ(namesIn(target), QStringList {name});
        for (const auto& e : content) {
            const QString p = e.first.isEmpty() ? arrived : arrived + QLatin1Char('/') + e.first;
            if (e.first.endsWith(QLatin1Char('/'))) {
                EXPECT_TRUE(QFileInfo(p).isDir()) << p.toStdString();
            } else {
                EXPECT_EQ(qv::test::fileBytes(p), e.second) << p.toStdString();
            }
        }
        if (c.folder) {
            EXPECT_FALSE(QFileInfo::exists(arrived + QStringLiteral("/old"))) << "the old folder's content stayed";
        }
        if (c.withLink) {
            EXPECT_EQ(QFileInfo(arrived + QStringLiteral("/link")).symLinkTarget(), arrived + QStringLiteral("/a.zrv"));
        }
        struct stat after;
        ASSERT_EQ(::lstat(QFile::encodeName(arrived).constData(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        if (!c.exfat) {
            EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        }
    }
}

// The real progress window of a move to another file system: it shows as the move starts, and
// a click on its Cancel ends the move with the old movie there and the source where they were.
TEST_F(InterruptedOperations, TheProgressWindowOfAMoveToAnotherFileSystemCancelsIt)
{
    for (const bool exfat : {false, true}) {
        SCOPED_TRACE(exfat ? "exFAT" : "tmpfs");
        TempDir dir;
        const QString source = dir.filePath(QStringLiteral("big.zrv"));
        qv::test::writeBytes(source, movieBytes(4 << 20, 6));
        const QString target = dir.filePath(QStringLiteral("card"));
        const OtherFileSystem other(target, exfat, 16);
        if (!other.mounted()) {
            std::cout << "[ SKIPPED  ] " << (exfat ? "exFAT" : "tmpfs") << ": " << other.why().toStdString()
                      << std::endl;
            continue;
        }
        const QString old = target + QStringLiteral("/big.zrv");
        qv::test::writeBytes(old, movieBytes(300000, 7));
        const QByteArray oldMd5 = md5Of(old);
        const QByteArray sourceMd5 = md5Of(source);

        ScriptedDialogs service; // answers the questions; progress goes to the service itself
        service.answerBox(QMessageBox::Yes);
        service.answerBox(QMessageBox::Yes);
        const InfoLevel asTheProgramsLog;
        qv::LogCapture log;
        qv::test::ProgressProbe user;
        QStringList list {source};
        EXPECT_FALSE(FileManip::moveFileList(list, target, nullptr, true, false));
        user.stop();
        ASSERT_TRUE(user.seen()) << user.describe();
        EXPECT_LE(user.msToSeen(), 1000) << user.describe();
        EXPECT_TRUE(user.label().startsWith(QStringLiteral("Moving"))) << user.describe();
        EXPECT_GE(user.labelInk(), 20) << user.describe();
        EXPECT_TRUE(user.cancelClicked()) << user.describe();
        EXPECT_EQ(service.boxes().size(), 2u);
        EXPECT_EQ(md5Of(old), oldMd5);
        EXPECT_EQ(md5Of(source), sourceMd5);
        EXPECT_EQ(namesIn(target), QStringList {QStringLiteral("big.zrv")});
        EXPECT_EQ(log.withCode("FILEMANIP_MOVECANCELLED").size(), 1u);
    }
}

// The end of the program (Quit, a logout, SIGTERM) cancels the work under way as its Cancel
// does: a copy and a move are listed as one work each, in the window that started them, for as
// long as they run, and their cancel stops them with only whole files kept.
TEST_F(InterruptedOperations, TheEndOfTheProgramCancelsACopyOrAMoveAsItsCancelDoes)
{
    const OtherFileSystem other(path("card"), false, 32);
    const struct
    {
        const char* what;
        bool move;
        bool acrossFileSystems;
    } cases[] = {
        {"a copy of a folder", false, false},
        {"a move to another file system", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.acrossFileSystems && !other.mounted()) {
            std::cout << "[ SKIPPED  ] " << c.what << ": " << other.why().toStdString() << std::endl;
            continue;
        }
        const QString target = c.acrossFileSystems ? path("card") : path("copies");
        QDir().mkpath(target);
        QStringList list;
        std::map<QString, QByteArray> movies;
        for (int m = 0; m < 4; ++m) {
            const QString name = QStringLiteral("acq/m%1.zrv").arg(m);
            movies[name] = movieBytes(400000, 10 + m);
            write(name, movies[name]);
            if (c.move)
                list << path(name);
        }
        if (!c.move)
            list << path("acq");

        QWidget window;
        QStringList whileRunning;
        QStringList inTheWindow;
        HalfwayScript dialogs;
        dialogs.answerBox(QMessageBox::Yes);
        // At the first chunk of the first movie, as a termination signal would come then.
        dialogs.atChunk = [&] {
            whileRunning = qv::RunningWork::running();
            inTheWindow = qv::RunningWork::runningIn(&window);
            qv::RunningWork::cancelAll();
        };
        if (c.move)
            EXPECT_FALSE(FileManip::moveFileList(list, target, &window, true, false));
        else
            EXPECT_TRUE(FileManip::copyFileList(list, target, &window, true));
        EXPECT_EQ(whileRunning.size(), 1) << whileRunning.join(' ').toStdString();
        EXPECT_EQ(inTheWindow, whileRunning);
        EXPECT_TRUE(qv::RunningWork::running().isEmpty());
        // Cancelled in the first movie: none arrived, none left the source.
        const QString copies = c.move ? target : target + QStringLiteral("/acq");
        EXPECT_TRUE(namesIn(copies).isEmpty()) << namesIn(copies).join(' ').toStdString();
        for (const auto& m : movies)
            EXPECT_EQ(qv::test::fileBytes(path(m.first)), m.second) << m.first.toStdString();
    }
}

// A folder holding a movie open in a player (here: in this process) is refused whole, before
// anything of it is removed, wherever the movie lies in it; and it is not copied away to
// another file system either, where its removal would fail halfway.
TEST_F(InterruptedOperations, AFolderHoldingAnOpenMovieLosesNothing)
{
    const OtherFileSystem other(path("card"), false, 32);
    const struct
    {
        const char* what;
        const char* open;
        int operation; // 0 remove, 1 removeDirContent, 2 move to another file system
    } cases[] = {
        {"remove, the open movie at the top", "m3.zrv", 0},
        {"remove, the open movie in a sub-folder", "sub/s1.zrv", 0},
        {"its content removed", "m3.zrv", 1},
        {"moved to another file system", "sub/s1.zrv", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.operation == 2 && !other.mounted()) {
            std::cout << "[ SKIPPED  ] " << c.what << ": " << other.why().toStdString() << std::endl;
            continue;
        }
        const QString folder = path("acq");
        QDir(folder).removeRecursively();
        std::map<QString, QByteArray> movies;
        for (const char* name : {"m1.zrv", "m2.zrv", "m3.zrv", "m4.zrv", "m5.zrv", "sub/s1.zrv"}) {
            movies[QString::fromLatin1(name)] = movieBytes(5000, int(movies.size()));
            write(QStringLiteral("acq/") + QString::fromLatin1(name), movies[QString::fromLatin1(name)]);
        }
        QFile player(folder + QLatin1Char('/') + QString::fromLatin1(c.open));
        ASSERT_TRUE(player.open(QIODevice::ReadOnly));
        ScriptedDialogs dialogs;
        if (c.operation == 2)
            dialogs.answerBox(QMessageBox::Yes);
        dialogs.answerBox();
        const QString open = folder + QLatin1Char('/') + QString::fromLatin1(c.open);
        if (c.operation == 0) {
            EXPECT_FALSE(FileManip::remove(folder, nullptr));
        } else if (c.operation == 1) {
            EXPECT_FALSE(FileManip::removeDirContent(folder, nullptr));
        } else {
            QStringList list {folder};
            EXPECT_TRUE(FileManip::moveFileList(list, path("card"), nullptr, true, false));
            EXPECT_TRUE(namesIn(path("card")).isEmpty()) << namesIn(path("card")).join(' ').toStdString();
        }
        const std::vector<ScriptedDialogs::Shown> boxes = dialogs.boxes();
        ASSERT_FALSE(boxes.empty());
        if (c.operation == 2) {
            EXPECT_EQ(boxes.back().title, QStringLiteral("Move warning!"));
            EXPECT_TRUE(boxes.back().text.startsWith(QStringLiteral("Cannot move an already opened file.")))
                << boxes.back().text.toStdString();
        } else {
            EXPECT_EQ(boxes.back().title, QStringLiteral("Remove failed"));
            EXPECT_TRUE(boxes.back().text.startsWith(QStringLiteral("Cannot remove an opened file %1.").arg(open)))
                << boxes.back().text.toStdString();
        }
        for (const auto& m : movies)
            EXPECT_EQ(qv::test::fileBytes(folder + QLatin1Char('/') + m.first), m.second) << m.first.toStdString();
    }
}

// A full disk: a move says why it failed (no word of permissions) and leaves the old movie and
// the source; a copy of a folder stops at the first movie that does not fit, with one box that
// says why and that it stops, and keeps only whole movies.
TEST_F(InterruptedOperations, AFullDiskSaysSoOnceAndKeepsWhatWasThere)
{
    const struct
    {
        const char* what;
        bool move;
    } cases[] = {
        {"a move over a movie", true},
        {"a copy of a folder of movies", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString target = dir.filePath(QStringLiteral("card"));
        const OtherFileSystem disk(target, false, 1);
        if (!disk.mounted()) {
            std::cout << "[ SKIPPED  ] " << c.what << ": " << disk.why().toStdString() << std::endl;
            continue;
        }
        const QString movies = dir.filePath(QStringLiteral("acq"));
        QDir().mkpath(movies);
        for (int m = 0; m < 3; ++m)
            qv::test::writeBytes(movies + QStringLiteral("/m%1.zrv").arg(m), movieBytes(c.move ? 1500000 : 600000, m));
        const QString old = target + QStringLiteral("/m0.zrv");
        if (c.move)
            qv::test::writeBytes(old, "old movie");
        const QByteArray sourceMd5 = md5Of(movies + QStringLiteral("/m0.zrv"));

        ScriptedDialogs dialogs;
        dialogs.answerBox(QMessageBox::Yes);
        if (c.move)
            dialogs.answerBox(QMessageBox::Yes);
        dialogs.answerBox();
        if (c.move) {
            QStringList list {movies + QStringLiteral("/m0.zrv")};
            EXPECT_TRUE(FileManip::moveFileList(list, target, nullptr, true, false));
        } else {
            QStringList list {movies};
            EXPECT_TRUE(FileManip::copyFileList(list, target, nullptr, true));
        }
        const std::vector<ScriptedDialogs::Shown> boxes = dialogs.boxes();
        ASSERT_EQ(boxes.size(), c.move ? 3u : 2u);
        const ScriptedDialogs::Shown& failure = boxes.back();
        const QString said = failure.text + QLatin1Char('\n') + failure.informative;
        EXPECT_TRUE(said.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << said.toStdString();
        EXPECT_EQ(md5Of(movies + QStringLiteral("/m0.zrv")), sourceMd5);
        if (c.move) {
            EXPECT_EQ(failure.title, QStringLiteral("Move failed"));
            EXPECT_EQ(failure.text, QStringLiteral("Cannot move file %1.").arg(movies + QStringLiteral("/m0.zrv")));
            EXPECT_FALSE(said.contains(QStringLiteral("permission"), Qt::CaseInsensitive)) << said.toStdString();
            EXPECT_EQ(qv::test::fileBytes(old), "old movie");
            EXPECT_EQ(namesIn(target), QStringList {QStringLiteral("m0.zrv")});
        } else {
            EXPECT_EQ(failure.title, QStringLiteral("Copy failed"));
            EXPECT_TRUE(failure.text.endsWith(QStringLiteral("The copy stops here."))) << failure.text.toStdString();
            EXPECT_EQ(namesIn(target + QStringLiteral("/acq")), QStringList {QStringLiteral("m0.zrv")});
            EXPECT_EQ(md5Of(target + QStringLiteral("/acq/m0.zrv")), sourceMd5);
        }
    }
}

// --- a kill at each file-changing call ---------------------------------------------------

// A call of a traced process that changes something under a folder.
struct Changing
{
    QString call;
    QString path;
};

// The text at `address` in the traced thread's memory.
QString textAt(pid_t tid, unsigned long long address) { return QFile::decodeName(qv::test::textAt(tid, address)); }

QString fdPath(pid_t tid, long long fd)
{
    return QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(tid).arg(fd)).symLinkTarget();
}

// The path a call changes under `under`, or empty for a call that changes nothing there.
QString changedPath(const qv::test::TracedCall& entered, const QString& under, QString& call)
{
    const pid_t tid = entered.thread;
    const auto& a = entered.args;
    const auto at = [&](long long dirfd, unsigned long long address) {
        const QString p = textAt(tid, address);
        if (p.startsWith(QLatin1Char('/')) || int(dirfd) == AT_FDCWD)
            return p;
        return fdPath(tid, dirfd) + QLatin1Char('/') + p;
    };
    QStringList paths;
    switch (entered.number) {
    case SYS_write:
        call = "write";
        paths << fdPath(tid, a[0]);
        break;
    case SYS_pwrite64:
        call = "pwrite";
        paths << fdPath(tid, a[0]);
        break;
    case SYS_writev:
        call = "writev";
        paths << fdPath(tid, a[0]);
        break;
    case SYS_fsync:
        call = "fsync";
        paths << fdPath(tid, a[0]);
        break;
    case SYS_fdatasync:
        call = "fdatasync";
        paths << fdPath(tid, a[0]);
        break;
    case SYS_ftruncate:
        call = "ftruncate";
        paths << fdPath(tid, a[0]);
        break;
    case SYS_fchmod:
        call = "fchmod";
        paths << fdPath(tid, a[0]);
        break;
    case SYS_fallocate:
        call = "fallocate";
        paths << fdPath(tid, a[0]);
        break;
    case SYS_utimensat:
        call = "utimensat";
        paths << (a[1] ? at(a[0], a[1]) : fdPath(tid, a[0]));
        break;
    case SYS_openat:
        if (!(a[2] & (O_CREAT | O_TRUNC | (O_TMPFILE & ~O_DIRECTORY))))
            return QString();
        call = "open";
        paths << at(a[0], a[1]);
        break;
    case SYS_mkdir:
        call = "mkdir";
        paths << textAt(tid, a[0]);
        break;
    case SYS_mkdirat:
        call = "mkdir";
        paths << at(a[0], a[1]);
        break;
    case SYS_rmdir:
        call = "rmdir";
        paths << textAt(tid, a[0]);
        break;
    case SYS_unlink:
        call = "unlink";
        paths << textAt(tid, a[0]);
        break;
    case SYS_unlinkat:
        call = "unlink";
        paths << at(a[0], a[1]);
        break;
    case SYS_rename:
        call = "rename";
        paths << textAt(tid, a[0]) << textAt(tid, a[1]);
        break;
    case SYS_renameat:
    case SYS_renameat2:
        call = "rename";
        paths << at(a[0], a[1]) << at(a[2], a[3]);
        break;
    case SYS_link:
        call = "link";
        paths << textAt(tid, a[1]);
        break;
    case SYS_linkat:
        call = "link";
        paths << at(a[2], a[3]);
        break;
    case SYS_symlink:
        call = "symlink";
        paths << textAt(tid, a[1]);
        break;
    case SYS_symlinkat:
        call = "symlink";
        paths << at(a[1], a[2]);
        break;
    case SYS_fchmodat:
        call = "chmod";
        paths << at(a[0], a[1]);
        break;
    default: return QString();
    }
    for (const QString& p : paths)
        if (p.startsWith(under + QLatin1Char('/')))
            return paths.join(QStringLiteral(" -> "));
    return QString();
}

// Runs `work` in a child that is traced with all its threads, and kills it as it enters its
// `nth` call (0 first) that changes something under `under`. The calls met, in order, the one
// killed at last; `killed` tells whether the child met its nth call, else it ended its work.
std::vector<Changing> killAtCall(const std::function<bool()>& work, const QString& under, int nth, bool& killed,
                                 QString& failure)
{
    std::vector<Changing> seen;
    bool done = false;
    qv::test::TraceSetup setup;
    setup.threads = true;
    const qv::test::TracedRun run = qv::test::traceCalls(
        [&work] {
            const bool worked = work();
            qv::test::markForTracer();
            return worked;
        },
        [&](const qv::test::TracedCall& entered) {
            // The work's end.
            if (qv::test::isMarkForTracer(entered)) {
                done = true;
                return qv::test::AtCall::Kill;
            }
            QString call;
            const QString path = changedPath(entered, under, call);
            if (path.isEmpty())
                return qv::test::AtCall::Go;
            seen.push_back({call, path});
            return int(seen.size()) == nth + 1 ? qv::test::AtCall::Kill : qv::test::AtCall::Go;
        },
        setup);
    killed = run.killed && !done;
    failure = run.failure;
    if (failure.isEmpty() && !run.killed)
        failure = QStringLiteral("the child ended before its work did");
    return seen;
}

// The names of a folder but the empty records a run killed as it made one leaves (they prove
// nothing, and stay).
QStringList namesButEmptyRecords(const QString& folder)
{
    QStringList names;
    for (const QString& name : namesIn(folder))
        if (!(name.endsWith(QLatin1String(".making")) && QFileInfo(folder + QLatin1Char('/') + name).size() == 0))
            names << name;
    return names;
}

// A move to another file system (or over a folder on the same one), or a copy, killed as it
// enters each call that changes a file or folder, one run per call: the destination is then the old one or
// the whole new one, the source is whole wherever the destination is not the new one, and
// once the next operation into that folder cleaned what the dead run's records prove, nothing
// else is there. The one gap: a folder put over a folder where the file system cannot swap
// two names in one step leaves the name empty between two renames, until that next operation
// puts the old one back. The source goes only after the copy was synced and renamed into
// place.
TEST_F(InterruptedOperations, AMoveOrCopyKilledAtAnyCallLeavesTheOldOrTheWholeNewAndTheSource)
{
    const struct
    {
        const char* what;
        int fileSystem; // 0 the source's own, 1 a tmpfs, 2 exFAT
        bool folder;
        bool gapless; // the old or the new is at the name at every call
        bool copy;    // a copy, which never takes the source
    } cases[] = {
        {"a movie over a movie, tmpfs", 1, false, true, false},
        {"a movie over a movie, exFAT", 2, false, true, false},
        {"a folder over a folder, tmpfs", 1, true, true, false},
        {"a folder over a folder, exFAT", 2, true, false, false},
        {"a folder over a folder, the same file system", 0, true, false, false},
        {"a copy over a movie, tmpfs", 1, false, true, true},
        {"a copy over a movie, exFAT", 2, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString root = QDir(dir.path()).canonicalPath();
        const QString target = root + QStringLiteral("/card");
        std::unique_ptr<OtherFileSystem> other;
        if (c.fileSystem) {
            other = std::make_unique<OtherFileSystem>(target, c.fileSystem == 2, 16);
            if (!other->mounted()) {
                std::cout << "[ SKIPPED  ] " << c.what << ": " << other->why().toStdString() << std::endl;
                continue;
            }
        } else {
            QDir().mkpath(target);
        }
        const QString name = c.folder ? QStringLiteral("run") : QStringLiteral("big.zrv");
        const QString item = root + QStringLiteral("/data/") + name;
        const QString dest = target + QLatin1Char('/') + name;
        const QByteArray newBytes = movieBytes(150000, 21);
        const QByteArray oldBytes = movieBytes(70000, 22);
        // The movie itself, or the one movie of the folder.
        const QString newMovie = c.folder ? item + QStringLiteral("/m.zrv") : item;
        const QString arrived = c.folder ? dest + QStringLiteral("/m.zrv") : dest;
        const QString oldMovie = c.folder ? dest + QStringLiteral("/o.zrv") : dest;
        const auto reset = [&] {
            QDir(root + QStringLiteral("/data")).removeRecursively();
            removeAllIn(target);
            QDir().mkpath(QFileInfo(newMovie).absolutePath());
            qv::test::writeBytes(newMovie, newBytes);
            QDir().mkpath(QFileInfo(oldMovie).absolutePath());
            qv::test::writeBytes(oldMovie, oldBytes);
        };
        const auto move = [&] {
            ScriptedDialogs dialogs;
            dialogs.answerBox(QMessageBox::Yes);
            dialogs.answerBox(QMessageBox::Yes);
            QStringList list {item};
            if (c.copy)
                return FileManip::copyFileList(list, target, nullptr, true) && dialogs.boxes().size() == 2;
            return FileManip::moveFileList(list, target, nullptr, true, false) && dialogs.boxes().size() == 2;
        };
        bool killed = true;
        int nth = 0;
        std::vector<Changing> all;
        for (; killed && nth < 400; ++nth) {
            reset();
            QString failure;
            all = killAtCall(move, root, nth, killed, failure);
            if (!failure.isEmpty()) {
                if (failure.startsWith(QLatin1String("ptrace")))
                    std::cout << "[ SKIPPED  ] " << c.what << ": " << failure.toStdString() << std::endl;
                else
                    ADD_FAILURE() << "call " << nth << ": " << failure.toStdString();
                killed = false;
                break;
            }
            SCOPED_TRACE(killed ? QStringLiteral("killed entering call %1: %2 %3")
                                      .arg(nth)
                                      .arg(all.back().call, all.back().path)
                                      .toStdString()
                                : std::string("run whole"));
            const auto oldOrNew = [&](const char* when) {
                const bool isNew = qv::test::fileBytes(arrived) == newBytes;
                const bool isOld =
                    qv::test::fileBytes(oldMovie) == oldBytes && (!c.folder || !QFileInfo::exists(arrived));
                EXPECT_TRUE(isNew != isOld) << when << ": neither the old nor the whole new destination";
                if (!isNew || c.copy) {
                    EXPECT_EQ(qv::test::fileBytes(newMovie), newBytes) << when << ": the source lost";
                }
                if (c.folder && isNew) {
                    EXPECT_FALSE(QFileInfo::exists(oldMovie)) << when << ": the old folder's content stayed";
                }
            };
            if (c.gapless || QFileInfo::exists(dest))
                oldOrNew("as the kill left it");
            // The next operation into the folder cleans what the records prove.
            qv::SafeSave::removeLeftoversIn(target);
            oldOrNew("after the next operation's cleaning");
            EXPECT_EQ(namesButEmptyRecords(target), QStringList {name});
        }
        EXPECT_FALSE(killed) << "more than 400 calls";
        EXPECT_GT(nth, 5);
        std::cout << "[   INFO   ] " << c.what << ": killed at each of " << nth - 1 << " calls" << std::endl;
        // The whole run, as the last child made it unkilled.
        EXPECT_EQ(qv::test::fileBytes(arrived), newBytes);
        EXPECT_EQ(QFileInfo::exists(item), c.copy);
        if (c.fileSystem && !c.copy) {
            // The source went last, after its copy was synced and renamed over the old one.
            int synced = -1, renamed = -1, removed = -1;
            for (size_t i = 0; i < all.size(); ++i) {
                if (all[i].call == QLatin1String("fsync") && all[i].path.startsWith(target) && synced < 0 &&
                    !all[i].path.contains(QLatin1String(".making")))
                    synced = int(i);
                if (all[i].call == QLatin1String("rename") && all[i].path.endsWith(QStringLiteral(" -> ") + dest))
                    renamed = int(i);
                if (all[i].call.startsWith(QLatin1String("unlink")) || all[i].call == QLatin1String("rmdir"))
                    if (all[i].path == newMovie || all[i].path == item)
                        removed = removed < 0 ? int(i) : removed;
            }
            EXPECT_GE(synced, 0);
            EXPECT_LT(synced, renamed);
            EXPECT_LT(renamed, removed);
        }
    }
}

// The process that serves a FUSE folder (its last argument is the folder), or -1.
pid_t fuseServerOf(const QString& folder)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!number || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (args.size() >= 3 && args.front().contains("exfat") && args[args.size() - 2] == QFile::encodeName(folder))
            return pid;
    }
    return -1;
}

// Stops a process while the object lives, and lets it go on when it goes, or 30 s after it was
// stopped at the latest (a thread of its own does that), so that a test whose window waits on
// the stopped process still ends (and fails).
class StoppedProcess
{
public:
    explicit StoppedProcess(pid_t pid) : _pid(pid)
    {
        if (pid <= 0 || ::kill(pid, SIGSTOP) != 0)
            return;
        _releaser = std::thread([this] {
            std::unique_lock<std::mutex> lock(_mutex);
            _released.wait_for(lock, std::chrono::seconds(30), [this] { return _goOn; });
            ::kill(_pid, SIGCONT);
        });
    }
    ~StoppedProcess() { goOn(); }
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;
    void goOn()
    {
        if (!_releaser.joinable())
            return;
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            _goOn = true;
        }
        _released.notify_one();
        _releaser.join();
    }

private:
    pid_t _pid;
    std::mutex _mutex;
    std::condition_variable _released;
    bool _goOn = false;
    std::thread _releaser;
};

// Whether a thread of this process other than the calling one waits for a FUSE server's answer.
bool aThreadWaitsOnFuse()
{
    const QString self = QString::number(::syscall(SYS_gettid));
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan(QStringLiteral("/proc/self/task/%1/wchan").arg(task));
        if (task == self || !wchan.open(QIODevice::ReadOnly))
            continue;
        const QByteArray waits = wchan.readAll();
        if (waits.contains("fuse") || waits == "request_wait_answer")
            return true;
    }
    return false;
}

// A copy onto a share whose server stops answering in the middle of a movie (an exFAT folder
// whose FUSE server is stopped, as an NFS or SMB server that goes away): the window goes on
// handling events while the copy waits in the file system, the end of the program's cancel is
// taken then, and once the server answers again the copy ends with the old movie kept and
// nothing of the copy left.
TEST_F(InterruptedOperations, ACopyHeldByItsFileSystemLeavesTheWindowAliveAndEndsAtItsCancel)
{
    TempDir dir;
    const QString source = dir.filePath(QStringLiteral("big.zrv"));
    qv::test::writeBytes(source, movieBytes(4 << 20, 31));
    const QString target = dir.filePath(QStringLiteral("share"));
    const OtherFileSystem share(target, true, 16);
    if (!share.mounted())
        GTEST_SKIP() << "no exFAT folder can be mounted here: " << share.why().toStdString();
    const pid_t server = fuseServerOf(target);
    if (server <= 0)
        GTEST_SKIP() << "the exFAT folder's server process cannot be found";
    const QString old = target + QStringLiteral("/big.zrv");
    qv::test::writeBytes(old, "old movie");

    QWidget window;
    HalfwayScript dialogs;
    dialogs.answerBox(QMessageBox::Yes);
    dialogs.answerBox(QMessageBox::Yes);
    std::unique_ptr<StoppedProcess> stopped;
    QTimer watch;
    int quietTurns = 0; // turns of the event loop in a row in which the copy did not advance
    int lastValue = -1;
    bool heldAndAlive = false;
    QStringList whileHeld;
    dialogs.atChunk = [&] {
        stopped = std::make_unique<StoppedProcess>(server);
        watch.start(0);
    };
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QProgressDialog* progress = window.findChild<QProgressDialog*>();
        const int value = progress ? progress->value() : -2;
        quietTurns = value == lastValue ? quietTurns + 1 : 0;
        lastValue = value;
        // The copy stands still while a worker waits on the stopped server.
        if (quietTurns < 100 || !aThreadWaitsOnFuse())
            return;
        heldAndAlive = true;
        whileHeld = qv::RunningWork::runningIn(&window);
        qv::RunningWork::cancelAll();
        watch.stop();
        stopped->goOn();
    });
    QStringList list {source};
    EXPECT_TRUE(FileManip::copyFileList(list, target, &window, true));
    watch.stop();
    stopped.reset();
    EXPECT_TRUE(heldAndAlive) << "the events stopped while the copy waited, or the copy never waited";
    EXPECT_EQ(whileHeld.size(), 1);
    EXPECT_EQ(qv::test::fileBytes(old), "old movie");
    EXPECT_EQ(namesIn(target), QStringList {QStringLiteral("big.zrv")});
    EXPECT_TRUE(qv::RunningWork::running().isEmpty());
}

} // namespace

#include <libbasics/safesave.h>

#include "changingcalls.h"
#include "exfatfolder.h"
#include "filesizelimit.h"
#include "fulldisk.h"
#include "heldrun.h"
#include "otheruser.h"
#include "readonlyfolder.h"
#include "saferecord.h"
#include "scopedumask.h"
#include "syscallrefusals.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qv::test::TempDir;

QStringList entries(const TempDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

TEST(SafeSave, ReplacesTheFileAndKeepsItsPermissions)
{
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("pref.xml"));
    qv::test::writeBytes(path, "old");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QString error;
    ASSERT_TRUE(qv::saveFileSafely(path, QByteArray(40000, 'n'), &error)) << error.toStdString();
    EXPECT_EQ(qv::test::fileBytes(path), QByteArray(40000, 'n'));
    EXPECT_EQ(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(entries(dir), QStringList {QStringLiteral("pref.xml")});
}

// Small writes are the case a buffered save file commits cut and reports as saved.
TEST(SafeSave, AFailedSaveKeepsTheOldBytesAndLeavesNoTemporary)
{
    const QByteArray old = "<configuration>old</configuration>\n";
    for (int size : {600, 3000, 16000, 100000}) {
        SCOPED_TRACE(size);
        TempDir dir;
        const QString path = dir.filePath(QStringLiteral("pref.xml"));
        qv::test::writeBytes(path, old);
        QString error;
        {
            qv::test::FileSizeLimit limit(512);
            EXPECT_FALSE(qv::saveFileSafely(path, QByteArray(size, 'n'), &error));
        }
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_EQ(qv::test::fileBytes(path), old);
        EXPECT_EQ(entries(dir), QStringList {QStringLiteral("pref.xml")});
    }
}

TEST(SafeSave, AFullDiskKeepsTheOldFiles)
{
    TempDir dir;
    qv::test::FullDisk disk(dir.path());
    if (!disk.mounted())
        GTEST_SKIP() << "no small tmpfs can be mounted here";
    const QString pref = dir.filePath(QStringLiteral("pref.xml"));
    const QString layout = dir.filePath(QStringLiteral("layout.ini"));
    qv::test::writeBytes(pref, "<configuration>old</configuration>\n");
    qv::test::writeBytes(layout, "[KQ-Viewer]\nstate=1\n");
    ASSERT_TRUE(disk.fill());
    for (int size : {600, 3000, 16000, 100000}) {
        SCOPED_TRACE(size);
        QString error;
        EXPECT_FALSE(qv::saveFileSafely(pref, QByteArray(size, 'n'), &error));
        EXPECT_FALSE(qv::saveSettingsSafely(
            layout, [size](QSettings& s) { s.setValue(QStringLiteral("KQ-Viewer/geometry"), QByteArray(size, 'g')); },
            &error));
        EXPECT_EQ(qv::test::fileBytes(pref), QByteArray("<configuration>old</configuration>\n"));
        EXPECT_EQ(qv::test::fileBytes(layout), QByteArray("[KQ-Viewer]\nstate=1\n"));
        EXPECT_EQ(entries(dir).size(), 3);
    }
}

TEST(SafeSave, AReadOnlyFolderFailsTheSave)
{
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("pref.xml"));
    qv::test::writeBytes(path, "old");
    qv::test::ReadOnlyFolder readOnly(dir.path());
    ASSERT_TRUE(readOnly.isEffective());
    QString error;
    EXPECT_FALSE(qv::saveFileSafely(path, "new", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(qv::test::fileBytes(path), QByteArray("old"));
}

TEST(SafeSave, AWriteAfterAFailedWriteAndItsCommitFail)
{
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    qv::test::writeBytes(path, "old");
    qv::SafeSave file(path);
    ASSERT_TRUE(file.open());
    {
        qv::test::FileSizeLimit limit(100);
        EXPECT_FALSE(file.write(QByteArray(200, 'x')));
    }
    EXPECT_FALSE(file.write("y"));
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(qv::test::fileBytes(path), QByteArray("old"));
    EXPECT_EQ(entries(dir), QStringList {QStringLiteral("a.bin")});
}

TEST(SafeSaveGroup, RenamesOnlyOnCommitAndRemovesTheRestOtherwise)
{
    TempDir dir;
    const QString inj = dir.filePath(QStringLiteral("inj.zrv"));
    const QString map = dir.filePath(QStringLiteral("map.zrv"));
    qv::test::writeBytes(inj, "old inj");
    qv::test::writeBytes(map, "old map");
    {
        qv::SafeSaveGroup group;
        const QString a = group.temporaryFor(inj);
        const QString b = group.temporaryFor(map);
        ASSERT_FALSE(a.isEmpty());
        EXPECT_TRUE(a.endsWith(QStringLiteral(".zrv")));
        EXPECT_EQ(QFileInfo(a).absolutePath(), QFileInfo(inj).absolutePath());
        qv::test::writeBytes(a, "new inj");
        qv::test::writeBytes(b, "new map");
        // Not committed: a writer failed.
    }
    EXPECT_EQ(qv::test::fileBytes(inj), QByteArray("old inj"));
    EXPECT_EQ(qv::test::fileBytes(map), QByteArray("old map"));
    EXPECT_EQ(entries(dir).size(), 2);
    {
        qv::SafeSaveGroup group;
        qv::test::writeBytes(group.temporaryFor(inj), "new inj");
        qv::test::writeBytes(group.temporaryFor(map), "new map");
        ASSERT_TRUE(group.commit());
    }
    EXPECT_EQ(qv::test::fileBytes(inj), QByteArray("new inj"));
    EXPECT_EQ(qv::test::fileBytes(map), QByteArray("new map"));
    EXPECT_EQ(entries(dir).size(), 2);
}

TEST(SaveSettingsSafely, KeepsOtherKeysAndCreatesTheFolder)
{
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("userconf/layout.ini"));
    QString error;
    ASSERT_TRUE(qv::saveSettingsSafely(
        path, [](QSettings& s) { s.setValue(QStringLiteral("Other/kept"), 7); }, &error))
        << error.toStdString();
    ASSERT_TRUE(qv::saveSettingsSafely(
        path, [](QSettings& s) { s.setValue(QStringLiteral("KQ-Viewer/geometry"), QByteArray(3000, '\x01')); }, &error))
        << error.toStdString();
    const QSettings back(path, QSettings::IniFormat);
    EXPECT_EQ(back.value(QStringLiteral("Other/kept")).toInt(), 7);
    EXPECT_EQ(back.value(QStringLiteral("KQ-Viewer/geometry")).toByteArray(), QByteArray(3000, '\x01'));
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList {QStringLiteral("layout.ini")});
}

TEST(SaveSettingsSafely, ADamagedOldFileIsReplacedWholeWithAWarning)
{
    QByteArray noise(600, '\0');
    quint32 state = 12345;
    for (char& c : noise) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    const struct
    {
        const char* what;
        QByteArray old;
        bool damaged;
    } cases[] = {
        {"section line without ']'", "[KQ-Viewer\ngeometry=@ByteArray(x)\n[Other]\nkept=7\n", true},
        {"random bytes", noise, true},
        {"clean", "[Other]\nkept=7\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = dir.filePath(QStringLiteral("layout.ini"));
        qv::test::writeBytes(path, c.old);
        QString error;
        QString warning = QStringLiteral("stale");
        ASSERT_TRUE(qv::saveSettingsSafely(
            path, [](QSettings& s) { s.setValue(QStringLiteral("KQ-Viewer/state"), QByteArray(40, '\x02')); }, &error,
            &warning))
            << error.toStdString();
        EXPECT_EQ(warning.isEmpty(), !c.damaged) << warning.toStdString();
        if (c.damaged) {
            EXPECT_TRUE(warning.contains(path)) << warning.toStdString();
        }
        const QSettings back(path, QSettings::IniFormat);
        EXPECT_EQ(back.status(), QSettings::NoError);
        EXPECT_EQ(back.value(QStringLiteral("KQ-Viewer/state")).toByteArray(), QByteArray(40, '\x02'));
        EXPECT_EQ(back.allKeys().size(), c.damaged ? 1 : 2);
        EXPECT_EQ(entries(dir), QStringList {QStringLiteral("layout.ini")});
        // The next save reads the rewritten file cleanly.
        ASSERT_TRUE(qv::saveSettingsSafely(
            path, [](QSettings& s) { s.setValue(QStringLiteral("KQ-Viewer/more"), 1); }, &error, &warning));
        EXPECT_TRUE(warning.isEmpty()) << warning.toStdString();
    }
}

TEST(SaveSettingsSafely, AFullDiskKeepsTheOldFile)
{
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("layout.ini"));
    qv::test::writeBytes(path, "[KQ-Viewer]\nstate=1\n");
    const QByteArray old = qv::test::fileBytes(path);
    for (int size : {300, 3000, 20000}) {
        SCOPED_TRACE(size);
        QString error;
        {
            qv::test::FileSizeLimit limit(200);
            EXPECT_FALSE(qv::saveSettingsSafely(
                path, [size](QSettings& s) { s.setValue(QStringLiteral("KQ-Viewer/geometry"), QByteArray(size, 'g')); },
                &error));
        }
        EXPECT_TRUE(error.contains(QStringLiteral("layout.ini"))) << error.toStdString();
        EXPECT_EQ(qv::test::fileBytes(path), old);
        EXPECT_EQ(entries(dir), QStringList {QStringLiteral("layout.ini")});
    }
}

TEST(SaveSettingsSafely, AReadOnlyFolderKeepsTheOldFile)
{
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("layout.ini"));
    qv::test::writeBytes(path, "[KQ-Viewer]\nstate=1\n");
    qv::test::ReadOnlyFolder readOnly(dir.path());
    ASSERT_TRUE(readOnly.isEffective());
    QString error;
    EXPECT_FALSE(qv::saveSettingsSafely(
        path, [](QSettings& s) { s.setValue(QStringLiteral("a"), 1); }, &error));
    EXPECT_EQ(qv::test::fileBytes(path), QByteArray("[KQ-Viewer]\nstate=1\n"));
}

// A file the user makes gets the umask's mode, never the temporary's 0600; a file saved
// over keeps the mode it had.
TEST(SafeSave, NewFilesTakeTheUmaskModeAndRewrittenFilesKeepTheirs)
{
    using Save = std::function<bool(const QString&)>;
    const std::pair<const char*, Save> writers[] = {
        {"saveFileSafely", [](const QString& path) { return qv::saveFileSafely(path, "new"); }},
        {"SafeSaveGroup",
         [](const QString& path) {
             qv::SafeSaveGroup group;
             const QString temporary = group.temporaryFor(path);
             QFile f(temporary);
             return f.open(QIODevice::WriteOnly) && f.write("new") == 3 && (f.close(), group.commit());
         }},
        {"saveSettingsSafely",
         [](const QString& path) {
             return qv::saveSettingsSafely(path, [](QSettings& s) { s.setValue(QStringLiteral("a/b"), 1); });
         }},
    };
    struct Case
    {
        mode_t umask;
        int created;
    };
    for (const Case c : {Case {022, 0644}, Case {077, 0600}, Case {027, 0640}}) {
        for (const auto& w : writers) {
            SCOPED_TRACE(std::string(w.first) + " umask " + std::to_string(c.umask));
            TempDir dir;
            const QString created = dir.filePath(QStringLiteral("created.ini"));
            const QString rewritten = dir.filePath(QStringLiteral("rewritten.ini"));
            qv::test::writeBytes(rewritten, "[a]\nb=0\n");
            ASSERT_EQ(::chmod(QFile::encodeName(rewritten).constData(), 0664), 0);
            qv::test::ScopedUmask mask(c.umask);
            ASSERT_TRUE(w.second(created));
            ASSERT_TRUE(w.second(rewritten));
            EXPECT_EQ(qv::test::fileMode(created), c.created);
            EXPECT_EQ(qv::test::fileMode(rewritten), 0664);
        }
    }
}

// The number of a process that has ended (so no process has it, until the system gives it
// again); 0 when none could be had.
pid_t endedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || ::kill(pid, 0) == 0)
        return 0;
    return pid;
}

// Waits at most 30 s for the child `pid` to end; its exit status, or -1 (then it is killed).
int finished(pid_t pid)
{
    for (int waited = 0; waited < 3000; ++waited) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        const struct timespec pause = {0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// Runs `body` in a child process; its exit status (0: it held), or -1.
int inChild(const std::function<bool()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body() ? 0 : 1);
    return pid < 0 ? -1 : finished(pid);
}

bool saves(const QString& path, qv::SafeSave::Mode mode, const QByteArray& content, QString* error = nullptr)
{
    qv::SafeSave file(path, mode);
    const bool made = file.open() && file.write(content) && file.commit();
    if (error)
        *error = file.errorString();
    return made;
}

const QByteArray kKey = "00112233445566778899aabbccddeeff\n0011223344556677\n";

// Files that only look like what a dead run left, by their names and by process numbers that
// no process has, are someone's own: they are kept, and so is a file at the name, empty or
// equal to the start of one of them; a new file is then refused for a taken name.
TEST(SafeSave, LeftoversAreNeverJudgedByNameOrProcessNumber)
{
    const pid_t dead = endedProcess();
    ASSERT_GT(dead, 0);
    static const char kContent[] = "\x8e\x11 the ciphertext of a whole users file \x02\xff";
    const QByteArray content(kContent, int(sizeof(kContent) - 1));
    const QByteArray none;
    const struct
    {
        const char* what;
        QByteArray atName; // null: no file at the name
    } cases[] = {
        {"no file at the name", none},
        {"an empty file at the name", QByteArray("")},
        {"the start of a temporary at the name", content.left(40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = dir.filePath(QStringLiteral("users.enc"));
        const QStringList others {QStringLiteral(".users.enc.%1-backup").arg(dead),
                                  QStringLiteral(".users.key.%1-abc123").arg(dead),
                                  QStringLiteral(".users.enc.%1-a1B2c3").arg(dead),
                                  QStringLiteral(".users.enc.0123456789abcdef.making"),
                                  QStringLiteral(".users.enc.0123456789abcdef")};
        for (const QString& name : others)
            qv::test::writeBytes(dir.filePath(name), content);
        if (!c.atName.isNull())
            qv::test::writeBytes(path, c.atName);
        const QStringList before = entries(dir);
        qv::SafeSave::removeLeftovers(path);
        EXPECT_EQ(entries(dir), before);
        QString error;
        EXPECT_EQ(saves(path, qv::SafeSave::CreateNew, "new", &error), c.atName.isNull()) << error.toStdString();
        EXPECT_EQ(qv::test::fileBytes(path), c.atName.isNull() ? QByteArray("new") : c.atName);
        for (const QString& name : others)
            EXPECT_EQ(qv::test::fileBytes(dir.filePath(name)), content) << name.toStdString();
    }
}

// A run that opened a new file and was killed leaves what its record names: it stays while
// the run lives (its record is locked, whatever process number it has) and goes once it
// died; a file someone put at the name since is kept. A secret never has another name: where
// there are no unnamed temporaries it is made at its name, never in a temporary; so is a new
// file where the folder takes no hard links either.
TEST(SafeSave, WhatAKilledRunLeftGoesOnceItDiedAndNeverWhileItLives)
{
    struct Case
    {
        const char* what;
        qv::test::Refusals refused;
        qv::SafeSave::Mode mode;
        bool atName;      // the run made the name at once
        bool replaced;    // once the run died, someone else's file took the name
    };
    qv::test::Refusals noUnnamed;
    noUnnamed.unnamedFiles = true;
    qv::test::Refusals noLinks = noUnnamed;
    noLinks.links = true;
    const Case cases[] = {
        {"named temporary", noUnnamed, qv::SafeSave::CreateNew, false, false},
        {"new file, no links: made at its name", noLinks, qv::SafeSave::CreateNew, true, false},
        {"secret", noUnnamed, qv::SafeSave::CreateSecret, true, false},
        {"secret, no links", noLinks, qv::SafeSave::CreateSecret, true, false},
        {"secret, the name taken since", noLinks, qv::SafeSave::CreateSecret, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = dir.filePath(QStringLiteral("users.key"));
        qv::test::HeldRun run([&] {
            auto* file = new qv::SafeSave(path, c.mode); // held open until the child is killed
            return qv::test::applyRefusals(qv::test::refusalProgram(c.refused)) && file->open() &&
                   file->writesAtName() == c.atName && file->write(kKey);
        });
        ASSERT_TRUE(run.holding());

        const QStringList live = entries(dir);
        EXPECT_EQ(live.size(), 2) << live.join(' ').toStdString();
        EXPECT_EQ(live.contains(QStringLiteral("users.key")), c.atName);
        for (const QString& name : live)
            EXPECT_TRUE(name == QLatin1String("users.key") || name.startsWith(QLatin1String(".users.key.")))
                << name.toStdString();
        qv::SafeSave::removeLeftovers(path);
        EXPECT_EQ(entries(dir), live) << "a live run's files removed";

        EXPECT_EQ(run.kill(), 128 + SIGKILL);
        if (c.replaced) {
            ASSERT_TRUE(QFile::remove(path));
            qv::test::writeBytes(path, "");
        }
        qv::SafeSave::removeLeftovers(path);
        EXPECT_EQ(entries(dir), c.replaced ? QStringList {QStringLiteral("users.key")} : QStringList());
        if (!c.replaced) {
            EXPECT_TRUE(saves(path, c.mode, kKey));
            EXPECT_EQ(qv::test::fileBytes(path), kKey);
        }
    }
}

// A process that opens a run's record or the file it makes at the name just as the run
// locks it (a clean-up looking at the record, a reader probing a file being made) holds the
// lock for a moment: the run waits for it and then holds its record and the file at the name
// locked, so a clean-up leaves what the run made and readers know the file is being made.
TEST(SafeSave, AFileLookedAtAsTheRunLocksItIsStillLockedForTheRun)
{
    struct Case
    {
        const char* what;
        qv::SafeSave::Mode mode;
        int lockCall; // the run's flock that meets the other process (0 first)
    };
    const Case cases[] = {
        {"the record of a named temporary", qv::SafeSave::CreateNew, 0},
        {"the record of a secret", qv::SafeSave::CreateSecret, 0},
        {"a secret made at its name", qv::SafeSave::CreateSecret, 1},
    };
    qv::test::Refusals noUnnamed;
    noUnnamed.unnamedFiles = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = dir.filePath(QStringLiteral("users.key"));
        // As the run enters its `lockCall`-th flock(2), this process opens the file being locked
        // and locks it, as another process looking at it at that moment holds it, until the
        // call returned; once the run has written, it is looked at as it holds, then killed.
        int flocks = 0;
        int held = -1;
        bool met = false;
        long returned = 0;
        bool holding = false;
        qv::test::TraceSetup setup;
        setup.leaving = true;
        const qv::test::TracedRun run = qv::test::traceCalls(
            [&] {
                qv::SafeSave file(path, c.mode);
                if (!qv::test::applyRefusals(qv::test::refusalProgram(noUnnamed)) || !file.open() || !file.write(kKey))
                    return false;
                qv::test::markForTracer(); // killed there, the file still open
                return true;
            },
            [&](const qv::test::TracedCall& call) {
                if (call.number == SYS_flock && !call.leaving && flocks++ == c.lockCall) {
                    const QByteArray file = "/proc/" + QByteArray::number(call.thread) + "/fd/" +
                                            QByteArray::number(qulonglong(call.args[0]));
                    held = ::open(file.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    if (held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0)
                        return qv::test::AtCall::Go;
                    if (held >= 0)
                        ::close(held);
                    held = -1;
                    return qv::test::AtCall::Kill;
                }
                if (call.number == SYS_flock && call.leaving && held >= 0) {
                    met = true;
                    returned = long(call.returned);
                    ::close(held);
                    held = -1;
                    return qv::test::AtCall::Go;
                }
                if (!qv::test::isMarkForTracer(call))
                    return qv::test::AtCall::Go;
                holding = true;
                const QStringList live = entries(dir);
                EXPECT_EQ(live.size(), 2) << live.join(' ').toStdString();
                for (const QString& name : live) {
                    if (name.startsWith(QLatin1String(".users.key.")) && !name.endsWith(QLatin1String(".making")))
                        continue; // a named temporary: its record speaks for it
                    const int probe =
                        ::open(QFile::encodeName(dir.filePath(name)).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    EXPECT_GE(probe, 0);
                    EXPECT_NE(::flock(probe, LOCK_SH | LOCK_NB), 0)
                        << name.toStdString() << " is not locked by its run";
                    ::close(probe);
                }
                qv::SafeSave::removeLeftovers(path);
                EXPECT_EQ(entries(dir), live) << "a live run's files removed";
                return qv::test::AtCall::Kill;
            },
            setup);
        if (!run.failure.isEmpty() || !met)
            GTEST_SKIP() << "the run cannot be traced here: "
                         << (!run.failure.isEmpty()
                                 ? run.failure
                                 : QStringLiteral("the child's flock %1 was not met").arg(c.lockCall))
                                .toStdString();
        EXPECT_EQ(returned, -EWOULDBLOCK) << "the lock was not held over the run's call";
        EXPECT_TRUE(holding);
        EXPECT_TRUE(run.killed);
    }
}

// The names of `folder` that were created and those that were written to, in the order seen,
// from the inotify events `watch` has queued (none of an unnamed temporary).
void namesTouched(int watch, QStringList& created, QStringList& written)
{
    alignas(inotify_event) char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(watch, buffer, sizeof(buffer));
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            const QString name = e->len ? QFile::decodeName(e->name) : QString();
            if ((e->mask & IN_CREATE) && !created.contains(name))
                created << name;
            if ((e->mask & IN_MODIFY) && !written.contains(name))
                written << name;
            at += ssize_t(sizeof(inotify_event)) + e->len;
        }
    }
}

// A new file's content is written to one file with a name only: at the name where the folder
// takes no hard links (never also to a temporary with a name, which a kill could leave), else
// to the temporary that is linked into place whole. Records aside, nothing else gets a name.
// The folders that lack something are made so by refusing calls, and one is a real exFAT
// folder (no O_TMPFILE, no hard links).
TEST(SafeSave, ANewFileIsWrittenOnceWhereverItIsMade)
{
    qv::test::Refusals none;
    qv::test::Refusals noUnnamed;
    noUnnamed.unnamedFiles = true;
    qv::test::Refusals noLinks;
    noLinks.links = true;
    qv::test::Refusals neither = noUnnamed;
    neither.links = true;
    const struct
    {
        const char* what;
        qv::test::Refusals refused;
        qv::SafeSave::Mode mode;
        bool atName; // else in a named temporary
        bool exfat;  // in a real exFAT folder (the last rows)
    } cases[] = {
        {"no unnamed files, no links", neither, qv::SafeSave::CreateNew, true, false},
        {"unnamed files that cannot be linked", noLinks, qv::SafeSave::CreateNew, true, false},
        {"no unnamed files", noUnnamed, qv::SafeSave::CreateNew, false, false},
        {"a secret, no unnamed files, no links", neither, qv::SafeSave::CreateSecret, true, false},
        {"a secret, unnamed files that cannot be linked", noLinks, qv::SafeSave::CreateSecret, true, false},
        {"exFAT", none, qv::SafeSave::CreateNew, true, true},
        {"a secret on exFAT", none, qv::SafeSave::CreateSecret, true, true},
    };
    const QByteArray content(3000, 'u');
    TempDir dir;
    std::unique_ptr<qv::test::ExfatFolder> exfat;
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.exfat && !exfat) {
            exfat = std::make_unique<qv::test::ExfatFolder>(dir.filePath(QStringLiteral("card")));
            if (!exfat->mounted())
                GTEST_SKIP() << "no exFAT folder can be mounted here, its rows are not tried: "
                             << exfat->why().toStdString();
        }
        const QString folder = dir.filePath(QStringLiteral("%1/%2").arg(c.exfat ? "card" : "plain").arg(++row));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/users.enc");
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE | IN_MODIFY), 0);
        EXPECT_EQ(inChild([&] {
                      return qv::test::applyRefusals(qv::test::refusalProgram(c.refused)) && saves(path, c.mode, content);
                  }),
                  0);
        QStringList created;
        QStringList written;
        namesTouched(watch, created, written);
        ::close(watch);
        const auto noRecords = [](QStringList names) {
            names.erase(std::remove_if(names.begin(), names.end(),
                                       [](const QString& n) { return n.endsWith(QLatin1String(".making")); }),
                        names.end());
            return names;
        };
        created = noRecords(created);
        written = noRecords(written);
        // A file written that was never created in the folder is an unnamed temporary.
        written.erase(std::remove_if(written.begin(), written.end(),
                                     [&](const QString& n) { return !created.contains(n); }),
                      written.end());
        ASSERT_EQ(written.size(), 1) << written.join(' ').toStdString();
        if (c.atName) {
            EXPECT_EQ(written.front(), QStringLiteral("users.enc"));
            EXPECT_EQ(created, QStringList {QStringLiteral("users.enc")});
        } else {
            EXPECT_TRUE(written.front().startsWith(QLatin1String(".users.enc."))) << written.front().toStdString();
            EXPECT_EQ(created, (QStringList {written.front(), QStringLiteral("users.enc")}));
        }
        EXPECT_EQ(qv::test::fileBytes(path), content);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList {QStringLiteral("users.enc")});
    }
}

// A users folder of mode 0300 (write and search, no read) cannot be opened to sync it: it
// counts as synced, and the new file is kept and reported made.
TEST(SafeSave, ANewFileInAFolderThatCannotBeReadIsMadeAndKept)
{
    for (const auto mode : {qv::SafeSave::CreateNew, qv::SafeSave::CreateSecret}) {
        SCOPED_TRACE(int(mode));
        TempDir dir;
        const QString path = dir.filePath(QStringLiteral("users.enc"));
        {
            qv::test::RestrictedFolder unreadable(dir.path(), 0300);
            const int readable = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (readable >= 0)
                ::close(readable);
            ASSERT_LT(readable, 0) << "the folder can be read";
            QString error;
            EXPECT_TRUE(saves(path, mode, kKey, &error)) << error.toStdString();
        }
        EXPECT_EQ(qv::test::fileBytes(path), kKey);
        EXPECT_EQ(entries(dir), QStringList {QStringLiteral("users.enc")});
    }
}

// Without /proc, kernels before 6.10 refuse to link an unnamed temporary by its descriptor
// (ENOENT) to a process without CAP_DAC_READ_SEARCH: the new file is made all the same, and
// nothing else is left.
TEST(SafeSave, AnUnnamedTemporaryThatCannotBeLinkedFallsBack)
{
    qv::test::Refusals refused;
    refused.emptyPathLinks = true;
    for (const auto mode : {qv::SafeSave::CreateNew, qv::SafeSave::CreateSecret}) {
        SCOPED_TRACE(int(mode));
        TempDir dir;
        const QString path = dir.filePath(QStringLiteral("users.enc"));
        const int status = inChild([&] {
            if (!qv::test::hideProc())
                ::_exit(2);
            return qv::test::applyRefusals(qv::test::refusalProgram(refused)) && saves(path, mode, kKey);
        });
        if (status == 2)
            GTEST_SKIP() << "no mount namespace can be made here (it needs root)";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(qv::test::fileBytes(path), kKey);
        EXPECT_EQ(entries(dir), QStringList {QStringLiteral("users.enc")});
    }
}

// On vfat (through FUSE) fchmod is not implemented and a file reads back through the
// descriptor that wrote it as zeros: new files are made there all the same, whole as written.
TEST(SafeSave, WhereTheFileSystemKeepsNoModesNewFilesAreMadeWhole)
{
    TempDir dir;
    const QString card = dir.filePath(QStringLiteral("card"));
    qv::test::VfatFolder vfat(card);
    if (!vfat.mounted())
        GTEST_SKIP() << "no vfat folder can be mounted here: " << vfat.why().toStdString();
    const QString users = card + QStringLiteral("/users.enc");
    const QString key = card + QStringLiteral("/users.key");
    QString error;
    EXPECT_TRUE(saves(key, qv::SafeSave::CreateSecret, kKey, &error)) << error.toStdString();
    EXPECT_TRUE(saves(users, qv::SafeSave::CreateNew, QByteArray(3000, 'u'), &error)) << error.toStdString();
    EXPECT_EQ(qv::test::fileBytes(key), kKey);
    EXPECT_EQ(qv::test::fileBytes(users), QByteArray(3000, 'u'));
    EXPECT_FALSE(saves(users, qv::SafeSave::CreateNew, "other", &error));
    EXPECT_EQ(qv::test::fileBytes(users), QByteArray(3000, 'u'));
    EXPECT_EQ(QDir(card).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList {QStringLiteral("users.enc"), QStringLiteral("users.key")}));
}

// A folder whose mount shows every file to group or others (exFAT with umask 022): a
// secret is refused before any of it is written, by whichever way it would be made, and
// leaves nothing; a new file that is no secret is made there as anywhere.
TEST(SafeSave, ASecretIsNeverWrittenWhereTheMountShowsItToOthers)
{
    TempDir dir;
    const QString card = dir.filePath(QStringLiteral("card"));
    qv::test::ExfatFolder exfat(card, 8, QStringLiteral("022"));
    if (!exfat.mounted())
        GTEST_SKIP() << "no exFAT folder can be mounted here: " << exfat.why().toStdString();
    const QString key = card + QStringLiteral("/users.key");
    qv::SafeSave secret(key, qv::SafeSave::CreateSecret);
    EXPECT_FALSE(secret.open() && secret.write(kKey) && secret.commit());
    EXPECT_EQ(secret.reason(),
              QStringLiteral("its folder's file system shows its files to group or others (mode 0755)"));
    EXPECT_EQ(QDir(card).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    QString error;
    EXPECT_TRUE(saves(card + QStringLiteral("/users.enc"), qv::SafeSave::CreateNew, "u", &error))
        << error.toStdString();
}

// A dead run's record that seems to name the file another run is still making at the name
// (on coarse file times the two cannot be told apart by their times): the live run's file,
// locked by it, stays.
TEST(SafeSave, AFileAnotherRunStillMakesAtTheNameIsNeverTakenForADeadRunsOwn)
{
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("users.enc"));
    qv::test::Refusals noLinks;
    noLinks.unnamedFiles = true;
    noLinks.links = true;
    qv::test::HeldRun run([&] {
        auto* file = new qv::SafeSave(path, qv::SafeSave::CreateNew); // held open until the child is killed
        return qv::test::applyRefusals(qv::test::refusalProgram(noLinks)) && file->open() && file->writesAtName();
    });
    ASSERT_TRUE(run.holding());
    const QByteArray made = qv::test::madeLineOf(path);
    ASSERT_FALSE(made.isEmpty());
    qv::test::writeBytes(dir.filePath(QStringLiteral(".users.enc.00112233aabbccdd.making")),
                         qv::test::recordHeadFor("users.enc") + made + "content 3000\n");
    qv::SafeSave::removeLeftovers(path);
    EXPECT_TRUE(QFileInfo::exists(path)) << "the live run's file was removed";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral(".users.enc.00112233aabbccdd.making"))));
    EXPECT_EQ(run.kill(), 128 + SIGKILL);
}

// Creates `name` in the folder `dir` with `bytes`, as whoever runs it.
bool writeAt(int dir, const char* name, const QByteArray& bytes)
{
    const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && qv::writeAll(fd, bytes.constData(), std::size_t(bytes.size())) == 0;
    if (fd >= 0)
        ::close(fd);
    return written;
}

// Every file of `folder`, hidden ones included, with its bytes.
std::map<QString, QByteArray> contentsOf(const QString& folder)
{
    std::map<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        files[name] = qv::test::fileBytes(folder + QLatin1Char('/') + name);
    return files;
}

// In a folder others may write into (mode 1777) a record proves something only when it and
// the files it names are the run's user's: another user's record naming the run's users file
// or key as made by its run (their times copied, a content longer than the file), or the
// run's backup as its temporary, removes nothing, stays, and is returned with why; the run's
// own dead record removes only its own temporary, never another of the run's files under
// that name, nor another user's file at its temporary's name.
TEST(SafeSave, ARecordProvesNothingUnlessItAndTheFilesItNamesAreTheRunsUsers)
{
    const struct
    {
        const char* what;
        const char* target;    // the file the record is for
        bool byOther;          // the record is another user's; else the run's own
        bool made;             // it names the file at the name as made by its run
        const char* temporary; // the temporary it names, or none
        bool othersTemporary;  // another user put a file at the temporary's name
    } cases[] = {
        {"another user's record naming the users file as made", "users.enc", true, true, nullptr, false},
        {"another user's record naming the key file as made", "users.key", true, true, nullptr, false},
        {"another user's record naming the backup as its temporary", "users.enc", true, false, ".users.enc.backup",
         false},
        {"the run's own record naming the backup as its temporary", "users.enc", false, false, ".users.enc.backup",
         false},
        {"the run's own record, another user's file at its temporary's name", "users.enc", false, false,
         ".users.enc.0123456789abcdef", true},
    };
    static const char kCipher[] = "\x8e\x11 the ciphertext of a whole users file \x02\xff";
    const QByteArray cipher(kCipher, int(sizeof(kCipher) - 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString shared = dir.filePath(QStringLiteral("shared"));
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        for (const auto& own : {std::make_pair("users.enc", cipher), std::make_pair("users.key", kKey),
                                std::make_pair(".users.enc.backup", cipher)}) {
            qv::test::writeBytes(shared + QLatin1Char('/') + QLatin1String(own.first), own.second);
            ASSERT_EQ(
                ::chmod(QFile::encodeName(shared + QLatin1Char('/') + QLatin1String(own.first)).constData(), 0600), 0);
        }
        const QString target = shared + QLatin1Char('/') + QLatin1String(c.target);
        const QByteArray recordName = "." + QByteArray(c.target) + ".0123456789abcdef.making";
        QByteArray record = qv::test::recordHeadFor(c.target);
        if (c.temporary)
            record += "temporary " + QByteArray(c.temporary) + "\n";
        if (c.made)
            record += qv::test::madeLineOf(target) + "content 99999\n";
        const int folder = ::open(QFile::encodeName(shared).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        std::vector<qv::test::OtherUserRun> others;
        if (c.othersTemporary)
            others.push_back(qv::test::runAsOtherUser([&] { return writeAt(folder, c.temporary, "theirs"); }));
        if (c.byOther)
            others.push_back(qv::test::runAsOtherUser([&] { return writeAt(folder, recordName.constData(), record); }));
        else
            EXPECT_TRUE(writeAt(folder, recordName.constData(), record));
        ::close(folder);
        for (const auto run : others) {
            if (run == qv::test::OtherUserRun::Refused)
                GTEST_SKIP() << "no process can become uid 1000 here (it needs root and that uid mapped)";
            ASSERT_EQ(run, qv::test::OtherUserRun::Succeeded);
        }

        std::map<QString, QByteArray> expected = contentsOf(shared);
        const std::vector<qv::SafeSave::Unproven> unproven = qv::SafeSave::removeLeftovers(target);
        if (c.byOther) {
            ASSERT_EQ(unproven.size(), 1u);
            EXPECT_EQ(unproven[0].record, shared + QLatin1Char('/') + QString::fromLatin1(recordName));
            EXPECT_EQ(unproven[0].why,
                      QStringLiteral("its owner is uid 1000, not uid %1 that this run runs as").arg(::geteuid()));
        } else {
            EXPECT_TRUE(unproven.empty());
            expected.erase(QString::fromLatin1(recordName));
        }
        EXPECT_EQ(contentsOf(shared), expected);
    }
}

// Another process may put a file of its own at a name the run made meanwhile (in a folder
// others may write into): cancel() removes each name only while it is still the file the run
// made there, and leaves the other file, whichever name it took.
// A record that cannot be written (a full disk) is taken back, and only while its name is still
// the file the run made: a file that took the name meanwhile stays.
TEST(SafeSaveRecord, AFailedRecordLeavesAFileThatTookItsNameMeanwhile)
{
    TempDir dir;
    qv::test::FullDisk disk(dir.path());
    if (!disk.mounted())
        GTEST_SKIP() << "no small tmpfs can be mounted here";
    const QString path = dir.filePath(QStringLiteral("movie.mp4"));
    const QByteArray theirs = "someone else's file";
    // As the run enters the record's first write, the record is moved away, another file takes
    // its name and the disk is filled, so that the write fails.
    long recordFd = -1;
    QByteArray record;
    bool swapped = false;
    qv::test::TraceSetup setup;
    setup.leaving = true;
    const qv::test::TracedRun run = qv::test::traceCalls(
        [&] {
            qv::SafeSaveRecord made(path);
            return !made.open() && made.reason().contains(QStringLiteral("space"), Qt::CaseInsensitive);
        },
        [&](const qv::test::TracedCall& call) {
            if (call.number == SYS_openat && call.leaving && recordFd < 0 && call.returned >= 0) {
                const QByteArray name = qv::test::textAt(call.thread, call.args[1]);
                if (name.endsWith(".making")) {
                    recordFd = long(call.returned);
                    record = name;
                }
            } else if (call.number == SYS_write && !call.leaving && !swapped && recordFd >= 0 &&
                       long(call.args[0]) == recordFd) {
                swapped = true;
                EXPECT_EQ(::rename(record.constData(), QFile::encodeName(dir.filePath(QStringLiteral("moved"))).constData()), 0);
                qv::test::writeBytes(QFile::decodeName(record), theirs);
                EXPECT_TRUE(disk.fill());
            }
            return qv::test::AtCall::Go;
        },
        setup);
    if (!run.failure.isEmpty())
        GTEST_SKIP() << "the run cannot be traced here: " << run.failure.toStdString();
    ASSERT_TRUE(swapped) << "the record's write was not met";
    EXPECT_EQ(run.code, 0) << "the record was made, or failed for another reason";
    EXPECT_EQ(qv::test::fileBytes(QFile::decodeName(record)), theirs);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("moved"))))
        << "the run's own record, moved away, is not its to find";
}

TEST(SafeSave, CancelLeavesAFileThatTookOneOfTheRunsNamesMeanwhile)
{
    qv::test::Refusals noUnnamed;
    noUnnamed.unnamedFiles = true;
    qv::test::Refusals noLinks = noUnnamed;
    noLinks.links = true;
    enum class Name
    {
        Temporary,
        Record,
        AtName
    };
    const struct
    {
        const char* what;
        qv::test::Refusals refused;
        qv::SafeSave::Mode mode;
        Name taken;
    } cases[] = {
        {"the named temporary", noUnnamed, qv::SafeSave::CreateNew, Name::Temporary},
        {"the record", noUnnamed, qv::SafeSave::CreateNew, Name::Record},
        {"the name, made where links are refused", noLinks, qv::SafeSave::CreateNew, Name::AtName},
        {"the name of a secret", noUnnamed, qv::SafeSave::CreateSecret, Name::AtName},
    };
    const QByteArray theirs = "someone else's file";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = dir.filePath(QStringLiteral("users.enc"));
        EXPECT_EQ(inChild([&] {
                      qv::SafeSave file(path, c.mode);
                      if (!qv::test::applyRefusals(qv::test::refusalProgram(c.refused)) || !file.open() ||
                          !file.write(kKey))
                          return false;
                      QString name;
                      for (const QString& e : entries(dir)) {
                          const bool record = e.endsWith(QLatin1String(".making"));
                          if ((c.taken == Name::AtName && e == QLatin1String("users.enc")) ||
                              (c.taken == Name::Record && record) ||
                              (c.taken == Name::Temporary && !record && e.startsWith(QLatin1String(".users.enc."))))
                              name = dir.filePath(e);
                      }
                      if (name.isEmpty() ||
                          ::rename(QFile::encodeName(name).constData(),
                                   QFile::encodeName(dir.filePath(QStringLiteral("moved"))).constData()) != 0)
                          return false;
                      qv::test::writeBytes(name, theirs);
                      file.cancel();
                      return true;
                  }),
                  0);
        const QStringList left = entries(dir);
        ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
        EXPECT_TRUE(left.contains(QStringLiteral("moved"))) << "the run's own file, moved away, is not its to find";
        const QString other = left[left[0] == QLatin1String("moved") ? 1 : 0];
        EXPECT_EQ(qv::test::fileBytes(dir.filePath(other)), theirs) << other.toStdString();
        EXPECT_EQ(other.endsWith(QLatin1String(".making")), c.taken == Name::Record) << other.toStdString();
        EXPECT_EQ(other == QLatin1String("users.enc"), c.taken == Name::AtName) << other.toStdString();
    }
}

} // namespace

#include <libbasics/safesave.h>

#include "filesizelimit.h"
#include "fulldisk.h"
#include "readonlyfolder.h"
#include "scopedumask.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>

#include <fcntl.h>
#include <sys/mount.h>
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

// What a process that died while it made users.enc exclusively left is removed by the next
// one: its temporary, and at the name a part of the file it was writing there. A whole file,
// another file and whatever a running process or another name owns stay.
TEST(SafeSave, LeftoversOfAProcessThatDiedMakingANewFileAreRemoved)
{
    const pid_t dead = endedProcess();
    ASSERT_GT(dead, 0);
    static const char kContent[] = "\x8e\x11 the ciphertext of a whole users file \x02\xff";
    const QByteArray content(kContent, int(sizeof(kContent) - 1));
    const QByteArray none;
    struct Case
    {
        const char* what;
        pid_t maker;
        QByteArray atName; // null: no file at the name
        bool linked;       // the temporary is the file at the name
        bool nameStays;
        bool temporaryStays;
    };
    const Case cases[] = {
        {"the temporary alone", dead, none, false, false, false},
        {"the start of the file at the name", dead, content.left(17), false, false, false},
        {"an empty file at the name", dead, QByteArray(""), false, false, false},
        {"the whole file at the name", dead, content, false, true, false},
        {"the temporary linked to the name", dead, none, true, true, false},
        {"another file at the name", dead, QByteArray("another"), false, true, false},
        {"a longer file at the name", dead, content + "more", false, true, false},
        {"a running process's temporary", ::getpid(), content.left(17), false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = dir.filePath(QStringLiteral("users.enc"));
        const QString temporary = dir.filePath(QStringLiteral(".users.enc.%1-a1B2c3").arg(c.maker));
        qv::test::writeBytes(temporary, content);
        if (c.linked) {
            ASSERT_EQ(::link(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
        } else if (!c.atName.isNull()) {
            qv::test::writeBytes(path, c.atName);
        }
        qv::SafeSave::removeLeftovers(path);
        EXPECT_EQ(QFile::exists(temporary), c.temporaryStays);
        const bool nameTaken = c.linked || !c.atName.isNull();
        EXPECT_EQ(QFile::exists(path), nameTaken && c.nameStays);
        if (nameTaken && c.nameStays) {
            EXPECT_EQ(qv::test::fileBytes(path), c.linked ? content : c.atName);
        }
    }

    // Names that only look like such a temporary are not one.
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("users.enc"));
    const QStringList others {QStringLiteral(".users.enc.%1-a1B2c").arg(dead),
                              QStringLiteral(".users.enc.%1x-a1B2c3").arg(dead),
                              QStringLiteral(".users.enc.-a1B2c3"),
                              QStringLiteral("users.enc.%1-a1B2c3").arg(dead),
                              QStringLiteral(".users.key.%1-a1B2c3").arg(dead),
                              QStringLiteral(".users.enc.a1b2c3d4.enc")};
    qv::test::writeBytes(path, "");
    for (const QString& name : others)
        qv::test::writeBytes(dir.filePath(name), content);
    qv::SafeSave::removeLeftovers(path);
    QStringList expected = others;
    expected << QStringLiteral("users.enc");
    expected.sort();
    EXPECT_EQ(entries(dir), expected);
}

} // namespace

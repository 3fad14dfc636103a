/*
 * Runs EncryptedFile against real files in a test folder and checks what it leaves on disk as well
 * as what it throws. Round trips are compared with the openssl helpers, so the format is held to
 * more than its own reader. A typical failure test notes the bytes or the folder's entries,
 * provokes the error, then expects the code and message, an output buffer that still holds "kept"
 * and an unchanged folder. The key file and the configured key path are shared state that decides
 * each outcome. Tests that need an exFAT or vfat mount skip themselves where none can be made.
 */
#include <libuseraccess/encryptedfile.h>

#include <libsettings/configexception.h>
#include <libsettings/configmgr.h>

#include "exfatfolder.h"
#include "expectthrown.h"
#include "filesizelimit.h"
#include "heldrun.h"
#include "readonlyfolder.h"
#include "syscallrefusals.h"
#include "usersfixture.h"

#include <libbasics/safesave.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qv::EncryptedFile;
using qv::test::expectThrown;

// The tests write and read without first making a key, so the base fixture must already have put a
// good one at keyFile(); tests about the key overwrite or remove that file. codeOf only turns a
// throw into a code that can be compared.
class EncryptedFileTest : public qv::test::UsersTest
{
protected:
    QString file() const { return usersFile(); }

    // The exception's code, or "" when nothing was thrown.
    template <class F>
    QString codeOf(F&& f)
    {
        try {
            f();
        } catch (const qv::ConfigException& e) {
            return e.getCode();
        }
        return QString();
    }
};

// The cipher works on blocks of 8 and padding adds 1 to 8 bytes, so a full last block grows by a
// whole one: 0 bytes become 8, 15 become 16 and 16 become 24. The three lengths are thus no data,
// one byte short of a block boundary, and exactly on it.
TEST_F(EncryptedFileTest, SizesFollowThePaddingAndOpensslReadsThemBack)
{
    for (int n : {0, 15, 16}) {
        QByteArray plain;
        for (int i = 0; i < n; ++i)
            plain.append(char('a' + i % 26));
        EncryptedFile::write(file(), plain);
        const int expected = n == 0 ? 8 : n == 15 ? 16 : 24;
        EXPECT_EQ(QFileInfo(file()).size(), expected) << n;
        EXPECT_EQ(qv::test::opensslDecrypt(file()), plain) << n;
        const QByteArray first = qv::test::readBytes(file());
        // Key and IV come from the key file and nothing random goes in, so a second write has to
        // give identical bytes.
        EncryptedFile::write(file(), plain);
        EXPECT_EQ(qv::test::readBytes(file()), first) << "same plaintext, same bytes";

        QByteArray back("untouched");
        EncryptedFile::read(file(), back);
        // With an empty plaintext read succeeds but leaves the caller's buffer as it was, so an
        // unchanged buffer isn't by itself a sign of failure.
        EXPECT_EQ(back, n == 0 ? QByteArray("untouched") : plain) << n;
    }
}

TEST_F(EncryptedFileTest, ReadsWhatOpensslEnciphers)
{
    const QByteArray plain("1\nALICE:secret:admin\n");
    qv::test::opensslEncrypt(plain, file());
    QByteArray back;
    EncryptedFile::read(file(), back);
    EXPECT_EQ(back, plain);
}

TEST_F(EncryptedFileTest, FileIsPrivateToItsOwner)
{
    EncryptedFile::write(file(), "0\n");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A good key file has two lines, 32 hex digits for the key and 16 for the IV, and gives no right
// to group or others. A refused row breaks either the mode or the text, never both, so the refusal
// has a single cause. For instance left(31) plus "g" has the right length of 32 but a character
// that isn't hex, and "00" after the IV makes 18 digits.
TEST_F(EncryptedFileTest, KeyFileRules)
{
    struct Case
    {
        const char* what;
        QByteArray text;
        int mode;
    };
    const QByteArray key(qv::test::kKeyHex);
    const QByteArray iv(qv::test::kIvHex);
    const Case refused[] = {
        {"group readable", key + "\n" + iv + "\n", 0640},
        {"others readable", key + "\n" + iv + "\n", 0604},
        {"group writable", key + "\n" + iv + "\n", 0620},
        {"others writable", key + "\n" + iv + "\n", 0602},
        {"group executable", key + "\n" + iv + "\n", 0610},
        {"others executable", key + "\n" + iv + "\n", 0601},
        {"one line", key + iv + "\n", 0600},
        {"short key", key.left(30) + "\n" + iv + "\n", 0600},
        {"long iv", key + "\n" + iv + "00\n", 0600},
        {"not hex", key.left(31) + "g\n" + iv + "\n", 0600},
        {"third line", key + "\n" + iv + "\n" + iv + "\n", 0600},
        {"empty", QByteArray(), 0600},
    };
    const QByteArray plain("0\nALICE:pw:\n");
    EncryptedFile::write(file(), plain);
    const QByteArray before = qv::test::readBytes(file());
    for (const Case& c : refused) {
        qv::test::writeKeyFile(keyFile(), c.text, c.mode);
        SCOPED_TRACE(c.what);
        // Key failures are never logged.
        const qv::test::Thrown keyFailure {QStringLiteral("EF_KEY"), nullptr, std::nullopt, qv::test::kNotLogged};
        expectThrown<qv::ConfigException>([&] { EncryptedFile::write(file(), "1\n"); }, keyFailure);
        QByteArray back("kept");
        expectThrown<qv::ConfigException>([&] { EncryptedFile::read(file(), back); }, keyFailure);
        EXPECT_EQ(back, QByteArray("kept"));
        EXPECT_EQ(qv::test::readBytes(file()), before) << c.what;
    }

    // Line ends and letter case are free, and mode 0400 is enough because the key is only read.
    // Getting back the text written under the first spelling shows that these spellings give the
    // same key.
    const Case accepted[] = {
        {"no last line feed", key + "\n" + iv, 0600},
        {"upper case, carriage returns", key.toUpper() + "\r\n" + iv.toUpper() + "\r\n", 0400},
    };
    for (const Case& c : accepted) {
        qv::test::writeKeyFile(keyFile(), c.text, c.mode);
        QByteArray back;
        EncryptedFile::read(file(), back);
        EXPECT_EQ(back, plain) << c.what;
    }

    // Owned by another user (only root can give a file away).
    if (::geteuid() == 0) {
        // Text and mode are good here and root could read the file anyway, so only a check of the
        // owner can refuse it.
        qv::test::writeKeyFile(keyFile(), key + "\n" + iv + "\n", 0600);
        ASSERT_EQ(::chown(QFile::encodeName(keyFile()).constData(), 4321, 4321), 0);
        EXPECT_EQ(codeOf([&] { EncryptedFile::write(file(), "1\n"); }), QStringLiteral("EF_KEY"));
        EXPECT_EQ(qv::test::readBytes(file()), before);
    }

    QFile::remove(keyFile());
    EXPECT_EQ(codeOf([&] { EncryptedFile::write(file(), "1\n"); }), QStringLiteral("EF_KEY"));
}

TEST_F(EncryptedFileTest, ConfiguredKeyFileWinsOverTheOneBeside)
{
    qv::test::TempDir other;
    const QString configured = other.filePath(QStringLiteral("install.key"));
    qv::test::writeKeyFile(configured, "ffeeddccbbaa99887766554433221100\n0011223344556677\n");
    qv::ConfigMgr::instance()->configMain().set(QStringLiteral("users_key_file"), configured);
    EncryptedFile::write(file(), "0\n");
    qv::ConfigMgr::instance()->configMain().set(QStringLiteral("users_key_file"), QString());
    QByteArray besideKey;
    const QString code = codeOf([&] { EncryptedFile::read(file(), besideKey); });
    // A wrong key usually ruins the padding, but the last deciphered byte can happen to look like
    // valid padding; read then succeeds with other bytes, so both outcomes count as proof.
    EXPECT_TRUE(code == QStringLiteral("EF_R_FINAL") || besideKey != QByteArray("0\n")) << "the key beside it";
    qv::ConfigMgr::instance()->configMain().set(QStringLiteral("users_key_file"), configured);
    QFile::remove(keyFile());
    QByteArray back;
    EncryptedFile::read(file(), back);
    EXPECT_EQ(back, QByteArray("0\n"));
}

TEST_F(EncryptedFileTest, FailuresAndTheirCodes)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        const char* code;
        QString message;
    };
    // A file that is empty or cut short, as a run stopped while it made the file at its name
    // leaves it, says so and what to do.
    const QString cut = QStringLiteral("Error, the file %1 is empty or cut short (%2 bytes, not whole blocks of 8): it "
                                       "was not written whole. Remove it and make it again (firstadmin makes a new "
                                       "users file), or put back a copy.");
    // Padded output is never empty, so length 0 is refused like 12, which isn't a multiple of 8.
    // Sixteen bytes are two whole blocks and get as far as deciphering, where the padding fails;
    // the message differs although the code is the same.
    const Case cases[] = {
        {"empty file", QByteArray(), "EF_R_FINAL", cut.arg(file()).arg(0)},
        {"length not a multiple of 8", QByteArray(12, 'x'), "EF_R_FINAL", cut.arg(file()).arg(12)},
        {"whole blocks, bad padding", QByteArray(16, 'x'), "EF_R_FINAL", QStringLiteral("error in decrypt final\n")},
    };
    for (const Case& c : cases) {
        qv::test::writeBytes(file(), c.bytes);
        SCOPED_TRACE(c.what);
        QByteArray back("kept");
        expectThrown<qv::ConfigException>([&] { EncryptedFile::read(file(), back); },
                                          {QString::fromLatin1(c.code), c.message});
        EXPECT_EQ(back, QByteArray("kept"));
    }

    const QString missing = _dir->filePath(QStringLiteral("none.enc"));
    try {
        QByteArray back;
        EncryptedFile::read(missing, back);
        FAIL() << "no throw";
    } catch (const qv::ConfigException& e) {
        EXPECT_EQ(e.getCode(), QStringLiteral("EF_R_OPEN"));
        EXPECT_EQ(e.getMessage(), QStringLiteral("Error, cannot open file %1.").arg(missing));
        EXPECT_EQ(e.getOrigin(), qv::CONFIG);
    }

    // A folder that doesn't exist can't hold a key beside the users file; naming the key in the
    // configuration gets write past EF_KEY, to the failure to open.
    qv::ConfigMgr::instance()->configMain().set(QStringLiteral("users_key_file"), keyFile());
    const QString noFolder = _dir->filePath(QStringLiteral("absent/users.enc"));
    EXPECT_EQ(codeOf([&] { EncryptedFile::write(noFolder, "0\n"); }), QStringLiteral("EF_W_OPEN"));
    EXPECT_FALSE(QFileInfo::exists(_dir->filePath(QStringLiteral("absent"))));
}

TEST_F(EncryptedFileTest, FailedSaveKeepsTheOldFileAndLeavesNoTemporary)
{
    EncryptedFile::write(file(), "0\nALICE:pw:\n");
    const QByteArray before = qv::test::readBytes(file());
    const QStringList entries = QDir(_dir->path()).entryList(QDir::Files | QDir::Hidden);
    {
        // 200 bytes pad to 208, well over the limit of 32, so the new content can't be written
        // whole. The block ends the limit before the folder is examined.
        qv::test::FileSizeLimit limit(32);
        EXPECT_EQ(codeOf([&] { EncryptedFile::write(file(), QByteArray(200, 'u')); }), QStringLiteral("EF_W_WRITE"));
    }
    EXPECT_EQ(qv::test::readBytes(file()), before);
    EXPECT_EQ(QDir(_dir->path()).entryList(QDir::Files | QDir::Hidden), entries);
}

// Opens the write end of `fifo` after `afterMs`, and again until the object dies, so that a
// reader left waiting in open() for a writer is released: its test fails instead of hanging.
class FifoRelease
{
public:
    FifoRelease(const QString& fifo, int afterMs) : _fifo(QFile::encodeName(fifo)), _afterMs(afterMs) {}
    ~FifoRelease()
    {
        {
            // _stop is set under the mutex so that the thread can't test it, miss the change and
            // then sleep through the notification. The lock is released before join, or _run could
            // never wake and end.
            std::lock_guard<std::mutex> lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        _thread.join();
    }

private:
    // Sleeps for _afterMs first, so a test that doesn't hang ends with no open at all. After that
    // it tries every 50 ms, as one test may get stuck in several opens one after the other. The
    // waits release the mutex, which lets the destructor set _stop.
    void _run()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        if (_wake.wait_for(lock, std::chrono::milliseconds(_afterMs), [this] { return _stop; }))
            return;
        while (!_stop) {
            // O_NONBLOCK makes this open of a FIFO fail at once (ENXIO) when no reader waits,
            // instead of blocking with the mutex held. With a reader waiting it succeeds, which
            // ends the reader's own open; the close then leaves the reader at end of file.
            const int fd = ::open(_fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            _wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return _stop; });
        }
    }

    const QByteArray _fifo;
    const int _afterMs;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stop = false;
    // Declared last, since members are initialised in this order: the thread starts at once in
    // _run and uses the path, the delay, the mutex, the condition and _stop, which must all exist
    // by then.
    std::thread _thread {[this] { _run(); }};
};

// A key file or users file that is a FIFO, a folder or a device is refused at once, by its
// kind, and left as it is.
TEST_F(EncryptedFileTest, FilesThatAreNotRegularAreRefusedWithoutWaiting)
{
    const auto fifo = [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; };
    const auto folder = [](const QString& path) { return QDir().mkdir(path); };
    const auto deviceLink = [](const QString& path) { return QFile::link(QStringLiteral("/dev/null"), path); };
    struct Case
    {
        const char* what;
        bool keyFile;
        std::function<bool(const QString&)> make; // none: the configuration names /dev/null
        mode_t kind;
    };
    const Case cases[] = {
        {"key file: FIFO", true, fifo, S_IFIFO},
        {"key file: folder", true, folder, S_IFDIR},
        {"key file: link to a device", true, deviceLink, S_IFCHR},
        {"key file: a device named by the configuration", true, nullptr, S_IFCHR},
        {"users file: FIFO", false, fifo, S_IFIFO},
        {"users file: folder", false, folder, S_IFDIR},
        {"users file: link to a device", false, deviceLink, S_IFCHR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv::test::resetUserSingletons();
        // The case before may have left a FIFO, a folder or a link at either path. isDir follows
        // links, hence the second test: rmdir can't remove a link, and remove can't remove a
        // folder.
        for (const QString& path : {file(), keyFile()}) {
            if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                QDir().rmdir(path);
            else
                QFile::remove(path);
        }
        qv::test::writeKeyFile(keyFile(), QByteArray(qv::test::kKeyHex) + "\n" + qv::test::kIvHex + "\n");
        const QString target = c.keyFile ? (c.make ? keyFile() : QStringLiteral("/dev/null")) : file();
        // For a key case the users file is made first, with the good key, so that the refused read
        // below can only be due to the key file.
        if (c.keyFile) {
            EncryptedFile::write(file(), "0\n");
            if (c.make) {
                ASSERT_TRUE(QFile::remove(keyFile()));
            } else {
                qv::ConfigMgr::instance()->configMain().set(QStringLiteral("users_key_file"), target);
            }
        }
        if (c.make) {
            ASSERT_TRUE(c.make(target));
        }
        // The release comes after 20 s while the test allows 10 s: code that waits in open is
        // freed in the end, but the elapsed time then exceeds the limit and the case fails.
        const FifoRelease release(target, 20000);
        const qv::test::Thrown refused =
            c.keyFile ? qv::test::Thrown {QStringLiteral("EF_KEY"),
                                          QStringLiteral("Users key file %1 is not a regular file.").arg(target),
                                          std::nullopt, qv::test::kNotLogged}
                      : qv::test::Thrown {
                            QStringLiteral("EF_R_OPEN"),
                            QStringLiteral("Error, cannot open file %1: it is not a regular file.").arg(target)};
        QElapsedTimer took;
        took.start();
        QByteArray back("kept");
        expectThrown<qv::ConfigException>([&] { EncryptedFile::read(file(), back); }, refused);
        EXPECT_EQ(back, QByteArray("kept"));
        if (c.keyFile)
            expectThrown<qv::ConfigException>([&] { EncryptedFile::write(file(), "1\n"); }, refused);
        EXPECT_LT(took.elapsed(), 10000);
        struct stat st;
        // stat follows links, so a link to /dev/null reports S_IFCHR; a FIFO or folder replaced by
        // a regular file would show here.
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
        qv::ConfigMgr::instance()->configMain().set(QStringLiteral("users_key_file"), QString());
    }
}

// A new file is made whole, mode 0600, and readable; a name already taken, by a file or by
// a link even to nothing, is never replaced, and nothing is left beside it.
TEST_F(EncryptedFileTest, CreateMakesANewFileAndNeverReplacesOne)
{
    const QByteArray plain("0\nALICE:pw:\n");
    EncryptedFile::create(file(), plain);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(qv::test::opensslDecrypt(file()), plain);

    const QString other = _dir->filePath(QStringLiteral("other"));
    qv::test::writeBytes(other, "other");
    const struct
    {
        const char* what;
        std::function<void()> take;
        QString check; // a file that must keep "other"
    } taken[] = {
        {"a file", [] {}, QString()},
        {"a link to a file",
         [&] {
             QFile::remove(file());
             QFile::link(other, file());
         },
         other},
        {"a link to nothing",
         [&] {
             QFile::remove(file());
             QFile::link(_dir->filePath(QStringLiteral("none")), file());
         },
         QString()},
    };
    for (const auto& c : taken) {
        SCOPED_TRACE(c.what);
        // The first case uses the file that create made above, so the order of the rows matters:
        // the later ones remove it and put a link in its place.
        c.take();
        const QByteArray before = qv::test::readBytes(file());
        // QDir::System is needed to see a link to nothing; without it the last case would compare
        // lists that lack the name in question.
        const QStringList entries =
            QDir(_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        expectThrown<qv::ConfigException>(
            [&] { EncryptedFile::create(file(), "1\n"); },
            {QStringLiteral("EF_W_EXISTS"), QStringLiteral("Error, the file %1 already exists.").arg(file())});
        EXPECT_EQ(qv::test::readBytes(file()), before);
        if (!c.check.isEmpty()) {
            EXPECT_EQ(qv::test::readBytes(c.check), QByteArray("other"));
        }
        EXPECT_EQ(QDir(_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  entries);
        EXPECT_FALSE(QFileInfo(_dir->filePath(QStringLiteral("none"))).exists());
    }
}

// What a folder holds, hidden entries included.
QStringList entriesOf(const QString& folder)
{
    // entryList sorts by name by default, so the result can be compared with a list written out in
    // that order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A folder that takes no hard links (exFAT, as on a memory card): the key file and the
// users file are made there, whole, and a name already taken is still never replaced.
TEST_F(EncryptedFileTest, WhereTheFolderTakesNoHardLinksCreateMakesTheFilesAndNeverReplacesOne)
{
    const QString card = _dir->filePath(QStringLiteral("card"));
    qv::test::ExfatFolder exfat(card);
    if (!exfat.mounted())
        GTEST_SKIP() << "no exFAT folder can be mounted here: " << exfat.why().toStdString();
    const QString users = card + QStringLiteral("/users.enc");
    const QString key = card + QStringLiteral("/users.key");
    const QByteArray plain("0\nALICE:pw:admin\n");
    // The key comes first because create enciphers with it, and the folder is new and holds none.
    EncryptedFile::createKeyFile(key);
    EncryptedFile::create(users, plain);
    EXPECT_EQ(entriesOf(card), (QStringList {QStringLiteral("users.enc"), QStringLiteral("users.key")}));
    QByteArray back;
    EncryptedFile::read(users, back);
    EXPECT_EQ(back, plain);

    const QByteArray usersBytes = qv::test::readBytes(users);
    const QByteArray keyBytes = qv::test::readBytes(key);
    expectThrown<qv::ConfigException>(
        [&] { EncryptedFile::create(users, "1\n"); },
        {QStringLiteral("EF_W_EXISTS"), QStringLiteral("Error, the file %1 already exists.").arg(users)});
    expectThrown<qv::ConfigException>([&] { EncryptedFile::createKeyFile(key); },
                                      {QStringLiteral("EF_KEY_CREATE"),
                                       QStringLiteral("Cannot make the users key file %1: File exists.").arg(key),
                                       std::nullopt, qv::test::kNotLogged});
    EXPECT_EQ(qv::test::readBytes(users), usersBytes);
    EXPECT_EQ(qv::test::readBytes(key), keyBytes);
    EXPECT_EQ(entriesOf(card), (QStringList {QStringLiteral("users.enc"), QStringLiteral("users.key")}));
}

// A create that fails says why, as the system says it, and leaves nothing behind.
TEST_F(EncryptedFileTest, AFailedCreateNamesTheSystemsReasonAndLeavesNothing)
{
    const QByteArray plain = "0\nALICE:" + QByteArray(150, 'p') + ":admin\n";
    const QStringList before = entriesOf(_dir->path());
    {
        qv::test::ReadOnlyFolder readOnly(_dir->path());
        ASSERT_TRUE(readOnly.isEffective());
        expectThrown<qv::ConfigException>(
            [&] { EncryptedFile::create(file(), plain); },
            {QStringLiteral("EF_W_OPEN"),
             QStringLiteral("Error, cannot open file %1: Permission denied.").arg(file())});
    }
    EXPECT_EQ(entriesOf(_dir->path()), before);
    {
        qv::test::FileSizeLimit limit(64);
        expectThrown<qv::ConfigException>(
            [&] { EncryptedFile::create(file(), plain); },
            {QStringLiteral("EF_W_WRITE"), QStringLiteral("Error, cannot write file %1: File too large.").arg(file())});
    }
    EXPECT_EQ(entriesOf(_dir->path()), before);
}

// Where the folder takes no hard links the users file is written at its name: when the
// disk fills up there, the part written is removed again and the message says why.
TEST_F(EncryptedFileTest, WhereTheFolderTakesNoHardLinksAFailedCreateRemovesWhatItWrote)
{
    const QString card = _dir->filePath(QStringLiteral("card"));
    qv::test::ExfatFolder exfat(card, 4);
    if (!exfat.mounted())
        GTEST_SKIP() << "no exFAT folder can be mounted here: " << exfat.why().toStdString();
    const QString users = card + QStringLiteral("/users.enc");
    const QString key = card + QStringLiteral("/users.key");
    EncryptedFile::createKeyFile(key);
    // Room for one copy of the content (one cluster), not for two.
    const QString filler = card + QStringLiteral("/filler");
    {
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // flush hands QFile's own buffer to the file system after each block, so that freeBytes
        // counts it and a full disk ends the loop.
        while (exfat.freeBytes() > 0 && f.write(block) == block.size() && f.flush()) {}
        f.close();
        ASSERT_EQ(exfat.freeBytes(), 0);
        // Cutting the last 4096 bytes gives back one cluster. The users file needs 24 bytes (17 of
        // text, padded) and so one cluster: a first copy fits, a second made while that one exists
        // doesn't.
        ASSERT_TRUE(f.resize(f.size() - 4096));
    }
    // With larger clusters the cut may free nothing, and with smaller ones several, so there
    // wouldn't be room for exactly one copy.
    if (exfat.freeBytes() != 4096)
        GTEST_SKIP() << "clusters of " << exfat.freeBytes() << " bytes, not 4096";
    const QStringList before = entriesOf(card);
    expectThrown<qv::ConfigException>(
        [&] { EncryptedFile::create(users, "0\nALICE:pw:admin\n"); },
        {QStringLiteral("EF_W_WRITE"),
         QStringLiteral("Error, cannot write file %1: No space left on device.").arg(users)});
    EXPECT_EQ(entriesOf(card), before);
    // Free space is compared as well as names, since a file removed from the folder but still open
    // would keep its cluster.
    EXPECT_EQ(exfat.freeBytes(), 4096);
}

// A key file that is the users file itself, however it is spelled, is refused by every
// operation before anything is read or made.
TEST_F(EncryptedFileTest, AKeyFileThatIsTheFileItselfIsRefused)
{
    QDir().mkpath(_dir->filePath(QStringLiteral("sub")));
    QDir().mkpath(_dir->filePath(QStringLiteral("hop")));
    ASSERT_TRUE(QFile::link(_dir->path(), _dir->filePath(QStringLiteral("alias"))));
    // "hop/jump/.." is the users folder on disk, "hop" when spelled.
    ASSERT_TRUE(QFile::link(_dir->filePath(QStringLiteral("sub")), _dir->filePath(QStringLiteral("hop/jump"))));
    // In the row that uses this link the users file doesn't exist, so the match has to be found
    // from where the link leads, not from a file.
    ASSERT_TRUE(QFile::link(file(), _dir->filePath(QStringLiteral("site.key"))));
    struct Case
    {
        const char* what;
        QString key;
        bool fileExists;
    };
    // Where the file doesn't exist, both names must be resolved to the same place: hop/jump leads
    // to sub, so hop/jump/.. is sub's parent, the users folder, though dropping "jump/.." as text
    // would give hop/users.enc. A hard link is the opposite case: its path never leads to
    // users.enc, so just the identity of the file on disk gives it away, and the file has to
    // exist.
    const Case cases[] = {
        {"the same path", file(), false},
        {"spelled with ..", _dir->filePath(QStringLiteral("sub/../users.enc")), false},
        {"through a link to the folder", _dir->filePath(QStringLiteral("alias/users.enc")), false},
        {"a link's .. on disk", _dir->filePath(QStringLiteral("hop/jump/../users.enc")), false},
        {"a link to the users file", _dir->filePath(QStringLiteral("site.key")), false},
        {"a hard link of the users file", _dir->filePath(QStringLiteral("hard.key")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(file());
        QFile::remove(_dir->filePath(QStringLiteral("hard.key")));
        if (c.fileExists) {
            EncryptedFile::write(file(), "0\n");
            ASSERT_EQ(::link(QFile::encodeName(file()).constData(), QFile::encodeName(c.key).constData()), 0);
        }
        qv::ConfigMgr::instance()->configMain().set(QStringLiteral("users_key_file"), c.key);
        const QStringList before = entriesOf(_dir->path());
        const QByteArray bytes = c.fileExists ? qv::test::readBytes(file()) : QByteArray();
        const qv::test::Thrown refused {
            QStringLiteral("EF_KEY"),
            QStringLiteral("Users key file %1 is the users file %2 itself: it must be another file.")
                .arg(c.key, file()),
            std::nullopt, qv::test::kNotLogged};
        expectThrown<qv::ConfigException>([&] { EncryptedFile::write(file(), "1\n"); }, refused);
        expectThrown<qv::ConfigException>([&] { EncryptedFile::create(file(), "1\n"); }, refused);
        if (c.fileExists) {
            QByteArray back("kept");
            expectThrown<qv::ConfigException>([&] { EncryptedFile::read(file(), back); }, refused);
            EXPECT_EQ(back, QByteArray("kept"));
            EXPECT_EQ(qv::test::readBytes(file()), bytes);
        }
        EXPECT_EQ(entriesOf(_dir->path()), before);
        qv::ConfigMgr::instance()->configMain().set(QStringLiteral("users_key_file"), QString());
    }
}

// A key file that is empty, as a run stopped while it made the key leaves it, or one that a
// run is still making (it holds the file locked), says so instead of calling it malformed.
TEST_F(EncryptedFileTest, AKeyFileThatIsEmptyOrBeingMadeSaysSo)
{
    EncryptedFile::write(file(), "0\n");
    qv::test::writeKeyFile(keyFile(), QByteArray());
    const qv::test::Thrown empty {
        QStringLiteral("EF_KEY"),
        QStringLiteral("Users key file %1 is empty, as a run stopped while it made the key leaves it: remove it and "
                       "make the key again (firstadmin makes one where there is none).")
            .arg(keyFile()),
        std::nullopt, qv::test::kNotLogged};
    QByteArray back("kept");
    expectThrown<qv::ConfigException>([&] { EncryptedFile::read(file(), back); }, empty);

    // flock binds to the open file description, so this lock also stands against another open in
    // the same process; that is why the test needs no second program.
    const int maker = ::open(QFile::encodeName(keyFile()).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(maker, 0);
    ASSERT_EQ(::flock(maker, LOCK_EX), 0);
    // The lock belongs to the inode, so writeKeyFile has to rewrite the file in place for it to
    // hold. Empty text and the key line alone are stages of a key being made; without the lock
    // they would count as an empty or a malformed file.
    for (const QByteArray& part : {QByteArray(), QByteArray(qv::test::kKeyHex)}) {
        qv::test::writeKeyFile(keyFile(), part);
        expectThrown<qv::ConfigException>(
            [&] { EncryptedFile::read(file(), back); },
            {QStringLiteral("EF_KEY"),
             QStringLiteral("Users key file %1 is being made by another program: try again once it is done.")
                 .arg(keyFile()),
             std::nullopt, qv::test::kNotLogged});
    }
    ::close(maker);
    EXPECT_EQ(back, QByteArray("kept"));
}

// Where the folder has neither unnamed temporaries nor hard links a new users file is made
// at its name: while its maker lives the file, still empty, is being made and says so; once
// the maker was killed it is a file not written whole.
TEST_F(EncryptedFileTest, AUsersFileBeingMadeAtItsNameSaysSo)
{
    // With both refused SafeSave can't prepare the content apart and then give it the name, so it
    // opens the name itself; writesAtName confirms that the test got this case.
    qv::test::Refusals refused;
    refused.unnamedFiles = true;
    refused.links = true;
    qv::test::HeldRun maker([&] {
        auto* made = new qv::SafeSave(file(), qv::SafeSave::CreateNew); // held open until the maker is killed
        return qv::test::applyRefusals(qv::test::refusalProgram(refused)) && made->open() && made->writesAtName();
    });
    ASSERT_TRUE(maker.holding());
    EXPECT_EQ(QFileInfo(file()).size(), 0);
    QByteArray back("kept");
    // The same empty file gets two answers: EF_R_OPEN while the maker lives and EF_R_FINAL after
    // the kill. A reader that looked at the size alone could not tell them apart.
    expectThrown<qv::ConfigException>(
        [&] { EncryptedFile::read(file(), back); },
        {QStringLiteral("EF_R_OPEN"),
         QStringLiteral("Error, the file %1 is being made by another program: try again once it is done.").arg(file())});

    // SIGKILL can't be caught, so the maker has no chance to remove the file; its status reads 128
    // + 9 = 137.
    EXPECT_EQ(maker.kill(), 128 + SIGKILL);
    expectThrown<qv::ConfigException>(
        [&] { EncryptedFile::read(file(), back); },
        {QStringLiteral("EF_R_FINAL"),
         QStringLiteral("Error, the file %1 is empty or cut short (0 bytes, not whole blocks of 8): it was not written "
                        "whole. Remove it and make it again (firstadmin makes a new users file), or put back a copy.")
             .arg(file())});
    EXPECT_EQ(back, QByteArray("kept"));
}

// vfat through FUSE keeps no modes (fchmod: ENOSYS) and reads a file back through the
// descriptor that wrote it as zeros: the key and the users file are made there all the
// same, and read back whole.
TEST_F(EncryptedFileTest, WhereTheFileSystemKeepsNoModesTheFilesAreMadeAndReadBack)
{
    const QString card = _dir->filePath(QStringLiteral("card"));
    qv::test::VfatFolder vfat(card);
    if (!vfat.mounted())
        GTEST_SKIP() << "no vfat folder can be mounted here: " << vfat.why().toStdString();
    const QString users = card + QStringLiteral("/users.enc");
    const QString key = card + QStringLiteral("/users.key");
    const QByteArray plain("0\nALICE:pw:admin\n");
    // createKeyFile is told which users file the key is for, and can so refuse a key path that is
    // the same file.
    EncryptedFile::createKeyFile(key, users);
    EncryptedFile::create(users, plain);
    QByteArray back;
    EncryptedFile::read(users, back);
    EXPECT_EQ(back, plain);
    EXPECT_EQ(entriesOf(card), (QStringList {QStringLiteral("users.enc"), QStringLiteral("users.key")}));
}

// A key file the mount would show to group or others (exFAT mounted with umask 022) is
// refused before the key is written, with that reason, and nothing is left.
TEST_F(EncryptedFileTest, AKeyFileTheMountShowsToOthersIsRefusedBeforeTheKeyIsWritten)
{
    const QString card = _dir->filePath(QStringLiteral("card"));
    // exFAT stores no permissions, so the mount's umask decides them: 0777 without 022 is 0755,
    // the mode named in the message.
    qv::test::ExfatFolder exfat(card, 8, QStringLiteral("022"));
    if (!exfat.mounted())
        GTEST_SKIP() << "no exFAT folder can be mounted here: " << exfat.why().toStdString();
    const QString key = card + QStringLiteral("/users.key");
    expectThrown<qv::ConfigException>(
        [&] { EncryptedFile::createKeyFile(key, card + QStringLiteral("/users.enc")); },
        {QStringLiteral("EF_KEY_CREATE"),
         QStringLiteral("Cannot make the users key file %1: its folder's file system shows its files to group or "
                        "others (mode 0755).")
             .arg(key),
         std::nullopt, qv::test::kNotLogged});
    // Not even an empty key file may stay, as it would block the next attempt with "File exists".
    EXPECT_EQ(entriesOf(card), QStringList());
}

// On a folder that ignores letter case (exFAT), a key file named as the users file in other
// letters is the users file: refused before the key is written, nothing left.
TEST_F(EncryptedFileTest, AKeyFileThatIsTheUsersFileInOtherLettersIsRefused)
{
    const QString card = _dir->filePath(QStringLiteral("card"));
    qv::test::ExfatFolder exfat(card);
    if (!exfat.mounted())
        GTEST_SKIP() << "no exFAT folder can be mounted here: " << exfat.why().toStdString();
    const QString users = card + QStringLiteral("/users.enc");
    // As text the two paths differ and neither file exists yet, so a plain comparison of strings
    // would let this pass; create would then find the key under the users file's name.
    const QString key = card + QStringLiteral("/USERS.ENC");
    expectThrown<qv::ConfigException>(
        [&] { EncryptedFile::createKeyFile(key, users); },
        {QStringLiteral("EF_KEY"),
         QStringLiteral("Users key file %1 is the users file %2 itself: it must be another file.").arg(key, users),
         std::nullopt, qv::test::kNotLogged});
    EXPECT_EQ(entriesOf(card), QStringList());
}

} // namespace

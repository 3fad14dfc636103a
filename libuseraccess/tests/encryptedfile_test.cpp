#include <libuseraccess/encryptedfile.h>

#include <libsettings/configexception.h>
#include <libsettings/configmgr.h>

#include "expectthrown.h"
#include "filesizelimit.h"
#include "usersfixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using qv::EncryptedFile;
using qv::test::expectThrown;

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
        EncryptedFile::write(file(), plain);
        EXPECT_EQ(qv::test::readBytes(file()), first) << "same plaintext, same bytes";

        QByteArray back("untouched");
        EncryptedFile::read(file(), back);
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
    };
    const Case cases[] = {
        {"empty file", QByteArray(), "EF_R_FINAL"},
        {"length not a multiple of 8", QByteArray(12, 'x'), "EF_R_FINAL"},
    };
    for (const Case& c : cases) {
        qv::test::writeBytes(file(), c.bytes);
        SCOPED_TRACE(c.what);
        QByteArray back("kept");
        expectThrown<qv::ConfigException>([&] { EncryptedFile::read(file(), back); },
                                          {QString::fromLatin1(c.code), "error in decrypt final\n"});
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
        qv::test::FileSizeLimit limit(32);
        EXPECT_EQ(codeOf([&] { EncryptedFile::write(file(), QByteArray(200, 'u')); }), QStringLiteral("EF_W_WRITE"));
    }
    EXPECT_EQ(qv::test::readBytes(file()), before);
    EXPECT_EQ(QDir(_dir->path()).entryList(QDir::Files | QDir::Hidden), entries);
}

} // namespace

/*
 * Gives tests of user accounts a fresh folder, key file and set of singletons, and a second
 * implementation to compare the library with: the openssl command line. Both sides meet in kKeyHex
 * and kIvHex, which SetUp() writes to the key file and cipherArgs() passes to openssl, so either
 * can read what the other enciphered. The singletons and the hash iteration count are
 * process-wide, which is why TearDown() resets them too.
 */
#include "usersfixture.h"

#include <libbasics/destructormgr.h>
#include <libsettings/configmgr.h>
#include <libsettings/env.h>
#include <libuseraccess/encryptedfile.h>
#include <libuseraccess/passwordhash.h>
#include <libuseraccess/useraccess.h>
#include <libuseraccess/usermgr.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

namespace qv {
namespace test {

const char* const kKeyHex = "00112233445566778899aabbccddeeff";
const char* const kIvHex = "0123456789abcdef";

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // Unlike fileBytes(), this gives the same empty result for a missing file as for an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeKeyFile(const QString& path, const QByteArray& text, int mode)
{
    writeBytes(path, text);
    // chmod sets exactly these bits, whatever the umask. It comes after the write, so that a mode
    // without write permission does not stop the write to a new file.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

bool runOpenssl(const QStringList& args, const QByteArray& input, QByteArray* output)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (program.isEmpty()) {
        ADD_FAILURE() << "the openssl command-line tool is needed (scripts/install-deps.sh installs it)";
        return false;
    }
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted())
        return false;
    p.write(input);
    // Marks the end of the input; without it openssl enc would go on waiting for more until the
    // timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return false;
    // Filled even when openssl then turns out to have failed; left untouched when it did not start
    // or ran out of time.
    if (output)
        *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

namespace {

QStringList cipherArgs(bool decrypt, const QString& file)
{
    QStringList args {QStringLiteral("enc")};
    if (decrypt)
        args << QStringLiteral("-d");
    // With key and IV given in hex, openssl derives nothing from a password and writes no salt
    // header. Blowfish is in the legacy provider of OpenSSL 3, and naming one provider stops the
    // default one from loading by itself, so both are named.
    args << QStringLiteral("-bf-cbc") << QStringLiteral("-K") << QString::fromLatin1(kKeyHex) << QStringLiteral("-iv")
         << QString::fromLatin1(kIvHex) << QStringLiteral("-provider") << QStringLiteral("legacy")
         << QStringLiteral("-provider") << QStringLiteral("default");
    // The other end is a standard stream: deciphered text comes from standard output, text to
    // encipher goes to standard input.
    args << (decrypt ? QStringLiteral("-in") : QStringLiteral("-out")) << file;
    return args;
}

} // namespace

QByteArray opensslDecrypt(const QString& file)
{
    QByteArray out;
    EXPECT_TRUE(runOpenssl(cipherArgs(true, file), QByteArray(), &out)) << "openssl enc -d on " << file.toStdString();
    return out;
}

void opensslEncrypt(const QByteArray& plain, const QString& file)
{
    EXPECT_TRUE(runOpenssl(cipherArgs(false, file), plain, nullptr)) << "openssl enc on " << file.toStdString();
}

QByteArray opensslPbkdf2(const QString& password, const QByteArray& salt, int iterations)
{
    QByteArray out;
    const QStringList args {QStringLiteral("kdf"),
                            QStringLiteral("-keylen"),
                            QStringLiteral("32"),
                            QStringLiteral("-kdfopt"),
                            QStringLiteral("digest:SHA256"),
                            QStringLiteral("-kdfopt"),
                            QStringLiteral("pass:") + password,
                            QStringLiteral("-kdfopt"),
                            QStringLiteral("hexsalt:") + QString::fromLatin1(salt.toHex()),
                            QStringLiteral("-kdfopt"),
                            QStringLiteral("iter:%1").arg(iterations),
                            QStringLiteral("PBKDF2")};
    EXPECT_TRUE(runOpenssl(args, QByteArray(), &out));
    // The tool prints hex pairs with colons between them; "AB:01" and a line end become the two
    // bytes ab 01.
    return QByteArray::fromHex(out.trimmed().replace(':', ""));
}

void resetUserSingletons()
{
    // Clears the logged user only where a manager exists already, and before destroyAll() runs.
    if (SimpleSingleton<UserMgr>::exists())
        UserMgr::instance()->loggedUser().clear();
    DestructorMgr::instance()->destroyAll();
    UserAccess::resetForTest();
    UserMgr::resetForTest();
    ConfigMgr::resetForTest();
    EnvConfig::resetForTest();
}

void UsersTest::SetUp()
{
    resetUserSingletons();
    _dir.reset(new TempDir);
    _env.reset(new ScopedEnv("QVLUMORA_WRITE_USERS", _dir->path()));
    // Needs _dir, since keyFile() builds its path from it; the path helpers work only between
    // SetUp() and TearDown().
    writeKeyFile(keyFile(), QByteArray(kKeyHex) + "\n" + kIvHex + "\n");
    PasswordHash::setIterations(PasswordHash::kMinIterations);
}

void UsersTest::TearDown()
{
    // The singletons go while their folder and variable still stand. The variable is restored
    // next, so it never names a removed folder.
    resetUserSingletons();
    PasswordHash::setIterations(PasswordHash::kDefaultIterations);
    _env.reset();
    _dir.reset();
}

QString UsersTest::usersFile() const { return _dir->filePath(QStringLiteral("users.enc")); }

QString UsersTest::keyFile() const { return _dir->filePath(QStringLiteral("users.key")); }

void UsersTest::writeUsers(const QByteArray& plain) { EncryptedFile::write(usersFile(), plain); }

QByteArray UsersTest::readUsers() const
{
    QByteArray plain;
    EncryptedFile::read(usersFile(), plain);
    return plain;
}

} // namespace test
} // namespace qv

#ifndef QV_USERSFIXTURE_H
#define QV_USERSFIXTURE_H

#include "testenv.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace qv {
namespace test {

extern const char* const kKeyHex; // 16-byte Blowfish key
extern const char* const kIvHex;  // 8-byte IV

QByteArray readBytes(const QString& path);
// A key file with the given text and permission bits.
void writeKeyFile(const QString& path, const QByteArray& text, int mode = 0600);

// Runs the openssl command line; false when it fails or cannot run.
bool runOpenssl(const QStringList& args, const QByteArray& input, QByteArray* output);
QByteArray opensslDecrypt(const QString& file);
void opensslEncrypt(const QByteArray& plain, const QString& file);
// PBKDF2-HMAC-SHA256 by the command line, 32 bytes.
QByteArray opensslPbkdf2(const QString& password, const QByteArray& salt, int iterations);

// Destroys the singletons so the next test builds new ones; clears the logged user.
void resetUserSingletons();

// Fresh users folder (QVLUMORA_WRITE_USERS) with a key file beside "users.enc",
// new singletons and fast password hashes.
class UsersTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    QString usersFile() const;
    QString keyFile() const;
    // Enciphers the plaintext into "users.enc" with the library.
    void writeUsers(const QByteArray& plain);
    // The deciphered "users.enc".
    QByteArray readUsers() const;

    std::unique_ptr<TempDir> _dir;
    std::unique_ptr<ScopedEnv> _env;
};

} // namespace test
} // namespace qv

#endif

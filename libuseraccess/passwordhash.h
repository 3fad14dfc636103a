#ifndef QV_PASSWORDHASH_H
#define QV_PASSWORDHASH_H

#include <QString>

namespace qv {

// Password slots of the users file. A new password is stored as
//   "$pbkdf2-sha256$<iterations>$<salt>$<hash>"
// (PBKDF2-HMAC-SHA256 over the password's UTF-8 bytes, a 16-byte random salt, a 32-byte
// hash, both in base64 without padding). A slot without the "$pbkdf2-sha256$" prefix is
// a clear password of an older users file.
class PasswordHash
{
public:
    static constexpr int kDefaultIterations = 600000;
    static constexpr int kMinIterations = 1000;
    static constexpr int kMaxIterations = 10000000;

    // A new slot for the password, with a fresh salt and iterations() rounds.
    static QString hash(const QString& password);
    // True when the slot accepts the password: a hash slot is recomputed with its own
    // salt and count (a count outside kMinIterations..kMaxIterations or a malformed slot
    // never accepts), a clear slot is compared in constant time. Comparison is
    // constant time in both cases.
    static bool verify(const QString& password, const QString& slot);
    static bool isHashed(const QString& slot);
    // True when the text holds ':' or a control character, which no login, password or
    // slot of the users file may hold.
    static bool hasForbiddenChar(const QString& text);

    // Rounds of new hashes; tests lower it (clamped to kMinIterations..kMaxIterations).
    static int iterations();
    static void setIterations(int count);
};

} // namespace qv

#endif

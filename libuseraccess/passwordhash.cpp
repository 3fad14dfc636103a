/*
 * Makes and checks password slots with PBKDF2 from OpenSSL. hash draws a new salt, derives 32
 * bytes and joins count, salt and result into one text; verify takes that text apart and derives
 * again with the count and salt it finds there. So a change of the process-wide round count, an
 * atomic shared by the threads, touches new slots only and old ones still verify.
 */
#include <libuseraccess/passwordhash.h>

#include <libbasics/baseexception.h>
#include <libjournal/logthrow.h>

#include <QByteArray>
#include <QStringList>
#include <algorithm>
#include <atomic>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace qv {

namespace {

Logger* passwordHashLogger() { return Logger::logger("useraccess.passwordhash"); }

const QString kPrefix = QStringLiteral("$pbkdf2-sha256$");
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

// Relaxed order is enough for this count, since no other data is published with it; a thread sees
// either the old or the new value.
std::atomic<int> g_iterations {PasswordHash::kDefaultIterations};

// out must have room for kHashBytes bytes; false means that OpenSSL failed and out is not to be
// used.
bool pbkdf2(const QString& password, const QByteArray& salt, int iterations, unsigned char* out)
{
    QByteArray utf8 = password.toUtf8();
    const bool ok =
        PKCS5_PBKDF2_HMAC(utf8.constData(), utf8.size(), reinterpret_cast<const unsigned char*>(salt.constData()),
                          salt.size(), iterations, EVP_sha256(), kHashBytes, out) == 1;
    OPENSSL_cleanse(utf8.data(), utf8.size());
    return ok;
}

// Without padding 16 bytes give 22 characters and 32 give 43; the alphabet has no '$', so the text
// can't clash with the separator.
QByteArray base64(const unsigned char* bytes, int n)
{
    return QByteArray(reinterpret_cast<const char*>(bytes), n).toBase64(QByteArray::OmitTrailingEquals);
}

// Decodes base64 without padding; empty on any other character.
QByteArray unbase64(const QString& text)
{
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors |
                                                                            QByteArray::OmitTrailingEquals);
    return result ? *result : QByteArray();
}

bool sha256(const QString& text, unsigned char* out)
{
    QByteArray utf8 = text.toUtf8();
    unsigned int len = 0;
    const bool ok = EVP_Digest(utf8.constData(), utf8.size(), out, &len, EVP_sha256(), nullptr) == 1;
    OPENSSL_cleanse(utf8.data(), utf8.size());
    return ok && len == kHashBytes;
}

} // namespace

QString PasswordHash::hash(const QString& password)
{
    unsigned char salt[kSaltBytes];
    unsigned char out[kHashBytes];
    // Read once, so that the count written into the slot is the one used below even if another
    // thread calls setIterations meanwhile.
    const int count = iterations();
    if (RAND_bytes(salt, kSaltBytes) != 1 ||
        !pbkdf2(password, QByteArray(reinterpret_cast<const char*>(salt), kSaltBytes), count, out))
        QV_THROW(CriticalException, passwordHashLogger(), SOFTWARE, QStringLiteral("PWD_HASH"),
                 QStringLiteral("Cannot compute a password hash."), QString());
    const QString slot = kPrefix + QString::number(count) + QLatin1Char('$') +
                         QString::fromLatin1(base64(salt, kSaltBytes)) + QLatin1Char('$') +
                         QString::fromLatin1(base64(out, kHashBytes));
    OPENSSL_cleanse(out, kHashBytes);
    return slot;
}

bool PasswordHash::isHashed(const QString& slot) { return slot.startsWith(kPrefix); }

bool PasswordHash::verify(const QString& password, const QString& slot)
{
    unsigned char expected[kHashBytes];
    unsigned char actual[kHashBytes];
    if (!isHashed(slot)) {
        // Digests of equal length make the comparison independent of where texts differ.
        return sha256(slot, expected) && sha256(password, actual) && CRYPTO_memcmp(expected, actual, kHashBytes) == 0;
    }
    const QStringList parts = slot.mid(kPrefix.size()).split(QLatin1Char('$'));
    if (parts.size() != 3)
        return false;
    const QString& digits = parts[0];
    // At most 8 digits keep toInt from overflowing (99999999 fits an int) and still allow the
    // maximum 10000000. Only ASCII digits pass, so a sign or a space is refused; the range check
    // below then drops, say, 999.
    if (digits.isEmpty() || digits.size() > 8 || !std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }))
        return false;
    const int count = digits.toInt();
    if (count < kMinIterations || count > kMaxIterations)
        return false;
    const QByteArray salt = unbase64(parts[1]);
    const QByteArray stored = unbase64(parts[2]);
    // The sizes are checked before the comparison, which reads kHashBytes bytes of stored; text
    // that isn't base64 decodes to nothing and fails here.
    if (salt.size() != kSaltBytes || stored.size() != kHashBytes || !pbkdf2(password, salt, count, actual))
        return false;
    const bool same = CRYPTO_memcmp(stored.constData(), actual, kHashBytes) == 0;
    OPENSSL_cleanse(actual, kHashBytes);
    return same;
}

bool PasswordHash::hasForbiddenChar(const QString& text)
{
    for (const QChar c : text)
        if (c == QLatin1Char(':') || c.category() == QChar::Other_Control)
            return true;
    return false;
}

int PasswordHash::iterations() { return g_iterations.load(std::memory_order_relaxed); }

void PasswordHash::setIterations(int count)
{
    g_iterations.store(std::clamp(count, int(kMinIterations), int(kMaxIterations)), std::memory_order_relaxed);
}

} // namespace qv

#include <libuseraccess/encryptedfile.h>

#include <libbasics/dirchecker.h>
#include <libbasics/safesave.h>
#include <libjournal/logthrow.h>
#include <libsettings/configexception.h>
#include <libsettings/configmgr.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

namespace qv {

namespace {

Logger* logger() { return Logger::logger("useraccess.encryptedfile"); }

constexpr int kKeyBytes = 16;
constexpr int kIvBytes = 8;
constexpr int kBlock = 8;
// Far above any users file; keeps the buffer arithmetic within int.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;

[[noreturn]] void fail(const char* code, const QString& message)
{
    QV_THROW(ConfigException, logger(), CONFIG, QString::fromLatin1(code), message, QString());
}

// Blowfish is only in OpenSSL 3's legacy provider: it is loaded, with the default
// provider, into a library context of our own, so the process default stays as it is.
class BlowfishProvider
{
public:
    BlowfishProvider()
    {
        _ctx = OSSL_LIB_CTX_new();
        if (!_ctx)
            return;
        _legacy = OSSL_PROVIDER_load(_ctx, "legacy");
        _default = OSSL_PROVIDER_load(_ctx, "default");
        if (_legacy && _default)
            _cipher = EVP_CIPHER_fetch(_ctx, "BF-CBC", nullptr);
    }
    ~BlowfishProvider()
    {
        EVP_CIPHER_free(_cipher);
        if (_default)
            OSSL_PROVIDER_unload(_default);
        if (_legacy)
            OSSL_PROVIDER_unload(_legacy);
        OSSL_LIB_CTX_free(_ctx);
    }
    const EVP_CIPHER* cipher() const { return _cipher; }

private:
    OSSL_LIB_CTX* _ctx = nullptr;
    OSSL_PROVIDER* _legacy = nullptr;
    OSSL_PROVIDER* _default = nullptr;
    EVP_CIPHER* _cipher = nullptr;
};

const EVP_CIPHER* blowfish()
{
    static const BlowfishProvider provider;
    if (!provider.cipher())
        fail("EF_CIPHER", QStringLiteral("Blowfish-CBC is not available from the OpenSSL legacy provider."));
    return provider.cipher();
}

struct UsersKey
{
    unsigned char key[kKeyBytes];
    unsigned char iv[kIvBytes];
    ~UsersKey() { OPENSSL_cleanse(this, sizeof(*this)); }
};

// Not logged: the failure must not leave key file details in the logs.
[[noreturn]] void keyFailure(const QString& message)
{
    throw ConfigException(message, CONFIG, QStringLiteral("EF_KEY"), QString(), QV_LOCATION);
}

bool parseHexLine(const char* begin, const char* end, unsigned char* out, int bytes)
{
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(end[-1])))
        --end;
    if (end - begin != 2 * bytes)
        return false;
    for (int i = 0; i < bytes; ++i) {
        const char pair[3] = {begin[2 * i], begin[2 * i + 1], 0};
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return false;
        out[i] = static_cast<unsigned char>(std::strtoul(pair, nullptr, 16));
    }
    return true;
}

// Opens a file that the installation or a user may have replaced by anything: a FIFO or a
// device is refused by its status before it is opened, and opening never waits for a
// writer. A descriptor of a regular file, else -1 with `notRegular` telling why.
int openRegularFile(const QString& path, struct stat& st, bool& notRegular)
{
    notRegular = false;
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        notRegular = true;
        return -1;
    }
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // The name may have been given to something else since the first look.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        notRegular = true;
        ::close(fd);
        return -1;
    }
    return fd;
}

void loadKey(const QString& filename, UsersKey& out)
{
    EncryptedFile::checkKeyFile(filename);
    const QString path = EncryptedFile::keyFilePath(filename);
    struct stat st;
    bool notRegular = false;
    const int fd = openRegularFile(path, st, notRegular);
    if (fd < 0)
        keyFailure(notRegular ? QStringLiteral("Users key file %1 is not a regular file.").arg(path)
                              : QStringLiteral("Users key file %1 cannot be read.").arg(path));
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        keyFailure(QStringLiteral("Users key file %1 must not be accessible to group or others.").arg(path));
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        keyFailure(QStringLiteral("Users key file %1 must belong to the user running the program.").arg(path));
    }
    char text[128];
    ssize_t n = 0;
    for (;;) {
        const ssize_t got = ::read(fd, text + n, sizeof(text) - n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        n += got;
        if (n == ssize_t(sizeof(text)))
            break;
    }
    // A key being made at its name is locked by its maker until it is whole.
    const bool beingMade = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    // Two lines, the last line feed optional.
    const char* end = text + std::max<ssize_t>(n, 0);
    const char* firstEnd = std::find(static_cast<const char*>(text), end, '\n');
    const char* second = firstEnd < end ? firstEnd + 1 : end;
    const char* secondEnd = std::find(second, end, '\n');
    const bool rest = secondEnd < end && std::any_of(secondEnd + 1, end, [](char c) {
                          return !std::isspace(static_cast<unsigned char>(c));
                      });
    const bool ok = n > 0 && n < ssize_t(sizeof(text)) && firstEnd < end && !rest &&
                    parseHexLine(text, firstEnd, out.key, kKeyBytes) &&
                    parseHexLine(second, secondEnd, out.iv, kIvBytes);
    OPENSSL_cleanse(text, sizeof(text));
    if (ok)
        return;
    if (beingMade)
        keyFailure(QStringLiteral("Users key file %1 is being made by another program: try again once it is done.")
                       .arg(path));
    if (n <= 0)
        keyFailure(QStringLiteral("Users key file %1 is empty, as a run stopped while it made the key leaves it: "
                                  "remove it and make the key again (firstadmin makes one where there is none).")
                       .arg(path));
    keyFailure(QStringLiteral("Users key file %1 must hold two lines of 32 and 16 hexadecimal digits.").arg(path));
}

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Output buffer that is wiped when released.
struct Buffer
{
    explicit Buffer(std::size_t n) : bytes(n) {}
    ~Buffer() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    std::vector<unsigned char> bytes;
};

// Enciphers or deciphers the whole input in one update and one final call.
int runCipher(bool encrypt, const UsersKey& key, const QByteArray& input, Buffer& out)
{
    const char* updateCode = encrypt ? "EF_W_UPDATE" : "EF_R_UPDATE";
    const EVP_CIPHER* cipher = blowfish();
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher, nullptr, nullptr, encrypt ? 1 : 0, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(ctx.get(), kKeyBytes) != 1 ||
        EVP_CipherInit_ex2(ctx.get(), nullptr, key.key, key.iv, encrypt ? 1 : 0, nullptr) != 1)
        fail("EF_CIPHER", QStringLiteral("Blowfish-CBC is not available from the OpenSSL legacy provider."));
    int updated = 0;
    if (EVP_CipherUpdate(ctx.get(), out.bytes.data(), &updated,
                         reinterpret_cast<const unsigned char*>(input.constData()), input.size()) != 1)
        fail(updateCode,
             encrypt ? QStringLiteral("error in encrypt update") : QStringLiteral("error in decrypt update"));
    int finalLen = 0;
    if (EVP_CipherFinal_ex(ctx.get(), out.bytes.data() + updated, &finalLen) != 1)
        fail(encrypt ? "EF_W_FINAL" : "EF_R_FINAL",
             encrypt ? QStringLiteral("error in encrypt final\n") : QStringLiteral("error in decrypt final\n"));
    return updated + finalLen;
}

// The users file's bytes for `data`, enciphered with the key of `filename`; the length used
// of `out`.
int encipherForFile(const QString& filename, const QByteArray& data, std::unique_ptr<Buffer>& out)
{
    if (data.size() > kMaxFileBytes)
        fail("EF_W_UPDATE", QStringLiteral("error in encrypt update"));
    UsersKey key;
    loadKey(filename, key);
    out = std::make_unique<Buffer>(std::size_t(data.size()) + 2 * kBlock);
    return runCipher(true, key, data, *out);
}

[[noreturn]] void keyCreateFailure(const QString& path, const QString& why)
{
    throw ConfigException(QStringLiteral("Cannot make the users key file %1: %2.").arg(path, why), CONFIG,
                          QStringLiteral("EF_KEY_CREATE"), QString(), QV_LOCATION);
}

// Both paths name one file: the same file on disk, or the same path as the kernel resolves it.
bool namesOneFile(const QString& a, const QString& b)
{
    struct stat sa;
    struct stat sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return DirChecker::physicalPath(a) == DirChecker::physicalPath(b);
}

bool exists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

[[noreturn]] void sameAsUsersFile(const QString& key, const QString& usersFile)
{
    keyFailure(QStringLiteral("Users key file %1 is the users file %2 itself: it must be another file.").arg(key, usersFile));
}

} // namespace

QString EncryptedFile::keyFilePath(const QString& filename)
{
    const QString configured = SimpleSingleton<ConfigMgr>::instance()->configMain().usersKeyFile();
    if (!configured.isEmpty())
        return configured;
    return QFileInfo(filename).absolutePath() + QStringLiteral("/users.key");
}

void EncryptedFile::checkKeyFile(const QString& filename)
{
    const QString path = keyFilePath(filename);
    if (namesOneFile(path, filename))
        sameAsUsersFile(path, filename);
}

void EncryptedFile::createKeyFile(const QString& path, const QString& usersFile)
{
    UsersKey key;
    if (RAND_bytes(key.key, kKeyBytes) != 1 || RAND_bytes(key.iv, kIvBytes) != 1)
        keyCreateFailure(path, "no random bytes");
    char text[2 * kKeyBytes + 2 * kIvBytes + 2];
    static const char digits[] = "0123456789abcdef";
    char* p = text;
    // One line of hexadecimal digits per array, as loadKey reads them.
    const auto line = [&p](const unsigned char* bytes, int count) {
        for (int i = 0; i < count; ++i) {
            *p++ = digits[bytes[i] >> 4];
            *p++ = digits[bytes[i] & 15];
        }
        *p++ = '\n';
    };
    line(key.key, kKeyBytes);
    line(key.iv, kIvBytes);
    // An existing key (or a link planted in its place) is never replaced, and the key never
    // has another name, not even after a kill.
    const bool usersFileBefore = !usersFile.isEmpty() && exists(usersFile);
    SafeSave file(path, SafeSave::CreateSecret);
    if (!file.open()) {
        OPENSSL_cleanse(text, sizeof(text));
        keyCreateFailure(path, file.reason());
    }
    // Where the name exists already, still empty, a users file that appeared with it is the
    // same file under a name the file system folds (a folder that ignores letter case).
    if (file.writesAtName() && !usersFileBefore && !usersFile.isEmpty() && exists(usersFile)) {
        OPENSSL_cleanse(text, sizeof(text));
        file.cancel();
        sameAsUsersFile(path, usersFile);
    }
    const bool made = file.write(text, sizeof(text)) && file.commit();
    OPENSSL_cleanse(text, sizeof(text));
    if (!made)
        keyCreateFailure(path, file.reason());
    // Linked whole where the folder has unnamed files: a name the file system folds is found
    // only now, and the key made for nothing goes again.
    if (!usersFileBefore && !usersFile.isEmpty() && namesOneFile(path, usersFile)) {
        ::unlink(QFile::encodeName(path).constData());
        sameAsUsersFile(path, usersFile);
    }
}

void EncryptedFile::write(const QString& filename, const QByteArray& data)
{
    std::unique_ptr<Buffer> out;
    const int n = encipherForFile(filename, data, out);

    SafeSave file(filename);
    if (!file.open())
        fail("EF_W_OPEN", QStringLiteral("Error, cannot open file %1.").arg(filename));
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0 ||
        !file.write(reinterpret_cast<const char*>(out->bytes.data()), n) || !file.commit())
        fail("EF_W_WRITE", QStringLiteral("Error, cannot write file %1.").arg(filename));
}

void EncryptedFile::create(const QString& filename, const QByteArray& data)
{
    std::unique_ptr<Buffer> out;
    const int n = encipherForFile(filename, data, out);
    SafeSave file(filename, SafeSave::CreateNew);
    // Where the file is made at its name, open() creates it and finds it taken.
    const bool opened = file.open();
    if (opened && file.write(reinterpret_cast<const char*>(out->bytes.data()), n) && file.commit())
        return;
    if (file.nameTaken())
        fail("EF_W_EXISTS", QStringLiteral("Error, the file %1 already exists.").arg(filename));
    if (!opened)
        fail("EF_W_OPEN", QStringLiteral("Error, cannot open file %1: %2.").arg(filename, file.reason()));
    fail("EF_W_WRITE", QStringLiteral("Error, cannot write file %1: %2.").arg(filename, file.reason()));
}

void EncryptedFile::read(const QString& filename, QByteArray& data)
{
    UsersKey key;
    loadKey(filename, key);
    struct stat st;
    bool notRegular = false;
    const int fd = openRegularFile(filename, st, notRegular);
    if (fd < 0)
        fail("EF_R_OPEN", notRegular
                              ? QStringLiteral("Error, cannot open file %1: it is not a regular file.").arg(filename)
                              : QStringLiteral("Error, cannot open file %1.").arg(filename));
    // A users file made at its name is locked by its maker from before its first byte until
    // it is whole; the shared lock, held while the file is read, keeps a maker from starting.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        fail("EF_R_OPEN",
             QStringLiteral("Error, the file %1 is being made by another program: try again once it is done.").arg(filename));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fail("EF_R_OPEN", QStringLiteral("Error, cannot open file %1.").arg(filename));
    }
    if (file.size() > kMaxFileBytes)
        fail("EF_R_UPDATE", QStringLiteral("error in decrypt update"));
    const QByteArray cipherText = file.readAll();
    file.close();
    // Only a file made at its name by a run that was stopped is left so: say what happened.
    if (cipherText.size() % kBlock != 0 || cipherText.isEmpty())
        fail("EF_R_FINAL", QStringLiteral("Error, the file %1 is empty or cut short (%2 bytes, not whole blocks of %3): "
                                          "it was not written whole. Remove it and make it again (firstadmin makes "
                                          "a new users file), or put back a copy.")
                               .arg(filename)
                               .arg(cipherText.size())
                               .arg(kBlock));
    Buffer out(std::size_t(cipherText.size()) + 2 * kBlock);
    const int n = runCipher(false, key, cipherText, out);
    if (n > 0)
        data = QByteArray(reinterpret_cast<const char*>(out.bytes.data()), n);
}

} // namespace qv

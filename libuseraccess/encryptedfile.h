#ifndef QV_ENCRYPTEDFILE_H
#define QV_ENCRYPTEDFILE_H

#include <QByteArray>
#include <QString>

namespace qv {

// A byte buffer stored as Blowfish-CBC ciphertext with PKCS #7 padding, nothing else in
// the file (n bytes give the next multiple of 8 above n). The same ciphertext comes from
//   openssl enc -bf-cbc -K <key> -iv <iv> -provider legacy -provider default
// Key (16 bytes) and IV (8 bytes) come from the installation key file: the setting
// users_key_file of section "main", else "users.key" in the folder of `filename`; two
// lines of 32 and 16 hexadecimal digits, readable by its owner only. A missing,
// malformed or group/other-readable key file, one that is not a regular file (a FIFO,
// a device, a folder: refused without waiting on it), or one that is the file itself,
// raises qv::ConfigException "EF_KEY", which is never logged. Other failures are logged on "useraccess.encryptedfile" and
// thrown as qv::ConfigException ("EF_CIPHER", "EF_W_OPEN", "EF_W_UPDATE", "EF_W_FINAL",
// "EF_W_WRITE", "EF_W_EXISTS", "EF_R_OPEN", "EF_R_UPDATE", "EF_R_FINAL").
class EncryptedFile
{
public:
    // Replaces the file atomically, mode 0600; on failure the old file stays as it was
    // and no temporary file is left.
    static void write(const QString& filename, const QByteArray& data);
    // Makes a new file, mode 0600, that is never seen partly written; an existing file of
    // that name, or one made meanwhile, is never replaced ("EF_W_EXISTS"). No file is left
    // on failure, whose message names the system's reason. Also where the folder takes no
    // hard links (SafeSave::CreateNew). What killed runs left at the name is the caller's to
    // remove first (SafeSave::removeLeftovers), as for createKeyFile.
    static void create(const QString& filename, const QByteArray& data);
    // The plaintext replaces `data` unless it is empty; `data` is untouched on failure. A
    // file that is not a regular file is refused ("EF_R_OPEN") without waiting on it, and so
    // is one that another program is making at its name (it holds the file locked), saying so.
    static void read(const QString& filename, QByteArray& data);

    // The key file that write and read use for `filename`.
    static QString keyFilePath(const QString& filename);
    // Raises "EF_KEY" when that key file is `filename` itself, whether or not either
    // exists: the same path however spelled (links, ".."), or the same file on disk.
    static void checkKeyFile(const QString& filename);
    // Makes a new key file at `path` with a random key and IV, mode 0600 from its first
    // byte on where the file system keeps modes. The key never has another name, not even
    // after a kill (SafeSave::CreateSecret): where the folder has no unnamed temporaries it is
    // written at its name, which a reader may meet empty meanwhile. An existing file is never
    // replaced: it, or any other failure, raises qv::ConfigException "EF_KEY_CREATE" with the
    // system's reason and leaves no new file behind; so does a folder whose file system shows
    // the new file to group or others (a mount's umask), found before the key is written.
    // `usersFile`, when given, is the users file the key is made for: if the file system takes
    // both names for one file (a folder that ignores letter case) "EF_KEY" is raised and no
    // key is left.
    static void createKeyFile(const QString& path, const QString& usersFile = QString());
};

} // namespace qv

#endif

#ifndef QV_PASSFILE_H
#define QV_PASSFILE_H

#include <libuseraccess/user.h>

#include <QByteArray>
#include <QString>
#include <vector>

namespace qv {

// The users file "users.enc" in the folder QVLUMORA_WRITE_USERS: the login mode and the
// ordered accounts. Plaintext (enciphered by EncryptedFile): line 1 the mode "0" or "1",
// then "login:password slot:role string" per user, each line ending with "\n".
// Loading skips blank lines, "#" lines, the reserved login "default" (logged as
// "PF_LOAD_DEFAULT") and lines whose login the file could not give back (isStorableLogin,
// logged as "PF_LOAD_BADLOGIN"); saving refuses such a login ("PF_SAVE_BADCHAR",
// "PF_SAVE_BADLOGIN"). Failures are logged on "useraccess.passfile" and thrown: file ones
// as qv::ConfigException ("PF_NOPATH", "NO_USERS_FILE", "PF_SAVE_BADCHAR", and those of
// EncryptedFile), parse ones as qv::CriticalException ("PF_LOAD_PARSE" line 1 not an
// integer, "PF_LOAD_PARSE2" line 1 outside 0..1, "PF_LOAD_PARSE3" a user line with fewer
// than two pieces). After a parse failure the list holds the users read before it.
class PassFile : public std::vector<User>
{
public:
    PassFile();
    ~PassFile();

    int loginMode() const;
    void loginMode(int m);

    // The rule for new accounts: 1 to 16 letters, digits, '_' or '-', and not "default".
    static bool isValidLogin(const QString& login);
    // A login the file holds and reads back unchanged: not empty, not "default", not
    // starting with '#' or white space (a line is trimmed when read), without ':' or a
    // control character. Accounts of older files may break the stricter rule above.
    static bool isStorableLogin(const QString& login);

    void load();
    void save();
    void loadFromFile(const QString& fname);
    void saveIntoFile(const QString& fname);
    // Saves as saveIntoFile does into a new file: an existing file of that name, or one
    // made meanwhile, is never replaced (qv::ConfigException "EF_W_EXISTS").
    void createFile(const QString& fname);

    // QVLUMORA_WRITE_USERS + "/users.enc"; raises qv::ConfigException "PF_NOPATH" when
    // the variable is unset or empty.
    QString _buildFileName() const;
    void _loadFromFile(const QString& fname);
    // Refuses ("PF_SAVE_BADCHAR", nothing written or changed) an empty login or password
    // slot and any login or slot holding ':' or a control character; then replaces
    // clear password slots by their hash, in the list and in the file.
    void _saveIntoFile(const QString& fname);

private:
    // The checks and hashing described at _saveIntoFile; the plaintext to encipher.
    QByteArray _plainText();

    bool _mode;
};

} // namespace qv

#endif

/*
 * Keeps the list of users in memory and moves it to and from an encrypted text file. The object is
 * itself the list: loading clears and refills it, saving turns it into text through _plainText(),
 * and EncryptedFile does the ciphering and the file access. The text starts with a line holding
 * the login mode, 0 or 1, followed by one login:password:roles line for each user. Saving also
 * changes the list, since passwords not yet hashed are replaced by their hashes.
 */
#include <libuseraccess/passfile.h>

#include <libbasics/baseexception.h>
#include <libjournal/logthrow.h>
#include <libsettings/configexception.h>
#include <libsettings/env.h>
#include <libuseraccess/encryptedfile.h>
#include <libuseraccess/passwordhash.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

namespace qv {

namespace {

Logger* passFileLogger() { return Logger::logger("useraccess.passfile"); }

const QString kDefaultLogin = QStringLiteral("default");

} // namespace

PassFile::PassFile() : _mode(false) {}
PassFile::~PassFile() = default;

int PassFile::loginMode() const { return _mode ? 1 : 0; }
void PassFile::loginMode(int m) { _mode = m != 0; }

// The rule for well-formed logins, stricter than isStorableLogin(): "john.doe" fails here because
// of the dot, yet can be stored and loaded. The reserved name is compared with case, so "Default"
// passes.
bool PassFile::isValidLogin(const QString& login)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_-]{1,16}$"));
    return login != kDefaultLogin && valid.match(login).hasMatch();
}

// Tells whether a login survives a save and a load. A leading '#' would make its line a comment,
// and leading white space would be trimmed away on loading. The empty test must come first, as
// at(0) needs a character.
bool PassFile::isStorableLogin(const QString& login)
{
    return !login.isEmpty() && login != kDefaultLogin && !login.startsWith(QLatin1Char('#')) &&
           !login.at(0).isSpace() && !PasswordHash::hasForbiddenChar(login);
}

void PassFile::load() { _loadFromFile(_buildFileName()); }
void PassFile::save() { _saveIntoFile(_buildFileName()); }
void PassFile::loadFromFile(const QString& fname) { _loadFromFile(fname); }
void PassFile::saveIntoFile(const QString& fname) { _saveIntoFile(fname); }

QString PassFile::_buildFileName() const
{
    const QString folder = Env::getQVar("QVLUMORA_WRITE_USERS");
    if (folder.isEmpty())
        QV_THROW(ConfigException, passFileLogger(), CONFIG, QStringLiteral("PF_NOPATH"),
                 QStringLiteral("QVLUMORA_WRITE_USERS is not set: no users file."), QString());
    // Unless the configuration names another key file, EncryptedFile looks for users.key in this
    // same folder.
    return folder + QStringLiteral("/users.enc");
}

void PassFile::_loadFromFile(const QString& fname)
{
    // Tested ahead of the read so that a missing users file has its own code;
    // EncryptedFile::read() loads the key first and could report a key error instead.
    if (!QFileInfo::exists(fname))
        QV_THROW(ConfigException, passFileLogger(), CONFIG, QStringLiteral("NO_USERS_FILE"),
                 QStringLiteral("Users file %1 does not exist").arg(fname), QString());
    QByteArray plain;
    // Read before clear(): when the key or the file fails, the exception leaves the current users
    // in place. Errors found later, while parsing, come after the list has been emptied.
    EncryptedFile::read(fname, plain);
    clear();

    QTextStream in(&plain, QIODevice::ReadOnly);
    // An empty plaintext is accepted: the list stays empty and _mode is not assigned here.
    if (in.atEnd())
        return;
    const QString first = in.readLine();
    bool ok = false;
    const int mode = first.toInt(&ok, 10);
    _mode = mode != 0;
    if (!ok)
        QV_THROW(CriticalException, passFileLogger(), CONFIG, QStringLiteral("PF_LOAD_PARSE"),
                 QStringLiteral("Cannot parse user configuration file (error line 1-a)."), QString());
    // The writer never produces a negative mode; refused like one above 1.
    if (mode > 1 || mode < 0)
        QV_THROW(CriticalException, passFileLogger(), CONFIG, QStringLiteral("PF_LOAD_PARSE2"),
                 QStringLiteral("Cannot parse user configuration file (error line 1-b)."), QString());

    int lineNumber = 1;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A user without roles is written as "ann:HASH:", which gives two pieces here and so an
        // empty role string below. Pieces after the third are ignored.
        const QStringList pieces = line.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (pieces.size() < 2)
            QV_THROW(CriticalException, passFileLogger(), CONFIG, QStringLiteral("PF_LOAD_PARSE3"),
                     QStringLiteral("Cannot parse user configuration file."), QString());
        if (pieces[0] == kDefaultLogin) {
            // The built-in default user is never read from the file.
            passFileLogger()->log(LogLevel::getError(), CONFIG, QStringLiteral("PF_LOAD_DEFAULT"),
                                  QStringLiteral("Users file line of the reserved login default skipped."),
                                  QV_LOCATION);
            continue;
        }
        // A login the writer could not give back (one holding a control character) would
        // block every save.
        if (!isStorableLogin(pieces[0])) {
            passFileLogger()->log(LogLevel::getError(), CONFIG, QStringLiteral("PF_LOAD_BADLOGIN"),
                                  QStringLiteral("Users file line %1 skipped: invalid login.").arg(lineNumber),
                                  QV_LOCATION);
            continue;
        }
        User user;
        user.name(pieces[0]);
        // Taken as it stands in the file; if it is not a hash, the next save replaces it with one.
        user.password(pieces[1]);
        user.setRolesFromString(pieces.size() > 2 ? pieces[2] : QString());
        push_back(user);
    }
}

// Uses the same checks and hashing as a save, but fails where the file already exists instead of
// replacing it.
void PassFile::createFile(const QString& fname) { EncryptedFile::create(fname, _plainText()); }

void PassFile::_saveIntoFile(const QString& fname) { EncryptedFile::write(fname, _plainText()); }

// Works in passes: every user is checked before the first password is hashed, so a refused user
// leaves the whole list unchanged. The hashing is done in place, which is why the method is not
// const, and it stays done even if writing the file fails afterwards.
QByteArray PassFile::_plainText()
{
    QStringList roleStrings;
    for (std::size_t i = 0; i < size(); ++i) {
        const User& u = (*this)[i];
        if (u.name().isEmpty() || u.password().isEmpty() || PasswordHash::hasForbiddenChar(u.name()) ||
            PasswordHash::hasForbiddenChar(u.password()))
            QV_THROW(ConfigException, passFileLogger(), CONFIG, QStringLiteral("PF_SAVE_BADCHAR"),
                     QStringLiteral("Cannot save the users file: user number %1 has an empty login or password, "
                                    "or one holding ':' or a control character.")
                         .arg(i + 1),
                     QString());
        // Catches what the test above lets through, such as "default" or "#ann"; written out, such
        // a line would be skipped on loading and the user lost.
        if (!isStorableLogin(u.name()))
            QV_THROW(ConfigException, passFileLogger(), CONFIG, QStringLiteral("PF_SAVE_BADLOGIN"),
                     QStringLiteral("Cannot save the users file: user number %1 has a login the file cannot give "
                                    "back (\"default\", or one starting with '#' or white space).")
                         .arg(i + 1),
                     QString());
        // Matched to its user by index when the text is written, so the list must keep its order
        // until then.
        roleStrings << u.roleString();
    }
    // Passwords already hashed are left alone; hashing them again on each save would make them
    // useless for checking a login.
    for (User& u : *this)
        if (!PasswordHash::isHashed(u.password()))
            u.password(PasswordHash::hash(u.password()));

    QByteArray plain;
    {
        // The stream buffers its output, so it is flushed and destroyed before the bytes are
        // returned. With mode 1 and one user ann the text is "1", then "ann:HASH:ROLES", each
        // ended by a line feed.
        QTextStream out(&plain, QIODevice::WriteOnly);
        out << loginMode() << "\n";
        for (std::size_t i = 0; i < size(); ++i)
            out << (*this)[i].name() << ":" << (*this)[i].password() << ":" << roleStrings[int(i)] << "\n";
        out.flush();
    }
    return plain;
}

} // namespace qv

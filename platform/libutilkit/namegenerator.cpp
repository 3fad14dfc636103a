/*
 * Reserves a file name by creating the empty file under a random name, and draws another name when
 * that one is taken.
 */
#include <libutilkit/namegenerator.h>

#include <libbasics/baseexception.h>
#include <libjournal/logthrow.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qv {

QString NameGenerator::generate() const
{
    const QString folder = _path.isEmpty() ? QDir::currentPath() : _path;
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The mask keeps 48 random bits, at most 10 characters in base 36.
        const QString name =
            _prefix + QString::number(QRandomGenerator::global()->generate64() & 0xffffffffffffull, 36);
        const QString path = QDir(folder).filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        error = errno;
        // Only a taken name is worth another draw; an error such as a missing folder would just
        // repeat. After 100 taken names the exception reports EEXIST.
        if (error != EEXIST)
            break;
    }
    QV_THROW(IOFileException, Logger::logger("utilkit.namegenerator"), FILESYSTEM, QStringLiteral("NAMEGEN"),
             QStringLiteral("Cannot create a file in %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(error))),
             QString());
}

} // namespace qv

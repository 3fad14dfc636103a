#ifndef QV_FILESYSTEMNOTIFIER_H
#define QV_FILESYSTEMNOTIFIER_H

#include <libbasics/singleton.h>

#include <QObject>
#include <QString>

namespace qv {

// Tells the application's views that a file was changed by the application itself.
class FileSystemNotifier : public QObject, public SimpleSingleton<FileSystemNotifier>
{
    Q_OBJECT
public:
    FileSystemNotifier() = default;

    void notifyFileSystemModification(const QString& path) { emit fileSystemModified(path); }

signals:
    void fileSystemModified(const QString& path);
};

} // namespace qv

#endif

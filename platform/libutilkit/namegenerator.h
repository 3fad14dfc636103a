#ifndef QV_NAMEGENERATOR_H
#define QV_NAMEGENERATOR_H

#include <QString>

namespace qv {

// Names new files in a folder: generate() creates an empty file there whose name begins with
// the prefix, exclusively (no other process can have taken the name), and returns its path.
// The caller owns and removes the file.
class NameGenerator
{
public:
    NameGenerator() = default;
    NameGenerator(const QString& path, const QString& prefix) : _path(path), _prefix(prefix) {}

    void path(const QString& folder) { _path = folder; }
    void prefix(const QString& prefix) { _prefix = prefix; }

    // Throws qv::IOFileException "NAMEGEN" when no file can be created in the folder.
    QString generate() const;

private:
    QString _path;
    QString _prefix;
};

} // namespace qv

#endif

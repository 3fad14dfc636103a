#ifndef QV_SCENEINFOFILESORGANIZER_H
#define QV_SCENEINFOFILESORGANIZER_H

#include <QString>

namespace qv {

// Where the scene-information files of a movie live.
class SceneInfoFilesOrganizer
{
public:
    // "<QVLUMORA_WRITE>/scinfo/<md5>", the MD5 (32 lower-case hexadecimal digits) taken over
    // the movie's file name, creation time (Qt::TextDate; the status change time on file
    // systems that keep no birth time) and size. The folder is not created. An unset
    // QVLUMORA_WRITE raises qv::ConfigException "ENV_VARIABLE_UNSET".
    static QString generateSceneInfoDirPath(const QString& moviePath);
};

} // namespace qv

#endif

#ifndef QV_IMAGEUTILITIES_H
#define QV_IMAGEUTILITIES_H

#include <QString>

namespace qv {

class ImageWriter;

class ImageUtilities
{
public:
    // Merges the attributes of movie fileName into writer's, overwriting equal keys and
    // leaving out the frame times kept as attributes by older movies.
    static void copyZrvFileAttributes(ImageWriter& writer, const QString& fileName);
};

} // namespace qv

#endif

#ifndef QV_EXPORTERFACTORY_H
#define QV_EXPORTERFACTORY_H

#include <QByteArray>
#include <QString>

namespace qv {

class ExporterBase;

// Picks the exporter of a lower-case format key.
class ExporterFactory
{
public:
    // A new exporter owned by the caller, null for an unknown key (exact, case-sensitive):
    // "avi", "mpg", "mp4", "swf" videos; "hdr", "gipl", "vtk", "mhd" volumes; "zrv" movie cut
    // (version "1.0" compatibility, "2.0" vectorized, anything else the input's form); "bmp",
    // "jpg", "png" colour images; "tiff" 16-bit images.
    static ExporterBase* create(const QByteArray& format, const QString& version);
};

} // namespace qv

#endif

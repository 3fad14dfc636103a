#ifndef QV_EXPORTERQTIMAGE_H
#define QV_EXPORTERQTIMAGE_H

#include <libmediaout/exporterbase.h>

namespace qv {

// Image series as the viewer shows it: each frame rendered in colour by the frame image
// extractor (palette, automatic range, scale bar, logo) and saved by Qt as BMP, JPEG or PNG.
class ExporterQtImage : public ExporterBase
{
    Q_OBJECT

public:
    ExporterQtImage();

    // Files "<outPathBaseName>_f<n>.<format>", n from 1, padded to the digits of the movie's
    // frame count; format chooses Qt's writer. True only when every image was saved (a failed
    // save does not stop the series); false after a cancel (files written stay) and for every
    // exception.
    bool exportZrvFile(const QString& inputPath, const QString& outPathBaseName, const QString& format, int first,
                       int last) override;
};

} // namespace qv

#endif

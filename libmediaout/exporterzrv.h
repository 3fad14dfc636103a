#ifndef QV_EXPORTERZRV_H
#define QV_EXPORTERZRV_H

#include <libmediaout/exporterbase.h>

namespace qv {

// Movie cut: a frame range of a movie copied into a new ".zrv" movie by the movie library's
// re-compression, in one of two format versions or in the input's own frame form.
class ExporterZrv : public ExporterBase
{
    Q_OBJECT

public:
    enum FormatVersion
    {
        SameAsInput = 0,         // the input's compression, frames as stored
        CompatibilityFormat = 1, // "1.0": uncompressed display images
        VectorizedFormat = 2     // "2.0": zlib, per-fibre frames where the movie allows
    };

    explicit ExporterZrv(FormatVersion format);

    FormatVersion formatVersion() const { return _format; }

    // format must be "zrv" in any case (else false, nothing written); writes
    // <outPathBaseName>.zrv, replacing a file of that name only when the cut is complete.
    // -1/-1 is the whole movie; the range is not checked further. A cancel leaves no new file,
    // emits 1.0 and returns true; other failures of the common exception family pass to the
    // caller, with no new file.
    bool exportZrvFile(const QString& inputPath, const QString& outPathBaseName, const QString& format, int first,
                       int last) override;

    // Progress callback of the copy; throws "Task cancelled" once cancel() was called.
    void reportProgress(double increment);

private:
    FormatVersion _format;
    double _progress = 0.0;
};

} // namespace qv

#endif

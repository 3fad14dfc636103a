/*
 * Turns a format key and a version into a new exporter by a chain of exact comparisons. Only the
 * video branch hands the key on; the image and volume exporters take their format later, as an
 * argument of exportZrvFile.
 */
#include <libmediaout/exporterfactory.h>

#include <libmediaout/encoderffmpeg.h>
#include <libmediaout/exporteritk.h>
#include <libmediaout/exporterqtimage.h>
#include <libmediaout/exportertiff.h>
#include <libmediaout/exporterzrv.h>

namespace qv {

ExporterBase* ExporterFactory::create(const QByteArray& format, const QString& version)
{
    if (format == "avi" || format == "mpg" || format == "mp4" || format == "swf")
        return EncoderFFMpeg::createInstance(format);
    if (format == "hdr" || format == "gipl" || format == "vtk" || format == "mhd")
        return new ExporterItk();
    if (format == "zrv") {
        // Exact text again: "1", "2.00" or an empty version falls through to SameAsInput.
        if (version == QLatin1String("1.0"))
            return new ExporterZrv(ExporterZrv::CompatibilityFormat);
        if (version == QLatin1String("2.0"))
            return new ExporterZrv(ExporterZrv::VectorizedFormat);
        return new ExporterZrv(ExporterZrv::SameAsInput);
    }
    if (format == "bmp" || format == "jpg" || format == "png")
        return new ExporterQtImage();
    if (format == "tiff")
        return new ExporterTiff();
    return nullptr;
}

} // namespace qv

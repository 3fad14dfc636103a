/*
 * Checks frame ranges, builds output names and sets up the colour image extractor for the
 * exporters derived from this base. checkFrameRange fixes the bounds before a frame loop runs, and
 * _digitCount gives the padding that _seriesFileName uses. The cancel flag is shared state:
 * cancel() only sets it, so a loop must test it.
 */
#include <libmediaout/exporterbase.h>

#include <libbasics/baseexception.h>
#include <libjournal/logthrow.h>
#include <libmediaout/qvqimageextractor.h>
#include <libmediaout/qvqimageextractorfactory.h>
#include <libmoviestore/imagereader.h>
#include <libutilkit/autocontrasthelper.h>

#include <QDir>
#include <QFileInfo>
#include <memory>

namespace qv {

namespace {
Logger* const exporterBaseLogger = Logger::logger("exporter.exporterbase");
}

ExporterBase::ExporterBase() = default;

ExporterBase::~ExporterBase() = default;

// Both bounds are changed in place for (-1, -1): 10 frames give 0 to 9 and the result 10, while an
// empty movie gives 0 to -1 and 0, so a loop over the range does nothing.
int ExporterBase::checkFrameRange(int& first, int& last, int nbMovieFrames)
{
    if (first == -1 && last == -1) {
        first = 0;
        last = nbMovieFrames - 1;
        return nbMovieFrames;
    }
    if (first != -1 && last != -1 && 0 <= first && first <= last && last < nbMovieFrames)
        return last - first + 1;
    QV_THROW(BaseException, exporterBaseLogger, SOFTWARE, QStringLiteral("BADEXPORTRANGE"),
             QStringLiteral("Frames range to export is not valid."), QString());
}

// "/out/cell" with "PNG" creates "/out/cell_png" and leaves "/out/cell_png/cell"; the name is
// taken before the suffix joins the path.
void ExporterBase::makeOutDirFromBasename(QString& outputPathBaseName, const QByteArray& format)
{
    const QString name = QFileInfo(outputPathBaseName).fileName();
    outputPathBaseName += QLatin1Char('_') + QString::fromLatin1(format.toLower());
    QDir().mkpath(outputPathBaseName);
    outputPathBaseName += QLatin1Char('/') + name;
}

QString ExporterBase::_seriesFileName(const QString& base, int frameIndex, int digits, const QString& format)
{
    // One pass of arg: a '%' in the base name is kept as it is.
    return QStringLiteral("%1_f%2.%3")
        .arg(base, QStringLiteral("%1").arg(frameIndex + 1, digits, 10, QLatin1Char('0')), format.toLower());
}

// A negative count is taken as 0, or its minus sign would count as a digit.
int ExporterBase::_digitCount(int count) { return QString::number(std::max(count, 0)).size(); }

void ExporterBase::cancel() { _cancel = true; }

QvQImageExtractor* ExporterBase::_createMovieExtractor(const ImageReader& reader)
{
    int width = 0, height = 0;
    QVImagePixelType pixtype = QV_UNKNOWN;
    reader.width(width);
    reader.height(height);
    reader.pixType(pixtype);
    // Negative sizes become 0, since a cast to unsigned would make them huge. The unique_ptr frees
    // the extractor if a later call throws.
    std::unique_ptr<QvQImageExtractor> ex(
        QvQImageExtractorFactory::create(unsigned(std::max(width, 0)), unsigned(std::max(height, 0)), pixtype));
    reader.palette(ex->_palette);
    ex->_autoLutHelper = std::make_shared<AutoContrastHelper<short>>(ex->_palette);
    ex->_useSpecificMaskLevel = true;
    ex->_maskLevel = reader.getMaskLevel();
    std::vector<unsigned int> offsets;
    reader.getFiberOffsets(offsets, ImageReader::BundleBoundingBoxFiberFiltering);
    if (!offsets.empty())
        ex->useAutoLutOn(offsets, false);
    float fovx = 0.f, fovy = 0.f;
    if (reader.attribute(QStringLiteral("fovx"), fovx) && reader.attribute(QStringLiteral("fovy"), fovy))
        ex->useScaleBarOn(fovx, fovy, true);
    ex->useBrxLogoOn();
    return ex.release();
}

} // namespace qv

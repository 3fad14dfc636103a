/*
 * Small helpers for the tasks: they read and classify a movie's pixel type and raise the exception
 * that ends a stopped run.
 */
#include <libtilemergeui/taskrun.h>

#include <libmoviestore/imagereader.h>

namespace qv {
namespace taskrun {

QVImagePixelType moviePixelType(const QString& path)
{
    ImageReader reader{boost::shared_ptr<IReconstructionService>()};
    reader.open(path);
    QVImagePixelType t = QV_UNKNOWN;
    // A type that cannot be read counts as unknown, so callers have one value to test.
    if (!reader.pixType(t))
        t = QV_UNKNOWN;
    reader.close();
    return t;
}

bool isKnownPixelType(QVImagePixelType t)
{
    // 1 and 12 are accepted, 0 and 13 are not.
    const int v = static_cast<int>(t);
    return v >= 1 && v <= 12;
}

QString pixelTypeFailure(QVImagePixelType t)
{
    return isKnownPixelType(t) ? QStringLiteral("Unsupported pixel type") : QStringLiteral("Unknown pixel type");
}

void throwInterrupt(const char* what)
{
    throw InterruptException(QString::fromLatin1(what), SOFTWARE, QStringLiteral("INTERRUPT"));
}

} // namespace taskrun
} // namespace qv

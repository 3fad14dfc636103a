#include <libcontrols/safeimagesave.h>

#include <libbasics/safesave.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPdfWriter>

namespace qv {

namespace {

bool failWith(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// Qt's PNG writer takes the quality as the inverse of its deflate level (100 stores the
// pixels uncompressed). PNG is lossless at every level, so a caller's quality, meant for
// lossy formats, never reaches it: -1 is deflate's default level.
int writerQuality(const QByteArray& format, int quality)
{
    return format.compare("png", Qt::CaseInsensitive) == 0 ? -1 : quality;
}

} // namespace

bool saveImageSafely(const QImage& image, const QString& path, const char* format, int quality, QString* error)
{
    const QByteArray name = format ? QByteArray(format) : QFileInfo(path).suffix().toLatin1();
    if (image.isNull())
        return failWith(error, QStringLiteral("Cannot write %1: the picture is empty").arg(path));
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, name);
        writer.setQuality(writerQuality(name, quality));
        if (!writer.write(image))
            return failWith(error, QStringLiteral("Cannot write %1: %2").arg(path, writer.errorString()));
    }
    return saveFileSafely(path, bytes, error);
}

bool savePdfSafely(const QString& path, const std::function<bool(QPdfWriter&)>& paint, QString* error)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&buffer);
        if (!paint(pdf))
            return failWith(error, QStringLiteral("Cannot write %1: the document could not be drawn").arg(path));
    }
    // The document is complete once its painter ended.
    if (!bytes.startsWith("%PDF") || !bytes.trimmed().endsWith("%%EOF"))
        return failWith(error, QStringLiteral("Cannot write %1: the document is incomplete").arg(path));
    return saveFileSafely(path, bytes, error);
}

} // namespace qv

#include <libfilenav/moviethumbnails.h>

#include <libjournal/logger.h>
#include <libmoviestore/imagereader.h>

#include <QFile>
#include <QRunnable>

#include <exception>
#include <sys/stat.h>

namespace qv {

namespace {

Logger* thumbnailLogger() { return Logger::logger("filenav.moviethumbnails"); }

// Thumbnails kept, in bytes of image data.
const int kCacheBytes = 48 * 1024 * 1024;

// Frame 0 in the box, or a null image. The reader throws on damaged files; nothing may leave
// the worker.
QImage readThumbnail(const QString& path, const QSize& box)
{
    try {
        ImageReader reader(path);
        QImage img;
        if (reader.nbFrames() > 0 && reader.thumbnail(img, box.width(), box.height(), 0))
            return img;
    } catch (const std::exception& e) {
        thumbnailLogger()->log(LogLevel::getDebug(), FILESYSTEM, QStringLiteral("BROWSER_NOTHUMBNAIL"),
                               QStringLiteral("No thumbnail for [%1]: %2").arg(path, QString::fromLocal8Bit(e.what())),
                               QV_LOCATION);
    } catch (...) {}
    return QImage();
}

} // namespace

MovieThumbnails::MovieThumbnails(const QSize& box, QObject* parent)
    : QObject(parent), _box(box), _cache(kCacheBytes), _generation(std::make_shared<std::atomic<int>>(0))
{
    _pool.setMaxThreadCount(2);
}

MovieThumbnails::~MovieThumbnails()
{
    ++*_generation;
    _pool.clear();
    _pool.waitForDone();
}

MovieThumbnails::Version MovieThumbnails::versionOf(const QString& path)
{
    struct stat st;
    Version v;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return v;
    v.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    v.size = qint64(st.st_size);
    v.inode = quint64(st.st_ino);
    return v;
}

bool MovieThumbnails::cached(const QString& path, QImage& img) const { return cached(path, versionOf(path), img); }

bool MovieThumbnails::cached(const QString& path, const Version& now, QImage& img) const
{
    const Entry* entry = _cache.object(path);
    if (!entry || now.mtimeNs < 0 || entry->version != now)
        return false;
    img = entry->image;
    return true;
}

void MovieThumbnails::request(const QString& path)
{
    if (_pending.value(path, *_generation - 1) != *_generation)
        request(path, versionOf(path));
}

void MovieThumbnails::request(const QString& path, const Version& now)
{
    const int mine = *_generation;
    if (_pending.value(path, mine - 1) == mine)
        return;
    const Entry* entry = _cache.object(path);
    if (now.mtimeNs < 0 || (entry && entry->version == now))
        return;
    _pending.insert(path, mine);
    const QSize box = _box;
    const std::shared_ptr<std::atomic<int>> generation = _generation;
    _pool.start(QRunnable::create([this, path, box, generation, mine]() {
        Version before;
        QImage img;
        bool valid = false;
        if (*generation == mine) {
            before = versionOf(path);
            img = readThumbnail(path, box);
            // A file written while it was read is read again at the next request.
            valid = before.mtimeNs >= 0 && before == versionOf(path);
        }
        QMetaObject::invokeMethod(
            this, [this, path, mine, before, img, valid]() { _finished(path, mine, before, img, valid); },
            Qt::QueuedConnection);
    }));
}

void MovieThumbnails::cancelPending() { ++*_generation; }

void MovieThumbnails::stopReads()
{
    ++*_generation;
    _pool.waitForDone();
}

void MovieThumbnails::_finished(const QString& path, int generation, const Version& version, const QImage& image,
                                bool valid)
{
    // A read dropped by cancelPending and asked for again stays pending until the new one ends.
    if (_pending.value(path, generation - 1) == generation)
        _pending.remove(path);
    if (valid)
        _cache.insert(path, new Entry {version, image}, int(image.sizeInBytes()) + 64);
    emit thumbnailReady(path);
}

} // namespace qv

#include <libfilenav/moviethumbnails.h>

#include <libjournal/logger.h>
#include <libmoviestore/imagereader.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QMutex>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

#include <sys/stat.h>

namespace qv {

namespace {

Logger* thumbnailLogger() { return Logger::logger("filenav.moviethumbnails"); }

// Thumbnails kept, in bytes of image data.
const int kCacheBytes = 48 * 1024 * 1024;
// Reads at a time, each a look at one movie.
const int kReads = 2;
// stopReads() waits this long for the reads under way, and the program's end for those left.
const int kReadsEndMs = 1000;
// Pools set aside with reads still under way, at most, in the whole program: 16 threads held at
// most (a share that no longer answers holds them until it answers). Past it a pool is kept and
// the reads asked for wait for its threads.
const int kPoolsSetAsideMost = 8;

std::unique_ptr<QThreadPool> newPool()
{
    auto pool = std::make_unique<QThreadPool>();
    pool->setMaxThreadCount(kReads);
    return pool;
}

// Pools given up with reads still under way (the thumbnails gone, the folder left, or reads held
// past stopReads' wait), each deleted once idle. A read held in the file system may come back
// whenever: the program's end waits a moment for the others and leaves what is still held to the
// end of the process. GUI thread.
class LeftPools
{
public:
    ~LeftPools()
    {
        const QDeadlineTimer deadline(kReadsEndMs);
        for (QThreadPool*& pool : *_pools)
            if (pool->waitForDone(int(std::max<qint64>(0, deadline.remainingTime())))) {
                delete pool;
                pool = nullptr;
            }
    }
    void add(std::unique_ptr<QThreadPool> pool)
    {
        _pools->push_back(pool.release());
        _deleteIdle();
    }
    // The pools with reads still under way.
    int busy()
    {
        _deleteIdle();
        return int(_pools->size());
    }

private:
    void _deleteIdle()
    {
        // Idle, a pool's deletion only ends its idle threads.
        const auto idle = std::remove_if(_pools->begin(), _pools->end(), [](QThreadPool* p) {
            if (!p || p->activeThreadCount() != 0)
                return false;
            delete p;
            return true;
        });
        _pools->erase(idle, _pools->end());
    }

    // Never deleted: a pool still held at the end stays with it.
    std::vector<QThreadPool*>* const _pools = new std::vector<QThreadPool*>;
};

LeftPools& leftPools()
{
    static LeftPools left;
    return left;
}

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

struct MovieThumbnails::Shared
{
    // Reads of an older generation are dropped.
    std::atomic<int> generation {0};
    QMutex mutex;
    // Where results go; null once the thumbnails are gone. Under the mutex.
    MovieThumbnails* owner = nullptr;
};

MovieThumbnails::MovieThumbnails(const QSize& box, QObject* parent)
    : QObject(parent), _box(box), _cache(kCacheBytes), _shared(std::make_shared<Shared>()), _pool(newPool())
{
    _shared->owner = this;
}

MovieThumbnails::~MovieThumbnails()
{
    ++_shared->generation;
    {
        const QMutexLocker lock(&_shared->mutex);
        _shared->owner = nullptr;
    }
    _pool->clear();
    leftPools().add(std::move(_pool));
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

void MovieThumbnails::request(const QString& path, const Version& now)
{
    const int mine = _shared->generation;
    if (_pending.value(path, mine - 1) == mine)
        return;
    const Entry* entry = _cache.object(path);
    if (now.mtimeNs < 0 || (entry && entry->version == now))
        return;
    _pending.insert(path, mine);
    const QSize box = _box;
    const std::shared_ptr<Shared> shared = _shared;
    _pool->start(QRunnable::create([shared, path, box, mine]() {
        Version before;
        QImage img;
        bool valid = false;
        if (shared->generation == mine) {
            before = versionOf(path);
            img = readThumbnail(path, box);
            // A file written while it was read is read again at the next request.
            valid = before.mtimeNs >= 0 && before == versionOf(path);
        }
        const QMutexLocker lock(&shared->mutex);
        if (MovieThumbnails* owner = shared->owner)
            QMetaObject::invokeMethod(
                owner, [owner, path, mine, before, img, valid]() { owner->_finished(path, mine, before, img, valid); },
                Qt::QueuedConnection);
    }));
}

void MovieThumbnails::cancelPending()
{
    ++_shared->generation;
    // Reads under way may be held in a share that no longer answers: the next reads do not wait
    // behind them.
    if (_pool->activeThreadCount() != 0)
        _setPoolAside();
}

void MovieThumbnails::stopReads()
{
    ++_shared->generation;
    if (!_pool->waitForDone(kReadsEndMs))
        _setPoolAside();
}

void MovieThumbnails::_setPoolAside()
{
    if (leftPools().busy() >= kPoolsSetAsideMost)
        return;
    // The reads dropped no longer report.
    _pool->clear();
    leftPools().add(std::move(_pool));
    _pool = newPool();
    _pending.clear();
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

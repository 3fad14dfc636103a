#ifndef QV_MOVIETHUMBNAILS_H
#define QV_MOVIETHUMBNAILS_H

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

class QThreadPool;

namespace qv {

// Thumbnails of movie files (frame 0, fitted to a box), read by worker threads and kept by path
// and version (modification time, size, inode), so a changed file is read again. A movie that
// gives no thumbnail is kept as a null image until it changes. Requests, results and the signal
// belong to the GUI thread. The destructor waits for no read: those under way end on their own
// (one held in a share that no longer answers, whenever it answers) and report to nobody.
class MovieThumbnails : public QObject
{
    Q_OBJECT
public:
    // A version of a movie file; mtimeNs is negative for a file that could not be looked at.
    struct Version
    {
        qint64 mtimeNs = -1;
        qint64 size = -1;
        quint64 inode = 0;
        bool operator==(const Version& o) const { return mtimeNs == o.mtimeNs && size == o.size && inode == o.inode; }
        bool operator!=(const Version& o) const { return !(*this == o); }
    };
    // The file's present version: one stat(). Any thread.
    static Version versionOf(const QString& path);

    explicit MovieThumbnails(const QSize& box, QObject* parent = nullptr);
    ~MovieThumbnails() override;

    const QSize& box() const { return _box; }
    // True when the movie's present version was read: img is its thumbnail, or null when the
    // movie gives none. Starts nothing.
    bool cached(const QString& path, QImage& img) const;
    // The same for a version the caller has just seen on disk (a folder's listing): no look at
    // the file on this thread, which a slow file system would hold at every movie.
    bool cached(const QString& path, const Version& version, QImage& img) const;
    // Reads the movie in a worker unless the version the caller has just seen on disk is
    // cached or a read is waiting; thumbnailReady follows.
    void request(const QString& path, const Version& version);
    // Reads not started yet are dropped; those under way (one held in a share that no longer
    // answers) are given up, and later reads run beside them. Past the bound on reads given up
    // (_setPoolAside) the dropped reads still report, without a thumbnail, after those under way.
    void cancelPending();
    // Drops the reads not started and waits for those under way, so that no movie is held
    // open (the file operations refuse open files); a second at most: reads held longer are
    // given up, and later reads run beside them.
    void stopReads();
    // Reads asked for and not reported yet, but for those given up and dropped.
    int pending() const { return _pending.size(); }

signals:
    // The read of path ended; cached() tells what it gave.
    void thumbnailReady(const QString& path);

private:
    struct Entry
    {
        Version version;
        QImage image;
    };
    void _finished(const QString& path, int generation, const Version& version, const QImage& image, bool valid);
    // Gives up the reads under way for a new pool, the reads not started dropped: they no longer
    // count as pending. Pools set aside with reads held are few in the whole program (8, of 2
    // reads each); past that the pool is kept, and later reads wait for its threads.
    void _setPoolAside();

    QSize _box;
    QCache<QString, Entry> _cache;
    // Path -> generation of its read.
    QHash<QString, int> _pending;
    // What the reads share with the thumbnails, which they may outlive.
    struct Shared;
    std::shared_ptr<Shared> _shared;
    std::unique_ptr<QThreadPool> _pool;
};

} // namespace qv

#endif

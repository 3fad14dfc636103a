/*
 * Keeps a list of movie paths split into one shared base folder and entries relative to it. Drops
 * and addFiles share one path: folders are expanded to movies, the base is shortened until it
 * covers old and new files, the entries are rewritten to match, and the list is sorted. Removal
 * goes the other way and lengthens the base when the remaining entries allow it. Sorting by time
 * opens or looks up base plus entry, so _basedir and the string list must agree before sort()
 * runs.
 */
#include <libmediaout/filelistmodel.h>

#include <libbasics/baseexception.h>
#include <libdropzone/qvuridrag.h>
#include <libmoviestore/imagereader.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <numeric>
#include <sys/time.h>
#include <vector>

namespace qv {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");
const QString kZrvUriList = QStringLiteral("text/zrv-uri-list");

// Empty parts are skipped, so the leading slash and doubled slashes vanish: "//d/a" gives "d",
// "a".
QStringList parts(const QString& path) { return path.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

// Length of the common start of both lists, at most limit. Passing the previous result as limit
// lets a loop over many paths narrow it down to the part common to them all.
int commonRun(const QStringList& a, const QStringList& b, int limit)
{
    const int n = std::min({limit, int(a.size()), int(b.size())});
    int k = 0;
    while (k < n && a[k] == b[k])
        ++k;
    return k;
}

// Reverse of parts() for the first n parts: "d", "a" with n = 2 gives "/d/a". With n = 0 the
// result is empty, not "/".
QString joinRoot(const QStringList& p, int n)
{
    QString out;
    for (int k = 0; k < n; ++k)
        out += QLatin1Char('/') + p[k];
    return out;
}

// _baseDir must end in a slash, as the entry is appended directly. Each comparison asks the file
// system for both times.
struct FileTimeSort
{
    QString _baseDir;
    bool operator()(const QString& a, const QString& b) const
    {
        return QFileInfo(_baseDir + a).lastModified() < QFileInfo(_baseDir + b).lastModified();
    }
};

// Compares positions in the time table, not the entries, so that the resulting order can be
// applied to the string list afterwards. Microseconds count only when the seconds are equal.
struct AcquisitionTimeSort
{
    const std::vector<timeval>* _tv;
    bool operator()(int a, int b) const
    {
        const timeval& x = (*_tv)[std::size_t(a)];
        const timeval& y = (*_tv)[std::size_t(b)];
        return x.tv_sec != y.tv_sec ? x.tv_sec < y.tv_sec : x.tv_usec < y.tv_usec;
    }
};

} // namespace

FileListModel::FileListModel(QObject* parent) : QStringListModel(parent) {}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QStringListModel::flags(index) & ~Qt::ItemIsEditable;
    if (index.isValid())
        return f | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // The invalid index stands for the empty area of the view; drops are accepted there too and
    // are appended.
    return f | Qt::ItemIsDropEnabled;
}

Qt::DropActions FileListModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }

QStringList FileListModel::mimeTypes() const { return {kUriList, kZrvUriList}; }

QMimeData* FileListModel::mimeData(const QModelIndexList& indexes) const
{
    // Percent-encoded URLs: "#", "%" and spaces in names come back as the same paths.
    QByteArray bytes;
    for (const QModelIndex& index : indexes) {
        // Rows of another model would be joined to the wrong base folder, so they are skipped.
        if (index.row() < 0 || index.column() < 0 || index.model() != this)
            continue;
        const QString full = _basedir + QLatin1Char('/') + data(index, Qt::DisplayRole).toString();
        bytes += QUrl::fromLocalFile(full).toEncoded() + "\r\n";
    }
    auto* mime = new QMimeData;
    mime->setData(kZrvUriList, bytes);
    return mime;
}

bool FileListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex&)
{
    if (action == Qt::IgnoreAction)
        return true;
    if (column > 0)
        return false;
    // The system's list first, read by its own escaping rules: a "?" or ";" in a name is part
    // of the path there, not a query.
    QStringList paths;
    // The model's own format wins when both are present; if it cannot be decoded, the drop is
    // refused without trying the other one.
    if (data->hasFormat(kZrvUriList)) {
        if (!QvUriDrag::decodeLocalFiles(data, paths))
            return false;
    } else if (data->hasFormat(kUriList)) {
        for (const QUrl& url : data->urls())
            paths << url.toLocalFile();
    } else {
        return false;
    }
    QStringList files;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        if (info.exists() && info.isReadable())
            files << path;
    }
    // A row of -1, which Qt passes for a drop on an item or on the empty area, gives an invalid
    // index, and the files are appended.
    addFiles(files, index(row, 0));
    return true;
}

// The visited list starts empty on every call, so a folder is skipped only if it was met before
// within the same addition.
QStringList FileListModel::_preprocess(const QStringList& files, const QString& base)
{
    QStringList visited;
    return _preprocessFolderOnce(files, base, visited);
}

// Walks depth first and returns full paths. At the top level base is empty, so an absolute entry
// gets a doubled slash here, which addFiles cleans away. Each level emits its own invalidFiles
// with the entries as they were named at that level; inside folders only unreadable subfolders are
// reported.
QStringList FileListModel::_preprocessFolderOnce(const QStringList& files, const QString& base, QStringList& visited)
{
    QStringList accepted;
    QStringList refused;
    for (const QString& entry : files) {
        const QString path = base + QLatin1Char('/') + entry;
        const QFileInfo info(path);
        if (info.isFile() && info.isReadable() && info.suffix().toLower() == QLatin1String("zrv")) {
            accepted << path;
        } else if (info.isDir() && info.isReadable()) {
            // A link back up the tree would otherwise recurse without end.
            const QString canonical = info.canonicalFilePath();
            if (visited.contains(canonical))
                continue;
            visited << canonical;
            const QStringList content = QDir(path).entryList(
                QDir::Files | QDir::Dirs | QDir::Drives | QDir::Readable | QDir::NoDotAndDotDot, QDir::Unsorted);
            accepted << _preprocessFolderOnce(content, path, visited);
        } else if (!base.isEmpty() && !info.isDir()) {
            // Of a folder's files only its movies are offered; the others are no candidates.
            continue;
        } else {
            refused << entry;
        }
    }
    if (!refused.isEmpty())
        emit invalidFiles(refused);
    return accepted;
}

// Example: with base "/d/a" holding "x.zrv", adding "/d/b/y.zrv" leaves one common part. The base
// becomes "/d", the remainder "a/" turns the old entry into "a/x.zrv", and the new path cut at
// offset 3 is "b/y.zrv". Paths already in the list are not filtered out, so they appear twice.
void FileListModel::addFiles(const QStringList& files1, QModelIndex index)
{
    const QStringList files = _preprocess(files1, QString());
    const int n = files.size();
    if (n == 0)
        return;
    const int count = rowCount();
    bool baseDirChanged = false;
    // An empty list has no entries to respect, so the base starts afresh from the first file's
    // folder.
    if (count == 0) {
        _basedir = QFileInfo(files.front()).absolutePath();
        baseDirChanged = true;
    }
    const int row = index.isValid() ? index.row() : count;
    const QStringList basedirParts = parts(_basedir);
    int basedirSize = basedirParts.size();
    for (const QString& f : files)
        basedirSize = commonRun(basedirParts, parts(QFileInfo(f).absolutePath()), basedirSize);
    _basedir = joinRoot(basedirParts, basedirSize);
    QString remainder;
    for (int k = basedirSize; k < basedirParts.size(); ++k)
        remainder += basedirParts[k] + QLatin1Char('/');
    QStringList list = stringList();
    if (!remainder.isEmpty()) {
        for (QString& entry : list)
            entry.prepend(remainder);
        baseDirChanged = true;
    }
    const int off = _basedir.isEmpty() ? 0 : _basedir.size() + 1;
    QStringList added;
    for (const QString& f : files)
        added << QDir::cleanPath(QFileInfo(f).absoluteFilePath()).mid(off);
    // The files go in one after another from row, keeping their order; this placement lasts only
    // under UserDefined, as the other sortings rearrange it.
    for (int m = 0; m < n; ++m)
        list.insert(std::min(row, int(list.size())) + m, added[m]);
    setStringList(list);
    sort(_sorting);
    if (baseDirChanged)
        emit basedirChanged(_basedir);
}

// Plain model indexes do not follow removals, so rows are taken in ascending order and shifted by
// the number already removed: rows 2 and 5 are removed as 2 and 4. Each row may occur only once.
void FileListModel::removeFiles(QList<QModelIndex>& indexes)
{
    std::sort(indexes.begin(), indexes.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    int k = 0;
    for (const QModelIndex& index : indexes)
        removeRows(index.row() - k++, 1);
    _updateBaseDir();
}

// Can only lengthen the base. With base "/d" and entries "b/y.zrv" and "b/c/z.zrv" the prefix is
// "/b": the base becomes "/d/b" and two characters are cut from each entry, leaving "y.zrv" and
// "c/z.zrv". The prefix's leading slash makes up for the one after the folder. An empty list keeps
// its base.
void FileListModel::_updateBaseDir()
{
    QStringList list = stringList();
    if (list.isEmpty())
        return;
    const QStringList basedirParts = parts(QFileInfo(list.front()).path());
    int basedirSize = basedirParts.size();
    for (const QString& entry : list)
        basedirSize = commonRun(basedirParts, parts(entry), basedirSize);
    const QString prefix = joinRoot(basedirParts, basedirSize);
    if (prefix.isEmpty())
        return;
    for (QString& entry : list)
        entry = entry.mid(prefix.size());
    setStringList(list);
    _basedir += prefix;
    sort(_sorting);
    emit basedirChanged(_basedir);
}

void FileListModel::sort(Sorting sorting)
{
    // Remembered even for UserDefined, because addFiles and _updateBaseDir sort again by this
    // value.
    _sorting = sorting;
    QStringList list = stringList();
    switch (sorting) {
    // Compares by character code, so capitals come before small letters.
    case Alphabetical: std::sort(list.begin(), list.end()); break;
    case AcquisitionTime: {
        std::vector<timeval> times;
        times.reserve(std::size_t(list.size()));
        try {
            for (const QString& entry : list) {
                ImageReader reader(_basedir + QLatin1Char('/') + entry);
                timeval t {0, 0};
                if (reader.nbFrames() > 0 && reader.getFrameTiming(0, t))
                    times.push_back(t);
                else
                    times.push_back(timeval {0, 0});
            }
        } catch (const IOFileException&) {
            // Sorting again only once the list has shrunk keeps this from recursing for ever.
            if (_checkFiles())
                sort(_sorting);
            return;
        }
        std::vector<int> order(times.size());
        std::iota(order.begin(), order.end(), 0);
        // Stable, so movies with equal times keep their present order.
        std::stable_sort(order.begin(), order.end(), AcquisitionTimeSort {&times});
        QStringList sorted;
        for (int k : order)
            sorted << list[k];
        list = sorted;
        break;
    }
    case FileTime: std::stable_sort(list.begin(), list.end(), FileTimeSort {_basedir + QLatin1Char('/')}); break;
    case UserDefined: return;
    }
    // Setting the list resets the model and with it a view's selection, so an unchanged order is
    // left alone.
    if (list != stringList())
        setStringList(list);
}

// Only IOFileException marks an entry as unreadable; other exceptions pass to the caller. The list
// is replaced before the signal, so receivers already see the shortened one.
bool FileListModel::_checkFiles()
{
    QStringList kept;
    QStringList removed;
    for (const QString& entry : stringList()) {
        try {
            ImageReader reader(_basedir + QLatin1Char('/') + entry);
            kept << entry;
        } catch (const IOFileException&) {
            removed << entry;
        }
    }
    if (removed.isEmpty())
        return false;
    setStringList(kept);
    emit invalidFiles(removed);
    return true;
}

} // namespace qv

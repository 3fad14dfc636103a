/*
 * Backs a list view with snapshot paths and their thumbnails, held in two parallel lists that
 * share one row number. addFile() and removeRows() change both lists between Qt's begin and end
 * calls, so views never see a path without its pixmap. clear() works through removeRows(), and
 * initFiles() resets to empty and then works through addFile().
 */
#include <libtilemergeui/freezelistmodel.h>

#include <libjournal/logger.h>

#include <QIcon>
#include <QImageReader>

namespace qv {

namespace {

Logger* freezeListModelLogger() { return Logger::logger("mosaicing.wfreezeselection"); }

QPixmap snapshotThumbnail(const QString& path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        QV_LOG_WARNING(freezeListModelLogger(), FILESYSTEM, QStringLiteral("FREEZE_THUMBNAIL"),
                       QStringLiteral("Cannot load snapshot %1: %2").arg(path, reader.errorString()));
        return QPixmap();
    }
    return QPixmap::fromImage(image.scaled(120, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

FreezeListModel::FreezeListModel(QObject* parent) : QAbstractListModel(parent) {}

FreezeListModel::~FreezeListModel() = default;

int FreezeListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : _filenames.size(); }

QVariant FreezeListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _filenames.size())
        return QVariant();
    if (role == Qt::DecorationRole)
        return QIcon(_pixmaps.at(index.row()));
    if (role == Qt::UserRole)
        return _filenames.at(index.row());
    return QVariant();
}

Qt::ItemFlags FreezeListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

bool FreezeListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // Comparing row with size - count avoids overflow in row + count. With 5 files and count 2,
    // row 3 passes and row 4 fails; a count above the size makes the right side negative and fails
    // too.
    if (parent.isValid() || count < 1 || row < 0 || row > _filenames.size() - count)
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        _pixmaps.removeAt(row);
        _filenames.removeAt(row);
    }
    endRemoveRows();
    return true;
}

bool FreezeListModel::addFile(QString path)
{
    // Checked before beginInsertRows(), so a repeated path sends no signal to the views.
    if (_filenames.contains(path, Qt::CaseSensitive))
        return false;
    const int row = _filenames.size();
    beginInsertRows(QModelIndex(), row, row);
    _filenames.append(path);
    // An unreadable file still adds a null pixmap, which keeps both lists the same length.
    _pixmaps.append(snapshotThumbnail(path));
    endInsertRows();
    return true;
}

void FreezeListModel::clear()
{
    for (int n = rowCount(); n > 0; --n)
        removeRow(0);
}

void FreezeListModel::initFiles(const QStringList& files)
{
    beginResetModel();
    _pixmaps.clear();
    _filenames.clear();
    endResetModel();
    for (const QString& f : files)
        addFile(f);
}

} // namespace qv

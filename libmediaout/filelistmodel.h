#ifndef QV_FILELISTMODEL_H
#define QV_FILELISTMODEL_H

#include <QStringList>
#include <QStringListModel>

#include <cstdint>

namespace qv {

// The movies to join, as paths relative to a base folder the model keeps at the deepest folder
// holding them all (an entry's full path is basedir() + "/" + entry). Added paths are examined:
// readable ".zrv" files are taken, folders searched (each real folder once, its files other
// than movies passed over), the rest reported by invalidFiles. Sorted again after every
// addition. Drags carry percent-encoded file URLs. GUI thread only.
class FileListModel : public QStringListModel
{
    Q_OBJECT
public:
    enum Sorting : std::int32_t
    {
        Alphabetical = 0,
        AcquisitionTime = 1,
        FileTime = 2,
        UserDefined = 3
    };

    explicit FileListModel(QObject* parent = nullptr);

    QString basedir() const { return _basedir; }
    Sorting sorting() const { return _sorting; }

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override { return _dragActions; }
    void setSupportedDragActions(Qt::DropActions actions) { _dragActions = actions; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // files1: absolute paths of files and folders, inserted before index's row (appended for an
    // invalid index), then the list is sorted again.
    void addFiles(const QStringList& files1, QModelIndex index);
    // Sorts indexes in place.
    void removeFiles(QList<QModelIndex>& indexes);
    void sort(Sorting sorting);

signals:
    void basedirChanged(QString basedir);
    void invalidFiles(QStringList files);

private:
    QStringList _preprocess(const QStringList& files, const QString& base);
    QStringList _preprocessFolderOnce(const QStringList& files, const QString& base, QStringList& visited);
    void _updateBaseDir();
    // Takes out the entries the movie reader cannot open; true when any was taken out.
    bool _checkFiles();

    QString _basedir;
    Sorting _sorting = AcquisitionTime;
    Qt::DropActions _dragActions = Qt::CopyAction | Qt::MoveAction;
};

} // namespace qv

#endif

#ifndef QV_FREEZELISTMODEL_H
#define QV_FREEZELISTMODEL_H

#include <QAbstractListModel>
#include <QList>
#include <QPixmap>
#include <QStringList>

namespace qv {

// A list of snapshot files, one row each: the decoration role gives the thumbnail (the
// image scaled to fit 120 x 120, empty when it cannot be loaded), Qt::UserRole the path.
// A path occurs once (compared case-sensitively). Valid items can be dragged and dropped
// on; the root accepts drops.
class FreezeListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit FreezeListModel(QObject* parent = nullptr);
    ~FreezeListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // removeRow() goes through it: false for a valid parent or rows out of range.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Appends the snapshot with its thumbnail; false when the path is already listed.
    bool addFile(QString path);
    void clear();
    // Replaces the list (a model reset), dropping repeated paths.
    void initFiles(const QStringList& files);
    QStringList getFreezeList() const { return _filenames; }

private:
    QList<QPixmap> _pixmaps;
    QStringList _filenames;
};

} // namespace qv

#endif

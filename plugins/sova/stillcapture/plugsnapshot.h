#ifndef QV_PLUGSNAPSHOT_H
#define QV_PLUGSNAPSHOT_H

#include <libaddonapi/plugdatastorage.h>
#include <libaddonapi/plugintmpl.h>

#include <QString>
#include <QStringList>

namespace qv {

class PluginGuiSnapshot;

// Saves the viewer's picture, with the logo, as a BMP, JPEG or PNG file; remembers the last
// chosen type in its settings ("fileType").
class PlugSnapshot : public PluginTmpl<PluginGuiSnapshot>
{
    Q_OBJECT
public:
    explicit PlugSnapshot(PluginInterface* host);
    ~PlugSnapshot() override;

    const char* plugName() const override { return "snapshot"; }
    void init() override;

    void takeSnapshot();
    void store();

    QString fileType() const { return _fileType; }

    // The folder's list of snapshots ("snapshots.csv" beside the snapshot), one line
    // "snapshot,movie,frame index" each, absolute paths, frame index from 0.
    static QString snapshotListPath(const QString& snapshot);
    // Adds the snapshot's line to its folder's list, rewritten whole through a temporary; the
    // lines of an earlier snapshot saved at the same path go, since the file now holds this one.
    // False, with the reason, when the list cannot be read or written or a path cannot be
    // written in it (the list is then as it was).
    static bool appendToSnapshotList(const QString& snapshot, const QString& movie, int index, QString& error);

protected:
    void _setTypedPlugin() override;

private:
    // The proposal from the movie's name and frame; false when the user cancels. Asks again
    // when the chosen file is the movie itself.
    bool _getSaveFileName(QString& fileName, QString& fileType, QStringList types);

    QString _fileType;
    PlugDataStorage _store;
};

} // namespace qv

#endif

#ifndef QV_PLUGAFTERMERGE_H
#define QV_PLUGAFTERMERGE_H

#include <libaddonapi/plugdatastorage.h>
#include <libaddonapi/plugintmpl.h>
#include <libtilemergeui/wmosaicingafterwizard.h>

#include <QPointer>
#include <QString>

namespace qv {

class PluginGuiAfterMerge;

// Opens the mosaicing wizard on the player's movie once the movie is found fit for it, and
// opens in the player each mosaic the wizard reports. The viewer may not close while the
// wizard runs a task.
class PlugAfterMerge : public PluginTmpl<PluginGuiAfterMerge>
{
    Q_OBJECT
public:
    explicit PlugAfterMerge(PluginInterface* host);
    // The wizard is not deleted here.
    ~PlugAfterMerge() override;

    const char* plugName() const override { return "aftermerge"; }
    void init() override;
    void closeMovie() override;
    bool isViewerClosable() override;

    // Null when no wizard is open.
    WMosaicingAfterWizard* wizard() const { return _wizard.data(); }

    // Longest movie path accepted.
    static constexpr int maxPathLength = 250;

public slots:
    void uiClosed();
    void openMovie(QString path);
    void notifyFileSystemModification(QString path);

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;

private:
    // False, after the refusal box, when the movie cannot be mosaiced.
    bool _checkMovie(const QString& path);
    void _openWizard(const QString& path);

    QPointer<WMosaicingAfterWizard> _wizard;
    PlugDataStorage _store;
};

// True when a file can be created in the folder. Probes with ".checkPermission", created
// exclusively and without following a link, and removes only what it created; when that
// name is already taken it is left alone and a uniquely named temporary file is tried.
bool afterMergeFolderIsWritable(const QString& folder);

} // namespace qv

#endif

#ifndef QV_WMOSAICINGAFTERWIZARD_H
#define QV_WMOSAICINGAFTERWIZARD_H

#include <libtilemergeui/configmosaicing.h>

#include <QFileInfo>
#include <QString>
#include <QWizard>

namespace qv {

class ExportFormatPage;
class IntroPage;
class PlugDataStorage;
class SceneSelectionPage;
class ShadowRemoverPage1;
class ShadowRemoverPage2;

// Turns one recorded movie into mosaics, on the interactive road (mode, shadow-removal
// choice, shadow removal, scene selection: pages 0, 2, 3, 4) or the automatic one (mode,
// export formats: pages 0, 5). The storage may be null and must outlive the wizard. The
// caller owns, shows and closes the wizard; destroying it stops every running task and
// returns once they have finished. GUI thread only.
class WMosaicingAfterWizard : public QWizard
{
    Q_OBJECT
public:
    enum PageId
    {
        Page_Intro = 0,
        Page_ShadowRemover1 = 2,
        Page_ShadowRemover2 = 3,
        Page_SceneSelection = 4,
        Page_ExportFormat = 5
    };

    WMosaicingAfterWizard(const QFileInfo& movie, PlugDataStorage* store, QWidget* parent = nullptr,
                          Qt::WindowFlags flags = Qt::WindowFlags());
    ~WMosaicingAfterWizard() override;

    // True while a shadow removal, a scene detection or a mosaicing run is in progress.
    bool isMosaicingRunning() const;
    // Stops the pages' tasks and blocks until they have finished.
    void stopAndWaitCompletion();

    int nextId() const override;

    // The process-wide settings of this wizard class, read from the configuration file by
    // the first wizard of the process.
    static ConfigMosaicing& pluginConfig() { return _pluginConfig; }

signals:
    void mosaicComputed(QString mosaicZrvImageFileName);
    void notifyFileSystemModification(QString path);
    // Declared for callers; never emitted (watch destroyed() instead).
    void uiClosed();

public slots:
    // Custom button 1 ("Quit") on the scene selection and export format pages.
    void slotCustomButtonClicked(int customId);

private:
    QFileInfo _inputFile;
    IntroPage* _introPage = nullptr;
    ShadowRemoverPage1* _shadowRemoverPage1 = nullptr;
    ShadowRemoverPage2* _shadowRemoverPage2 = nullptr;
    SceneSelectionPage* _sceneSelectionPage = nullptr;
    ExportFormatPage* _exportFormatPage = nullptr;

    static ConfigMosaicing _pluginConfig;
};

} // namespace qv

#endif

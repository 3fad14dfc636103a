#ifndef QV_WSCENESELECTION_H
#define QV_WSCENESELECTION_H

#include "ui_wsceneselection.h"

#include <libtilemergeui/scenepreviewprops.h>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <boost/shared_ptr.hpp>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace qv {

class PlugDataStorage;
class ScenePreviewMgr;
class WDetectedScenesList;
class WMosaicParam;
class WScenePreview;
class WSelectedScenesList;

// Where the user picks the scenes to mosaic: the detected scenes in a scrolling row, the
// preview of one scene, the selected scenes and the mosaic parameters. Scenes travel between
// the panes by their id in the shared manager. The storage may be null and must outlive the
// widget. GUI thread only.
class WSceneSelection : public QWidget, public Ui::WSceneSelection
{
    Q_OBJECT
public:
    WSceneSelection(boost::shared_ptr<ScenePreviewMgr> mgr, PlugDataStorage* store, QWidget* parent = nullptr,
                    Qt::WindowFlags flags = Qt::WindowFlags());
    ~WSceneSelection() override;

    // A new detection: the row is rebuilt from scenes and the first one previewed; the
    // selected scenes stay.
    void initSceneListPreview(const std::vector<ScenePreviewProps>& scenes);
    void initAdjustWindow();
    // Rows built afterwards offer no sort menu.
    void disableSortMenuOfDetectedScene();
    // Selection emptied, row removed, preview emptied; the manager and the last detection
    // stay.
    void reset();

    // Ids in the order of adding.
    const QList<int>* getSelectedScenes() const;
    // Ids, longest frame span first.
    const QList<int>* getSortedSelectedScenes();
    void getParameters(int& speedUpdates, int& linearIterations, int& freeFormIterations) const;
    int getExportType() const;
    QString getImageExportFormat() const;
    QString getVideoExportFormat() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void previewScene(int sceneId);
    void sceneSelected(int id);
    void updateComputationTime();
    void sortDetectedScenesByDecreasingReconstructionArea();
    void sortDetectedScenesByIncreasingFirstIndex();

private:
    // Rebuilds the row from _detectedScenesVector; the id of its first scene, -1 when empty.
    int _initDetectedScenesWidget();
    // Takes the row out of the layout and deletes it later: it may be running one of its
    // buttons' menus.
    void _dropDetectedScenesWidget();

    QPointer<WDetectedScenesList> _wDetectedScenes;
    QPointer<QScrollArea> _scrollAreaDetectedScenes;
    QVBoxLayout* _layoutDetectedScenes;
    WMosaicParam* _wParam;                    // child
    WSelectedScenesList* _wSelectedScenes;    // child
    WScenePreview* _preview;                  // child
    boost::shared_ptr<ScenePreviewMgr> _scenePreviewMgr;
    std::vector<ScenePreviewProps> _detectedScenesVector;
    bool _showSortMenu;
};

} // namespace qv

#endif

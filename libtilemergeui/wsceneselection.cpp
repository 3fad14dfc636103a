/*
 * Connects four panes into one scene picker: a scrolling row of detected scenes, a preview, a list
 * of selected scenes and the mosaic parameters. A detection is copied into a vector and its
 * entries are registered with the shared manager; from then on the panes exchange the resulting
 * ids through signals. A click in the row or the list leads to the preview, whose select signal
 * adds a scene to the list. Sorting reorders the vector and rebuilds the row from it.
 */
#include <libtilemergeui/wsceneselection.h>

#include <libtilemergeui/scenedrag.h>
#include <libtilemergeui/scenepreviewmgr.h>
#include <libtilemergeui/wmosaicparam.h>
#include <libtilemergeui/wscenepreview.h>
#include <libtilemergeui/wsceneslists.h>

#include <libbasics/baseexception.h>
#include <libjournal/logger.h>

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace qv {

namespace {

Logger* sceneSelectionLogger() { return Logger::logger("mosaicing.wscenepreview"); }

// Building the layout on the frame installs it there, so a widget added later is reparented to the
// frame and deleted with it. That is why the constructor can create its panes without a parent.
QVBoxLayout* sceneSelectionFrameLayout(QFrame* frame)
{
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace

WSceneSelection::WSceneSelection(boost::shared_ptr<ScenePreviewMgr> mgr, PlugDataStorage* store, QWidget* parent,
                                 Qt::WindowFlags flags)
    : QWidget(parent, flags), _layoutDetectedScenes(nullptr), _wParam(nullptr), _wSelectedScenes(nullptr),
      _preview(nullptr), _scenePreviewMgr(std::move(mgr)), _showSortMenu(true)
{
    setupUi(this);
    _layoutDetectedScenes = sceneSelectionFrameLayout(frameSceneListPreview);

    _wParam = new WMosaicParam(store);
    sceneSelectionFrameLayout(frameParameters)->addWidget(_wParam);

    _wSelectedScenes = new WSelectedScenesList(_scenePreviewMgr);
    sceneSelectionFrameLayout(frameSelectedScene)->addWidget(_wSelectedScenes);
    _wSelectedScenes->setAcceptDrops(true);
    connect(_wSelectedScenes, &WSelectedScenesList::sigSceneSelected, this, &WSceneSelection::previewScene);

    _preview = new WScenePreview(_scenePreviewMgr);
    sceneSelectionFrameLayout(framePreviewer)->addWidget(_preview);
    _preview->setAcceptDrops(true);
    connect(_preview, &WScenePreview::sigSelect, this, &WSceneSelection::sceneSelected);

    connect(_wParam, &WMosaicParam::sigParamChanged, this, &WSceneSelection::updateComputationTime);

    // Hands the manager the current values once, without waiting for a first sigParamChanged.
    // linearIterations is read because getParameters fills all three, but it is not passed on.
    int speedUpdates = 0, linearIterations = 0, freeFormIterations = 0;
    _wParam->getParameters(speedUpdates, linearIterations, freeFormIterations);
    _scenePreviewMgr->setMosaicingParam(speedUpdates, freeFormIterations);
}

WSceneSelection::~WSceneSelection() = default;

void WSceneSelection::initSceneListPreview(const std::vector<ScenePreviewProps>& scenes)
{
    _detectedScenesVector = scenes;
    const int first = _initDetectedScenesWidget();
    // With no scenes the preview is not touched. The call bypasses previewScene, so an exception
    // from it reaches the caller.
    if (first != -1)
        _preview->update(first);
}

void WSceneSelection::initAdjustWindow() { _preview->initAdjustWindow(); }

void WSceneSelection::disableSortMenuOfDetectedScene() { _showSortMenu = false; }

void WSceneSelection::reset()
{
    _wSelectedScenes->clear();
    _dropDetectedScenesWidget();
    _preview->reset();
}

const QList<int>* WSceneSelection::getSelectedScenes() const { return _wSelectedScenes->getScenes(); }

const QList<int>* WSceneSelection::getSortedSelectedScenes() { return _wSelectedScenes->getSortedScenes(); }

void WSceneSelection::getParameters(int& speedUpdates, int& linearIterations, int& freeFormIterations) const
{
    _wParam->getParameters(speedUpdates, linearIterations, freeFormIterations);
}

int WSceneSelection::getExportType() const { return _wParam->getExportType(); }

QString WSceneSelection::getImageExportFormat() const { return _wParam->getImageExportFormat(); }

QString WSceneSelection::getVideoExportFormat() const { return _wParam->getVideoExportFormat(); }

bool WSceneSelection::eventFilter(QObject* watched, QEvent* event)
{
    // The row handles drags over itself; this filter serves the part of the scroll area around it.
    // While there is no row the pointer is null and nothing matches.
    if (watched != _scrollAreaDetectedScenes.data())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData()->hasFormat(detail::sceneMimeType()))
            drag->accept();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Confirming a move makes the source's drag return Qt::MoveAction, upon which the selected
        // list removes its row. The detected-scene buttons offer copy alone, so their drops are
        // ignored here.
        if (drop->mimeData()->hasFormat(detail::sceneMimeType()) && drop->proposedAction() == Qt::MoveAction) {
            drop->setDropAction(Qt::MoveAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void WSceneSelection::previewScene(int sceneId)
{
    // Ids come from the panes; one the manager lacks is logged, never raised to the event loop.
    try {
        _preview->update(sceneId);
    } catch (const BaseException& e) {
        QV_LOG_ERROR(sceneSelectionLogger(), SOFTWARE, QStringLiteral("MOSAICPREVIEW_FAILED"),
                     QStringLiteral("Cannot preview scene %1: %2").arg(sceneId).arg(e.getMessage()));
    }
}

void WSceneSelection::sceneSelected(int id) { _wSelectedScenes->addScene(id); }

void WSceneSelection::updateComputationTime()
{
    // The manager must have the new values before the panes refresh, because the scene lists take
    // their texts from it.
    int speedUpdates = 0, linearIterations = 0, freeFormIterations = 0;
    _wParam->getParameters(speedUpdates, linearIterations, freeFormIterations);
    _scenePreviewMgr->setMosaicingParam(speedUpdates, freeFormIterations);
    // Null before the first detection and after reset().
    if (_wDetectedScenes)
        _wDetectedScenes->updateComputationTime();
    _preview->updateComputationTime();
    _wSelectedScenes->updateComputationTime();
}

void WSceneSelection::sortDetectedScenesByDecreasingReconstructionArea()
{
    if (_detectedScenesVector.empty())
        return;
    // Sorts the stored detection itself, by operator> of ScenePreviewProps, so the order holds
    // until the next detection or sort. The returned id is dropped: sorting leaves the preview
    // alone.
    std::sort(_detectedScenesVector.begin(), _detectedScenesVector.end(), std::greater<ScenePreviewProps>());
    _initDetectedScenesWidget();
}

void WSceneSelection::sortDetectedScenesByIncreasingFirstIndex()
{
    if (_detectedScenesVector.empty())
        return;
    std::sort(_detectedScenesVector.begin(), _detectedScenesVector.end(), ScenePreviewPropsIsBefore());
    _initDetectedScenesWidget();
}

int WSceneSelection::_initDetectedScenesWidget()
{
    _dropDetectedScenesWidget();

    auto* row = new WDetectedScenesList(_scenePreviewMgr, this);
    // Must precede addButton, since a button takes over the flag when it is created.
    if (!_showSortMenu)
        row->disableSortMenu();
    int firstId = -1;
    for (const ScenePreviewProps& scene : _detectedScenesVector) {
        const int id = _scenePreviewMgr->addScene(scene);
        row->addButton(id);
        if (firstId == -1)
            firstId = id;
    }
    connect(row, &WDetectedScenesList::sigSceneClicked, this, &WSceneSelection::previewScene);
    // The preview now shows a detected scene, so the highlight in the selected list is removed.
    connect(row, &WDetectedScenesList::sigSceneClicked, _wSelectedScenes, &WSelectedScenesList::clearSelection);
    connect(row, &WDetectedScenesList::sigSortByDecreasingReconstructionArea, this,
            &WSceneSelection::sortDetectedScenesByDecreasingReconstructionArea);
    connect(row, &WDetectedScenesList::sigSortByIncreasingFirstIndex, this,
            &WSceneSelection::sortDetectedScenesByIncreasingFirstIndex);

    auto* area = new QScrollArea;
    area->installEventFilter(this);
    area->setAcceptDrops(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The row becomes a child of the area's viewport and is sized to its hint here, as the area is
    // not set to resize it. The buttons must therefore be in place already.
    area->setWidget(row);
    _layoutDetectedScenes->addWidget(area);
    _wDetectedScenes = row;
    _scrollAreaDetectedScenes = area;
    return firstId;
}

void WSceneSelection::_dropDetectedScenesWidget()
{
    // Cuts the row's outgoing connections, so a menu still open in an old button can no longer
    // trigger a sort.
    if (_wDetectedScenes)
        _wDetectedScenes->disconnect();
    if (_scrollAreaDetectedScenes) {
        _scrollAreaDetectedScenes->removeEventFilter(this);
        _layoutDetectedScenes->removeWidget(_scrollAreaDetectedScenes);
        // Hidden at once, because the deletion waits for the event loop. The row sits inside the
        // area and is deleted with it.
        _scrollAreaDetectedScenes->hide();
        _scrollAreaDetectedScenes->deleteLater();
    } else if (_wDetectedScenes) {
        _wDetectedScenes->hide();
        _wDetectedScenes->deleteLater();
    }
    // Cleared now, not at the deferred deletion, so that later calls do not use the outgoing
    // widgets.
    _wDetectedScenes = nullptr;
    _scrollAreaDetectedScenes = nullptr;
}

} // namespace qv

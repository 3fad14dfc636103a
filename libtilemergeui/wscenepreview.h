#ifndef QV_WSCENEPREVIEW_H
#define QV_WSCENEPREVIEW_H

#include "ui_wscenepreview.h"

#include <libtilemergeui/scenepreviewprops.h>

#include <QLabel>
#include <QPoint>
#include <QWidget>
#include <boost/shared_ptr.hpp>
#include <memory>

class QDrag;
class QMenu;

namespace qv {

class ScenePreviewMgr;
class WScenePreview;
class WSceneAdjustment;

// Renders the preview image of props' range of its movie (props.first .. props.last, from
// 0) with props' scene finder, which must be a SceneFinder<T>, into props.image. Throws
// BaseException ("SCENEFINDER_BAD_OBJECT" for a missing or mismatched finder, or the
// finder's and reader's own failures). GUI thread.
template <class T>
void constructPreview(ScenePreviewProps& props);

extern template void constructPreview<unsigned short>(ScenePreviewProps&);
extern template void constructPreview<short>(ScenePreviewProps&);

// The preview image: dragged out as the shown scene (copy), takes scenes dropped on it, and
// offers "Adjust" in a context menu once enabled.
class PreviewLabel : public QLabel
{
    Q_OBJECT
public:
    explicit PreviewLabel(WScenePreview* parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~PreviewLabel() override;

    void enableMenu(bool enabled);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Runs the drag (QDrag::exec); a seam for tests.
    virtual Qt::DropAction _execDrag(QDrag& drag, Qt::DropActions actions);

private:
    bool _menuEnabled = false;
    bool _pressEvent = false;
    QPoint _pressEventPos;
    WScenePreview* _parent;
    QMenu* _popupMenu; // child
};

// The "Mosaic Preview" pane: one scene of the manager, scaled into a black area, with its
// range text, "Select" (sigSelect) and "Adjust", which opens the scene adjustment dialog on
// the scene's movie and enters the adjusted range into the manager as a new scene. Nothing
// it does raises to the event loop: failures are logged on "mosaicing.wscenepreview" and
// shown in boxes. GUI thread only.
class WScenePreview : public QWidget, public Ui::WScenePreview
{
    Q_OBJECT
public:
    explicit WScenePreview(boost::shared_ptr<ScenePreviewMgr> mgr, QWidget* parent = nullptr,
                           Qt::WindowFlags flags = Qt::WindowFlags());
    ~WScenePreview() override;

    // Offers the adjustment: the label's menu, and the Adjust button for ROLE_ZRV users.
    void initAdjustWindow();
    // Shows scene id (an id the manager holds).
    void update(int id);
    // No scene: black area, empty range text, adjustment dialog closed.
    void reset();
    void updateComputationTime();
    // The scene shown, -1 when none.
    int currentId() const { return _id; }

signals:
    void sigSelect(int id);
    // Scene oldId was adjusted into scene newId and the user validated it.
    void sigAdjustedScene(int oldId, int newId);

public slots:
    void slotSelect();
    void slotAdjust();
    // From the dialog: the chosen range from 0; true for OK, false for Apply.
    void adjustCurrentScene(int firstFrame, int lastFrame, bool newSceneValidated);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void _validateAdjust();

private:
    friend class PreviewLabel;

    void _showBlack();
    // The scene of the current one over another range, its image rendered.
    ScenePreviewProps _adjustedScene(int firstFrame, int lastFrame) const;

    boost::shared_ptr<ScenePreviewMgr> _scenePreviewMgr;
    PreviewLabel* _previewLabel; // child
    int _id;
    int _oldId;
    std::unique_ptr<WSceneAdjustment> _wSceneAdjustment;
};

} // namespace qv

#endif

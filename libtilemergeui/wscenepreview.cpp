/*
 * Renders scene images and shows one scene of the manager at a time, identified by _id. A drop or
 * a finished adjustment ends in update(), which fetches the image from the manager and redraws the
 * pane. For an adjustment, slotAdjust() opens the dialog and records the starting scene in _oldId;
 * the dialog's sigPreview leads to adjustCurrentScene(), which reuses or renders a scene and, on
 * OK, announces the pair of ids. PreviewLabel handles the mouse and drag events and works directly
 * on its parent's state.
 */
#include <libtilemergeui/wscenepreview.h>

#include <libbasics/baseexception.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/windowmanagerclose.h>
#include <libjournal/logthrow.h>
#include <libmediaout/qvqimageextractor.h>
#include <libmediaout/qvqimageextractorfactory.h>
#include <libmoviestore/imagereader.h>
#include <libtilemerge/zrvscenefinder.h>
#include <libtilemergeui/scenedrag.h>
#include <libtilemergeui/scenepreviewmgr.h>
#include <libtilemergeui/wsceneadjustment.h>
#include <libuseraccess/useraccess.h>
#include <libutilkit/autocontrasthelper.h>

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace qv {

namespace {

Logger* scenePreviewLogger() { return Logger::logger("mosaicing.wscenepreview"); }

// Left without a definition, so that constructPreview() for a pixel type that has no
// specialization below fails to compile.
template <class T>
struct ScenePreviewPixel;
template <>
struct ScenePreviewPixel<unsigned short>
{
    static constexpr QVImagePixelType type = QV_USHORT;
};
template <>
struct ScenePreviewPixel<short>
{
    static constexpr QVImagePixelType type = QV_SHORT;
};

// Checks only the format of the data, for drag enter and drag move alike; the scene id itself is
// read and checked in dropEvent().
void acceptScenePreviewDrag(QDropEvent* event)
{
    if (event->mimeData()->hasFormat(detail::sceneMimeType()))
        event->accept();
    else
        event->ignore();
}

} // namespace

// Builds the mosaic with the finder, then has an extractor scale it and colour it with the movie's
// palette. The finder's pixel type must be T, so the caller picks T from the movie's pixel type.
template <class T>
void constructPreview(ScenePreviewProps& props)
{
    // The cast yields null both for a missing finder and for one of another pixel type, so one
    // test covers both.
    auto* finder = dynamic_cast<SceneFinder<T>*>(props.sceneFinder.get());
    if (!finder)
        throw BaseException(QStringLiteral("Bad SceneFinder: dynamic_cast failed."), SOFTWARE,
                            QStringLiteral("SCENEFINDER_BAD_OBJECT"));

    using ImageType = typename SceneFinder<T>::ImageType;
    typename ImageType::Pointer image = ImageType::New();
    // Filled by ConstructScene() and handed to useAutoLutOn() further down.
    std::vector<unsigned int> offsets;
    const typename SceneFinder<T>::SceneProps sp = finder->GetBasicSceneProperties(props.first, props.last);
    finder->ConstructScene(sp, image.GetPointer(), &offsets);

    const auto size = image->GetLargestPossibleRegion().GetSize();
    const unsigned w = static_cast<unsigned>(size[0]);
    const unsigned h = static_cast<unsigned>(size[1]);
    std::unique_ptr<QvQImageExtractor> extractor(QvQImageExtractorFactory::create(w, h, ScenePreviewPixel<T>::type));
    // The longer side becomes 400 and the other follows in proportion: 1600 x 800 gives 400 x 200.
    // The test for h > 0 guards the division when both sides are 0. A very flat image, such as
    // 2000 x 3, would round down to a height of 0, which the max() calls below raise to 1.
    unsigned outW = 400, outH = 400;
    if (h < w)
        outH = h * 400 / w;
    else
        outW = h > 0 ? w * 400 / h : 400;
    extractor->setOutputSize(std::max(outW, 1u), std::max(outH, 1u), true);

    QvPalette palette;
    {
        ImageReader reader{boost::shared_ptr<IReconstructionService>()};
        reader.open(props.filePath);
        reader.palette(palette);
        reader.close();
    }
    // Must precede the next line, which builds the contrast helper from the extractor's own
    // palette.
    extractor->_palette = palette;
    extractor->_autoLutHelper = std::make_shared<AutoContrastHelper<short>>(extractor->_palette);
    // The finder's background is the mask level even when it is 0.
    extractor->_useSpecificMaskLevel = true;
    extractor->_maskLevel = static_cast<int>(finder->GetBackgroundValue());
    extractor->useAutoLutOn(offsets, true);

    // The buffer belongs to image, which has to stay alive until getNextImage() has returned.
    const void* buffer = image->GetBufferPointer();
    props.image = extractor->getNextImage(buffer);
}

// These match the extern template declarations in the header. Supporting another pixel type takes
// a specialization of ScenePreviewPixel, a pair of such lines and a case in _adjustedScene().
template void constructPreview<unsigned short>(ScenePreviewProps&);
template void constructPreview<short>(ScenePreviewProps&);

// ---------------------------------------------------------------------------------------------
PreviewLabel::PreviewLabel(WScenePreview* parent, Qt::WindowFlags flags)
    : QLabel(parent, flags), _parent(parent), _popupMenu(new QMenu(this))
{
    setAcceptDrops(true);
    QAction* adjust = _popupMenu->addAction(tr("Adjust"));
    connect(adjust, &QAction::triggered, parent, &WScenePreview::slotAdjust);
}

PreviewLabel::~PreviewLabel() = default;

void PreviewLabel::enableMenu(bool enabled) { _menuEnabled = enabled; }

// A left press only notes where it happened; the drag starts in mouseMoveEvent() once the mouse
// has moved far enough.
void PreviewLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        _pressEvent = true;
        _pressEventPos = event->pos();
    } else if (event->button() == Qt::RightButton && _menuEnabled) {
        _popupMenu->exec(event->globalPos());
    }
}

void PreviewLabel::mouseReleaseEvent(QMouseEvent*) { _pressEvent = false; }

void PreviewLabel::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the sum of both axes and must exceed 20: 12 across and 8 down is still a
    // click, 12 and 9 starts a drag. With no scene shown there is nothing to drag.
    if (!_pressEvent || (event->pos() - _pressEventPos).manhattanLength() <= 20 || _parent->_id == -1)
        return;
    // Cleared before the drag runs, because the drag may swallow the release event, and later
    // moves would then start another one.
    _pressEvent = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(detail::sceneMimeData(_parent->_id));
    const QPixmap shown = pixmap(Qt::ReturnByValue);
    if (!shown.isNull())
        drag->setPixmap(shown.scaled(100, 100, Qt::KeepAspectRatio, Qt::FastTransformation));
    _execDrag(*drag, Qt::CopyAction);
}

void PreviewLabel::dragEnterEvent(QDragEnterEvent* event) { acceptScenePreviewDrag(event); }

void PreviewLabel::dragMoveEvent(QDragMoveEvent* event) { acceptScenePreviewDrag(event); }

void PreviewLabel::dropEvent(QDropEvent* event)
{
    int id = -1;
    // The id is looked up in this pane's manager, since the data may name a scene it does not
    // hold. The order matters: id is meaningful only once the payload has been read.
    if (!detail::readScenePayload(*event->mimeData(), id) || !detail::sceneIsKnown(*_parent->_scenePreviewMgr, id)) {
        event->ignore();
        return;
    }
    _parent->update(id);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

Qt::DropAction PreviewLabel::_execDrag(QDrag& drag, Qt::DropActions actions) { return drag.exec(actions); }

// ---------------------------------------------------------------------------------------------
WScenePreview::WScenePreview(boost::shared_ptr<ScenePreviewMgr> mgr, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), _scenePreviewMgr(std::move(mgr)), _previewLabel(nullptr), _id(-1), _oldId(-1)
{
    setupUi(this);
    _previewLabel = new PreviewLabel(this);
    _previewLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The pixmap follows the label's size; it must not hold the pane at that size.
    _previewLabel->setMinimumSize(1, 1);
    _previewLabel->setAcceptDrops(true);
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(framePreviewLabel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_previewLabel);

    // Qt::Window makes the dialog a window of its own although it has a parent. Both the parent
    // and the unique_ptr could delete it; the member is destroyed first and the dialog then leaves
    // the parent's list of children, so it is deleted once.
    _wSceneAdjustment.reset(new WSceneAdjustment(this, Qt::Window));
    _wSceneAdjustment->setWindowModality(Qt::WindowModal);
    // Kept between adjustments, deleted with the preview.
    deferWindowManagerClose(*_wSceneAdjustment);

    connect(_wSceneAdjustment.get(), &WSceneAdjustment::sigPreview, this, &WScenePreview::adjustCurrentScene);
    connect(selectBtn, &QPushButton::clicked, this, &WScenePreview::slotSelect);
    connect(adjustBtn, &QPushButton::clicked, this, &WScenePreview::slotAdjust);

    adjustBtn->hide();
    // Comes last because it uses both the label and the dialog.
    reset();
}

WScenePreview::~WScenePreview() = default;

void WScenePreview::initAdjustWindow()
{
    _previewLabel->enableMenu(true);
    if (UserAccess::instance()->loggedUser()->hasRole(ROLE_ZRV))
        adjustBtn->show();
}

// Hides the update() functions of QWidget, so a plain repaint has to be requested as
// QWidget::update().
void WScenePreview::update(int id)
{
    // Fetched before _id changes, so that an exception here leaves the previous scene current.
    const QPixmap image = QPixmap::fromImage(_scenePreviewMgr->image(static_cast<unsigned>(id)));
    _id = id;
    const QSize area = _previewLabel->size();
    QPixmap canvas(area);
    canvas.fill(Qt::black);
    if (!image.isNull() && !area.isEmpty()) {
        // Scaled to fit and centred: a 400 x 100 image in a 600 x 400 label becomes 600 x 150,
        // drawn at x 0 and y 125. The rest stays black, as does the whole canvas for a null image.
        const QPixmap scaled = image.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&canvas);
        painter.drawPixmap((area.width() - scaled.width()) / 2, (area.height() - scaled.height()) / 2, scaled);
    }
    _previewLabel->setPixmap(canvas);
    sceneRangeLabel->setText(detail::sceneRangeText(*_scenePreviewMgr, id));
}

void WScenePreview::reset()
{
    // Clearing _oldId as well keeps _validateAdjust() from announcing a scene of an earlier
    // adjustment.
    _id = _oldId = -1;
    _showBlack();
    sceneRangeLabel->setText(QString());
    _wSceneAdjustment->close();
}

// Rewrites the text only; the image is neither fetched nor scaled again.
void WScenePreview::updateComputationTime()
{
    if (_id != -1)
        sceneRangeLabel->setText(detail::sceneRangeText(*_scenePreviewMgr, _id));
}

void WScenePreview::slotSelect()
{
    if (_id != -1)
        emit sigSelect(_id);
}

void WScenePreview::slotAdjust()
{
    if (_id == -1)
        return;
    const QString path = _scenePreviewMgr->filePath(static_cast<unsigned>(_id));
    // Reached from a button or a menu: nothing may escape to the event loop.
    try {
        _openAdjustment(path);
    } catch (const BaseException& e) {
        _refuseAdjustment(path, e.getMessage());
    } catch (const std::exception& e) {
        _refuseAdjustment(path, QString::fromLocal8Bit(e.what()));
    }
}

// The movie is loaded before the handles are set, because playMovie() spreads them over the whole
// movie.
void WScenePreview::_openAdjustment(const QString& path)
{
    if (!_wSceneAdjustment->playMovie(path)) {
        DialogService::instance()->critical(this, tr("Bad input file"), tr("Cannot play movie %1").arg(path));
        return;
    }
    // Rendering a new range needs the finder, so its absence is reported before the dialog opens
    // rather than at the first Apply.
    if (!_scenePreviewMgr->sceneFinder(static_cast<unsigned>(_id))) {
        _refuseAdjustment(path, QStringLiteral("Object _sceneFinder not initialized."));
        return;
    }
    // Stays fixed while the dialog is used, whereas _id follows each preview. If scene 2 is
    // opened, Apply shows scene 5 and OK shows scene 6, sigAdjustedScene carries 2 and 6.
    _oldId = _id;
    _wSceneAdjustment->setSliderValues(static_cast<int>(_scenePreviewMgr->first(static_cast<unsigned>(_id))),
                                       static_cast<int>(_scenePreviewMgr->last(static_cast<unsigned>(_id))));
    // show() alone would bring the window back minimized or maximized.
    if (_wSceneAdjustment->isMinimized() || _wSceneAdjustment->isMaximized())
        _wSceneAdjustment->showNormal();
    else
        _wSceneAdjustment->show();
}

// The reason goes to the log only; the box names just the movie.
void WScenePreview::_refuseAdjustment(const QString& path, const QString& reason)
{
    QV_LOG_ERROR(scenePreviewLogger(), SOFTWARE, QStringLiteral("MOSAICPREVIEW_ADJUST"),
                 QStringLiteral("Cannot adjust movie %1. %2").arg(path, reason));
    DialogService::instance()->critical(this, tr("Adjustment not available"), tr("Cannot adjust movie %1").arg(path));
}

// A range that the manager already holds for this movie is shown again without rendering.
// Otherwise a new scene is rendered and added first, and shown under the id the manager returns.
void WScenePreview::adjustCurrentScene(int firstFrame, int lastFrame, bool newSceneValidated)
{
    const QString path = _scenePreviewMgr->filePath(static_cast<unsigned>(_id));
    // Kept as the text only when the last handler catches something that is neither a
    // BaseException nor a std::exception.
    QString error = QStringLiteral("caught unknown exception.");
    try {
        const int pos = _scenePreviewMgr->find(path, static_cast<unsigned>(firstFrame), static_cast<unsigned>(lastFrame));
        if (pos != -1) {
            update(pos);
        } else {
            const int id = _scenePreviewMgr->addScene(_adjustedScene(firstFrame, lastFrame));
            if (id != -1)
                update(id);
        }
        // Has to follow update(), since it reports _id as the new scene.
        if (newSceneValidated)
            _validateAdjust();
        return;
    } catch (const BaseException& e) {
        error = e.getMessage();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    const QString& shown = error;
    QV_LOG_ERROR(scenePreviewLogger(), SOFTWARE, QStringLiteral("MOSAICPREVIEW_FAILED"),
                 QStringLiteral("Cannot compute the mosaic preview of file %1. Range: %2-%3. Error: %4")
                     .arg(path)
                     .arg(firstFrame)
                     .arg(lastFrame)
                     .arg(shown));
    // Placed over the dialog, which is still open and, being window modal, blocks the pane behind
    // it.
    DialogService::instance()->critical(_wSceneAdjustment.get(), tr("Error"),
                                        tr("Cannot compute the mosaic preview. Error: %1").arg(shown));
}

// Takes the movie, the info file and the finder from the current scene and changes only the range.
// The manager is not modified; the caller adds the result. Exceptions from the reader and the
// renderer pass through to adjustCurrentScene().
ScenePreviewProps WScenePreview::_adjustedScene(int firstFrame, int lastFrame) const
{
    const unsigned current = static_cast<unsigned>(_id);
    ScenePreviewProps scene;
    scene.first = static_cast<std::uint32_t>(firstFrame);
    scene.last = static_cast<std::uint32_t>(lastFrame);
    scene.mosaic_pixarea = 0;
    scene.filePath = _scenePreviewMgr->filePath(current);
    scene.sceneInfoFilePath = _scenePreviewMgr->sceneInfoFilePath(current);
    scene.sceneFinder = _scenePreviewMgr->sceneFinder(current);

    QVImagePixelType type = QV_UNKNOWN;
    bool known = false;
    {
        ImageReader reader{boost::shared_ptr<IReconstructionService>()};
        reader.open(scene.filePath);
        known = reader.pixType(type);
        reader.close();
    }
    // A type that the reader reports as known but is QV_UNKNOWN passes this test and is refused by
    // the default case below.
    if (!known && type == QV_UNKNOWN)
        QV_THROW(BaseException, scenePreviewLogger(), SOFTWARE, QStringLiteral("UNKNOWN_PIXTYPE"),
                 QStringLiteral("Bad file format: pixel type is not correct."), QString());
    // Only the two types that constructPreview() is instantiated for are rendered. The other
    // listed types are refused with their own message, to tell them from values outside the list.
    switch (type) {
    case QV_USHORT:
        constructPreview<unsigned short>(scene);
        break;
    case QV_SHORT:
        constructPreview<short>(scene);
        break;
    case QV_FLOAT:
    case QV_DOUBLE:
    case QV_UCHAR:
    case QV_CHAR:
    case QV_UINT:
    case QV_INT:
    case QV_ULONG:
    case QV_LONG:
    case QV_RGB:
    case QV_RGBA:
        QV_THROW(BaseException, scenePreviewLogger(), SOFTWARE, QStringLiteral("UNSUPPORTED_PIXTYPE"),
                 QStringLiteral("Unsupported pixel type."), QString());
    default:
        QV_THROW(BaseException, scenePreviewLogger(), SOFTWARE, QStringLiteral("UNSUPPORTED_PIXTYPE"),
                 QStringLiteral("Unknown pixel type."), QString());
    }
    return scene;
}

// Does nothing unless an adjustment has been opened since the last reset() and a scene is shown.
void WScenePreview::_validateAdjust()
{
    if (_id != -1 && _oldId != -1)
        emit sigAdjustedScene(_oldId, _id);
}

void WScenePreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (_id == -1)
        _showBlack();
    else
        update(_id);
}

void WScenePreview::_showBlack()
{
    // Takes the size of the surrounding frame, as the constructor gets here through reset() before
    // the label has been laid out.
    QPixmap black(framePreviewLabel->size());
    black.fill(Qt::black);
    _previewLabel->setPixmap(black);
}

} // namespace qv

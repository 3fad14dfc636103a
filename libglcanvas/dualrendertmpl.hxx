/*
 * Forwards the render interface to two renders held in a splitter. Frames, settings and
 * notifications go to both halves, while queries, coordinates and text go to the master alone. The
 * freeze state shared by viewImage(), refreshImage(), freeze() and palette() decides whether a
 * half gets new data or keeps its picture. _invert records the order of the panes, so that grabs
 * are composed as they appear on screen.
 */
#ifndef QV_DUALRENDERTMPL_HXX
#define QV_DUALRENDERTMPL_HXX

#include <libglcanvas/dualrendertmpl.h>

#include <libbasics/mathutil.h>

#include <QList>

namespace qv {

namespace detail {

// A slave that builds on the frames it receives (the live mosaic) has a flush(): it is
// called when a freeze ends. Other slaves have nothing to flush.
template <class T>
auto flushSlave(T* render, int) -> decltype(render->flush(), void())
{
    render->flush();
}

// Callers pass the literal 0, an exact match for int, so the overload above wins when T has
// flush(). Without flush() that overload drops out, and 0 converts to long and lands here.
template <class T>
void flushSlave(T*, long)
{}

} // namespace detail

template <class A, class B>
DualRender<A, B>::DualRender(const RenderEngineDescriptor& descriptor, bool isMaster)
    : GLRenderEngineBase(descriptor, isMaster), QSplitter(), _masterRender(new A(descriptor, isMaster)),
      _slaveRender(new B(descriptor, false))
{
    addWidget(_masterRender);
    addWidget(_slaveRender);
    _masterRender->move(0, 0);
    _slaveRender->move(0, 0);
    const int w = width();
    // The splitter spreads its space in the proportion of these values, here 3 to 1: a width of
    // 640 gives 480 and 160.
    setSizes(QList<int> {iRound(0.75f * w), iRound(0.25f * w)});
    setOrientation(Qt::Vertical);
    _masterRender->show();
    _slaveRender->show();
    setHandleWidth(5);
    // Together with the minimum sizes below, this keeps the user from dragging a half down to
    // nothing.
    setChildrenCollapsible(false);
    _masterRender->setMinimumSize(10, 10);
    _slaveRender->setMinimumSize(10, 10);
}

// The two renders are children of the splitter and go with it.
template <class A, class B>
DualRender<A, B>::~DualRender() = default;

// insertWidget moves a widget that is already in the splitter, so the slave goes to index 0 and no
// pane is added. A second call changes nothing, and there is no way back to the first order.
template <class A, class B>
void DualRender<A, B>::invert()
{
    _invert = true;
    insertWidget(0, _slaveRender);
}

template <class A, class B>
void DualRender<A, B>::setCurrentGLContext()
{
    // GL calls made by the caller after this go to the master's context; the splitter itself has
    // none.
    _masterRender->setCurrentGLContext();
}

template <class A, class B>
void DualRender<A, B>::setPluginInterface(PluginInterface* host)
{
    // The host goes to three places: each half has its own callbacks to run, and so has this
    // object through _callbackExecutor.
    _masterRender->setPluginInterface(host);
    _slaveRender->setPluginInterface(host);
    _callbackExecutor.setPluginInterface(host);
}

template <class A, class B>
void DualRender<A, B>::initForNewMovie()
{
    _masterRender->initForNewMovie();
    _slaveRender->initForNewMovie();
}

template <class A, class B>
void DualRender<A, B>::viewImage(int width, int height, const void* data)
{
    // The flag must be tested before it is cleared, as it is the one sign that a freeze is ending.
    // The slave is flushed before it gets the first new frame, and frames in normal running cause
    // no flush.
    if (_freezeMode)
        detail::flushSlave(_slaveRender, 0);
    _freezeMode = false;
    _masterRender->viewImage(width, height, data);
    _slaveRender->viewImage(width, height, data);
}

// A refresh ends a freeze just as viewImage() does, with the same flush beforehand.
template <class A, class B>
void DualRender<A, B>::refreshImage(int width, int height, const void* data)
{
    if (_freezeMode)
        detail::flushSlave(_slaveRender, 0);
    _freezeMode = false;
    _masterRender->refreshImage(width, height, data);
    _slaveRender->refreshImage(width, height, data);
}

template <class A, class B>
void DualRender<A, B>::freeze(int width, int height, const void* data)
{
    // Set even when neither half has its freeze flag, so the next viewImage() or refreshImage()
    // still flushes the slave.
    _freezeMode = true;
    if (_freezeMaster)
        _masterRender->freeze(width, height, data);
    else
        _masterRender->viewImage(width, height, data);
    // The two flags are independent: with _freezeMaster true and _freezeSlave false, the master is
    // frozen on this frame while the slave shows it as a normal one.
    if (_freezeSlave)
        _slaveRender->freeze(width, height, data);
    else
        _slaveRender->viewImage(width, height, data);
}

template <class A, class B>
void DualRender<A, B>::forceImageRatio(float ratio)
{
    _masterRender->forceImageRatio(ratio);
    _slaveRender->forceImageRatio(ratio);
}

template <class A, class B>
void DualRender<A, B>::resetViewport()
{
    _masterRender->resetViewport();
    _slaveRender->resetViewport();
}

template <class A, class B>
void DualRender<A, B>::resetZoom()
{
    _masterRender->resetZoom();
    _slaveRender->resetZoom();
}

template <class A, class B>
void DualRender<A, B>::imageType(GlivImageType type)
{
    _masterRender->imageType(type);
    _slaveRender->imageType(type);
}

template <class A, class B>
GlivImageType DualRender<A, B>::imageType()
{
    return _masterRender->imageType();
}

// During a freeze, a half with its freeze flag set is passed over, so its still picture is not
// recoloured. With both flags true, as they start out, a palette set in a freeze reaches neither
// half. A palette passed over is not stored here for later.
template <class A, class B>
void DualRender<A, B>::palette(const QvPalette& palette)
{
    if (!_freezeMode || !_freezeMaster)
        _masterRender->palette(palette);
    if (!_freezeMode || !_freezeSlave)
        _slaveRender->palette(palette);
}

template <class A, class B>
QvPalette* DualRender<A, B>::palette()
{
    return _masterRender->palette();
}

// Repaints both halves through updateGL(), then leaves the master's context current, whichever
// half was drawn last, so that GL calls that follow go to the master.
template <class A, class B>
void DualRender<A, B>::paintGL()
{
    _slaveRender->updateGL();
    _masterRender->updateGL();
    _masterRender->setCurrentGLContext();
}

template <class A, class B>
void DualRender<A, B>::paintEvent(QPaintEvent* event)
{
    // The base class paints the splitter's own parts; the two GL halves are then redrawn with it.
    QSplitter::paintEvent(event);
    paintGL();
}

template <class A, class B>
void DualRender<A, B>::notifyAcquisitionStarted()
{
    _masterRender->notifyAcquisitionStarted();
    _slaveRender->notifyAcquisitionStarted();
}

template <class A, class B>
void DualRender<A, B>::notifyAcquisitionStopped()
{
    _masterRender->notifyAcquisitionStopped();
    _slaveRender->notifyAcquisitionStopped();
}

// The image queries answer for the master. Both halves receive the same frames, so one answer is
// enough.
template <class A, class B>
int DualRender<A, B>::imagePixWidth()
{
    return _masterRender->imagePixWidth();
}

template <class A, class B>
int DualRender<A, B>::imagePixHeight()
{
    return _masterRender->imagePixHeight();
}

template <class A, class B>
int DualRender<A, B>::imagePixMouseX()
{
    return _masterRender->imagePixMouseX();
}

template <class A, class B>
int DualRender<A, B>::imagePixMouseY()
{
    return _masterRender->imagePixMouseY();
}

template <class A, class B>
float DualRender<A, B>::imageWorldWidth()
{
    return _masterRender->imageWorldWidth();
}

template <class A, class B>
float DualRender<A, B>::imageWorldHeight()
{
    return _masterRender->imageWorldHeight();
}

// This is the size of the master's pane alone; renderWidgetWidth() gives the whole splitter, with
// both panes and the handle.
template <class A, class B>
int DualRender<A, B>::imageWidgetWidth()
{
    return _masterRender->width();
}

template <class A, class B>
int DualRender<A, B>::imageWidgetHeight()
{
    return _masterRender->height();
}

// The master is fitted by the base rule; the slave's pane follows at the ratio of the
// two fractions. The size queries read the master's widget and frame.
template <class A, class B>
void DualRender<A, B>::resizeWidget(float scale, int minimumWidth, int minimumHeight)
{
    const QList<int> panes = sizes();
    // sizes() has one entry per pane, and the indexing below needs both of them.
    if (panes.size() != 2)
        return;
    const bool horizontal = orientation() == Qt::Horizontal;
    const int length = horizontal ? width() : height();
    // What the panes do not cover, which is the handle. It is taken off before the split into
    // fractions and added again for the final size.
    const int spare = length - panes[0] - panes[1];
    int w = 0;
    int h = 0;
    if (horizontal) {
        const int m = iRound((minimumWidth - spare) * _masterRatio);
        getResizedImageWidgetSize(scale, m, minimumHeight, w, h);
        // The first pane is the slave: creation inverts horizontal dual renders.
        const int first = iRound(w * _slaveRatio / _masterRatio);
        setSizes(QList<int> {first, w});
        resize(spare + first + w, h);
    } else {
        // Example: a minimum height of 405 with a spare of 5 leaves 400, and the master's 0.75 of
        // that is 300. If the fit returns h = 300, the slave gets 300 * 0.25 / 0.75 = 100 and the
        // splitter ends at 5 + 300 + 100 = 405.
        const int m = iRound((minimumHeight - spare) * _masterRatio);
        getResizedImageWidgetSize(scale, minimumWidth, m, w, h);
        const int second = iRound(h * _slaveRatio / _masterRatio);
        // The master is the first pane here, so its height leads the list, the reverse of the
        // horizontal case.
        setSizes(QList<int> {h, second});
        resize(w, spare + h + second);
    }
}

template <class A, class B>
float DualRender<A, B>::imageWorldMouseX()
{
    return _masterRender->imageWorldMouseX();
}

template <class A, class B>
float DualRender<A, B>::imageWorldMouseY()
{
    return _masterRender->imageWorldMouseY();
}

// Mouse positions are those the master last saw, in its own widget coordinates and not in the
// splitter's.
template <class A, class B>
int DualRender<A, B>::imageWidgetMouseX()
{
    return _masterRender->imageWidgetMouseX();
}

template <class A, class B>
int DualRender<A, B>::imageWidgetMouseY()
{
    return _masterRender->imageWidgetMouseY();
}

template <class A, class B>
float DualRender<A, B>::imagePixValue(unsigned int x, unsigned int y)
{
    return _masterRender->imagePixValue(x, y);
}

// The conversions use the master's view. Widget coordinates count from the master's corner, so a
// point over the slave or taken from the splitter has to be mapped first.
template <class A, class B>
void DualRender<A, B>::coordWidgetToWorld(int x, int y, float& wx, float& wy)
{
    _masterRender->coordWidgetToWorld(x, y, wx, wy);
}

template <class A, class B>
void DualRender<A, B>::coordWorldToWidget(float wx, float wy, int& x, int& y)
{
    _masterRender->coordWorldToWidget(wx, wy, x, y);
}

template <class A, class B>
void DualRender<A, B>::coordWorldToImage(float wx, float wy, float& ix, float& iy) const
{
    _masterRender->coordWorldToImage(wx, wy, ix, iy);
}

template <class A, class B>
void DualRender<A, B>::coordImageToWorld(float ix, float iy, float& wx, float& wy) const
{
    _masterRender->coordImageToWorld(ix, iy, wx, wy);
}

template <class A, class B>
unsigned char DualRender<A, B>::imagePixCharValue(unsigned int x, unsigned int y)
{
    return _masterRender->imagePixCharValue(x, y);
}

template <class A, class B>
float DualRender<A, B>::worldPointValue(float wx, float wy)
{
    return _masterRender->worldPointValue(wx, wy);
}

template <class A, class B>
unsigned char DualRender<A, B>::worldPointCharValue(float wx, float wy)
{
    return _masterRender->worldPointCharValue(wx, wy);
}

// Both halves take the scale, and getScale() reads it back from the master.
template <class A, class B>
void DualRender<A, B>::setScale(float scale)
{
    _masterRender->setScale(scale);
    _slaveRender->setScale(scale);
}

template <class A, class B>
float DualRender<A, B>::getScale()
{
    return _masterRender->getScale();
}

template <class A, class B>
void DualRender<A, B>::setImageSmooth(bool smooth)
{
    _masterRender->setImageSmooth(smooth);
    _slaveRender->setImageSmooth(smooth);
}

template <class A, class B>
void DualRender<A, B>::setAccuNbFrames(unsigned int n)
{
    _masterRender->setAccuNbFrames(n);
    _slaveRender->setAccuNbFrames(n);
}

template <class A, class B>
unsigned char* DualRender<A, B>::imageDataRGBA()
{
    return _masterRender->imageDataRGBA();
}

template <class A, class B>
QImage DualRender<A, B>::grabFrameBuffer(GrabViewerType type)
{
    // Each half is asked for GRAB_ROOT, its own whole picture, because the choice between master
    // and slave has meaning at this level only.
    if (type == GRAB_MASTER)
        return _masterRender->grabFrameBuffer(GRAB_ROOT);
    if (type == GRAB_SLAVE)
        return _slaveRender->grabFrameBuffer(GRAB_ROOT);
    const QImage master = _masterRender->grabFrameBuffer(GRAB_ROOT);
    const QImage slave = _slaveRender->grabFrameBuffer(GRAB_ROOT);
    // The grab of the left or top pane must come first, and after invert() that is the slave's.
    return _invert ? composeDualGrab(slave, master, orientation()) : composeDualGrab(master, slave, orientation());
}

// Follows the same choice and pane order as grabFrameBuffer(), with pixmaps.
template <class A, class B>
QPixmap DualRender<A, B>::renderPixmap(GrabViewerType type)
{
    if (type == GRAB_MASTER)
        return _masterRender->renderPixmap(GRAB_ROOT);
    if (type == GRAB_SLAVE)
        return _slaveRender->renderPixmap(GRAB_ROOT);
    const QPixmap master = _masterRender->renderPixmap(GRAB_ROOT);
    const QPixmap slave = _slaveRender->renderPixmap(GRAB_ROOT);
    return _invert ? composeDualGrab(slave, master, orientation()) : composeDualGrab(master, slave, orientation());
}

// The data and the sizes describe the master's image, so they belong together; the slave is not
// consulted.
template <class A, class B>
unsigned int DualRender<A, B>::imageRawData(const void*& data, QVImagePixelType& pixelType, int& width, int& height)
{
    return _masterRender->imageRawData(data, pixelType, width, height);
}

// Text is drawn on the master alone, so x and y count from the master's corner.
template <class A, class B>
void DualRender<A, B>::renderText(int x, int y, const QString& text, const QFont& font)
{
    _masterRender->renderText(x, y, text, font);
}

template <class A, class B>
void DualRender<A, B>::renderText(float x, float y, float z, const QString& text, const QFont& font)
{
    _masterRender->renderText(x, y, z, text, font);
}

// The zoom and its centre are the master's; the centre is in that widget's coordinates.
template <class A, class B>
void DualRender<A, B>::getZoomFactor(float& zoom, int& x, int& y)
{
    _masterRender->getZoomFactor(zoom, x, y);
}

template <class A, class B>
void DualRender<A, B>::disablePopupMenu()
{
    _masterRender->disablePopupMenu();
    _slaveRender->disablePopupMenu();
}

template <class A, class B>
void DualRender<A, B>::setDefaultConfig()
{
    _masterRender->setDefaultConfig();
    _slaveRender->setDefaultConfig();
}

} // namespace qv

#endif

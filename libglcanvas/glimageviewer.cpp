/*
 * Shows one render page at a time in a stacked widget and passes viewer calls on to it. A change
 * of image type or engine asks the render manager for a render, hands it the stored palette,
 * smoothing and accumulation count, and puts its widget in the stack. Palette edits all end in one
 * setter that stores, forwards and then notifies the plug-ins. The remaining calls go through two
 * forwarding macros that look up the current render each time, so no method keeps a render pointer
 * between calls.
 */
#include <libglcanvas/glimageviewer.h>

#include <libaddonapi/plugininterface.h>
#include <libjournal/logger.h>

namespace qv {

namespace {

Logger* glImageViewerLogger() { return Logger::logger("glcanvas.glimageviewer"); }

} // namespace

GLImageViewer::GLImageViewer(QWidget* parent, ImageViewerContext context, GlivImageType type)
    : QStackedWidget(parent), _renderMgr(context), _imageType(type)
{
    // A black-to-white ramp over 0..1. It must exist before _initRenderEngine(), which hands the
    // palette to the first render.
    _qvPalette._nodes.push_back(PalNode {0.0f, PalColor {0.0f, 0.0f, 0.0f}});
    _qvPalette._nodes.push_back(PalNode {1.0f, PalColor {1.0f, 1.0f, 1.0f}});
    // No host is set yet, so the notifications raised in here reach nobody.
    _initRenderEngine();
}

// The palette and the manager go first; the render widgets go with the stack.
GLImageViewer::~GLImageViewer() = default;

void GLImageViewer::_fire(PlugCallbackType type)
{
    if (_plugInterface)
        _plugInterface->executeCallbacks(type);
}

// Builds the default render for _imageType. Unlike setRenderEngine(), it sends no
// PCB_BEFORERENDERCHANGE and replaces the page even when no render results.
void GLImageViewer::_initRenderEngine()
{
    GLRenderEngineBase* render = _renderMgr.createDefaultRender(_imageType, _plugInterface);
    // removeWidget() only takes the page out of the stack; it does not delete the widget, which
    // stays a child of the viewer.
    if (QWidget* page = currentWidget())
        removeWidget(page);
    // No render for this image type: an empty stack, nothing to announce.
    if (!render)
        return;
    // The remembered settings go in before the page is shown and before the callbacks, so plug-ins
    // find a configured render.
    render->palette(_qvPalette);
    render->setAccuNbFrames(_accuNbFrames);
    render->setImageSmooth(_smoothMode);
    setCurrentIndex(addWidget(render->getRenderWidget()));
    _fire(PCB_RENDERINITIALIZED);
    _fire(PCB_RENDERCHANGED);
}

// Asking for the type already shown returns before any callback, so plug-ins see no change and the
// render keeps its state.
void GLImageViewer::setRenderEngine(RenderEngineType type)
{
    GLRenderEngineBase* current = currentRender();
    if (current && current->getRenderDescriptor().type == type)
        return;
    _fire(PCB_BEFORERENDERCHANGE);
    GLRenderEngineBase* render = _renderMgr.create(type, _imageType, _plugInterface);
    // A render that cannot be built leaves the current one in place.
    if (render) {
        // The old page leaves only once the new render exists; removing it earlier would empty the
        // stack when creation fails.
        if (QWidget* page = currentWidget())
            removeWidget(page);
        render->palette(_qvPalette);
        render->setImageSmooth(_smoothMode);
        render->setAccuNbFrames(_accuNbFrames);
        setCurrentIndex(addWidget(render->getRenderWidget()));
    }
    // Sent even when creation failed, so each PCB_BEFORERENDERCHANGE sent here is followed by a
    // PCB_RENDERCHANGED. A plug-in must query the current render type to learn whether it really
    // changed.
    _fire(PCB_RENDERCHANGED);
}

// Rebuilds the render even when the type is unchanged, so an engine picked through
// setRenderEngine() gives way to the default one.
void GLImageViewer::imageType(GlivImageType type)
{
    _imageType = type;
    _initRenderEngine();
    if (GLRenderEngineBase* render = currentRender())
        render->resetViewport();
    update();
}

// The render's own answer wins; the stored type serves only while there is no render.
GlivImageType GLImageViewer::imageType()
{
    GLRenderEngineBase* render = currentRender();
    return render ? render->imageType() : _imageType;
}

// Based on the stored type, so the list is available even with an empty stack.
std::list<RenderEngineDescriptor> GLImageViewer::getAllowedRenderTypes() const
{
    return _renderMgr.getAllowedRender(_imageType);
}

RenderEngineDescriptor GLImageViewer::getCurrentRenderType()
{
    GLRenderEngineBase* render = currentRender();
    return render ? render->getRenderDescriptor() : RenderEngineDescriptor();
}

// Both copies are needed: the viewer's for its callbacks, the manager's for the renders. Nothing
// is announced to the new host about the render already shown.
void GLImageViewer::setPluginInterface(PluginInterface* host)
{
    _plugInterface = host;
    _renderMgr.setPluginInterface(host);
}

void GLImageViewer::initForNewMovie() { _renderMgr.initForNewMovie(); }

// The central path for palette changes. The copy is stored first, so it survives without a render,
// and the callback comes last, so plug-ins see the new palette. Writing through the pointer that
// the other overload returns skips both the render and the callback.
void GLImageViewer::palette(const QvPalette& palette)
{
    _qvPalette = palette;
    if (GLRenderEngineBase* render = currentRender())
        render->palette(palette);
    _fire(PCB_PALMODIFIED);
}

// Edits a copy and leaves the nodes alone; the setter then updates the render and notifies once.
void GLImageViewer::cropPal16(short min, short max)
{
    QvPalette p = _qvPalette;
    p._cropMinInt = min;
    p._cropMaxInt = max;
    palette(p);
}

// Nodes above v are pulled down to it, which keeps ascending nodes ascending: values 0, 0.7, 1
// with v = 0.5 become 0, 0.5, 0.5. A v below the first node collapses all nodes onto v. An empty
// palette returns without a callback.
void GLImageViewer::palMax(float v)
{
    QvPalette p = _qvPalette;
    if (p._nodes.empty())
        return;
    p._nodes.back()._val = v;
    for (PalNode& node : p._nodes)
        if (node._val > v)
            node._val = v;
    palette(p);
}

// The mirror of palMax(): values 0, 0.2, 1 with v = 0.4 become 0.4, 0.4, 1.
void GLImageViewer::palMin(float v)
{
    QvPalette p = _qvPalette;
    if (p._nodes.empty())
        return;
    p._nodes.front()._val = v;
    for (PalNode& node : p._nodes)
        if (node._val < v)
            node._val = v;
    palette(p);
}

// Gives a null image without a render, so callers should test isNull(). Any method other than
// GL_SNAPSHOT_METHOD_RENDER_PIXMAP takes the framebuffer path.
QImage GLImageViewer::takeSnapshot(GrabViewerType type, GLSnapshotMethod method)
{
    GLRenderEngineBase* render = currentRender();
    if (!render)
        return QImage();
    if (method == GL_SNAPSHOT_METHOD_RENDER_PIXMAP)
        return render->renderPixmap(type).toImage();
    return render->grabFrameBuffer(type);
}

unsigned char GLImageViewer::worldPointCharValue(float wx, float wy)
{
    Logger* log = glImageViewerLogger();
    if (log->isWarningEnabled())
        QV_LOG_WARNING(log, SOFTWARE, QStringLiteral("GLIMAGEVIEWER_ERROR"),
                       QStringLiteral("GLImageViewer::worldPointCharValue DOES NOT WORK"));
    GLRenderEngineBase* render = currentRender();
    return render ? render->worldPointCharValue(wx, wy) : 0;
}

void GLImageViewer::resetViewport()
{
    if (GLRenderEngineBase* render = currentRender())
        render->resetViewport();
}

void GLImageViewer::resetZoom()
{
    if (GLRenderEngineBase* render = currentRender())
        render->resetZoom();
}

// QWidget::update() is not virtual: a call through a QWidget pointer bypasses this version and the
// explicit page update.
void GLImageViewer::update()
{
    if (QWidget* page = currentWidget())
        page->update();
    QStackedWidget::update();
}

// Stored before forwarding, so a value set while the stack is empty still reaches the next render.
void GLImageViewer::setImageSmooth(bool smooth)
{
    _smoothMode = smooth;
    if (GLRenderEngineBase* render = currentRender())
        render->setImageSmooth(smooth);
}

void GLImageViewer::setAccuNbFrames(unsigned int n)
{
    _accuNbFrames = n;
    if (GLRenderEngineBase* render = currentRender())
        render->setAccuNbFrames(n);
}

// Not remembered, unlike smoothing and accumulation: after a change of render the step has to be
// set again.
void GLImageViewer::decimator(unsigned int step)
{
    if (GLRenderEngineBase* render = currentRender())
        render->decimator(step);
}

// Forwarded to the current render; without one, nothing happens and queries answer 0.
#define QV_FORWARD(call)                                                                                               \
    if (GLRenderEngineBase* render = currentRender())                                                                  \
        render->call;
// Expands to a complete function body, declaration and return included, so nothing can follow it.
// The call's arguments are evaluated only when a render exists.
#define QV_FORWARD_RESULT(call, none)                                                                                  \
    GLRenderEngineBase* render = currentRender();                                                                      \
    return render ? render->call : none;

void GLImageViewer::viewImage(int width, int height, const void* data) { QV_FORWARD(viewImage(width, height, data)) }
void GLImageViewer::refreshImage(int width, int height, const void* data)
{
    QV_FORWARD(refreshImage(width, height, data))
}
void GLImageViewer::freeze(int width, int height, const void* data) { QV_FORWARD(freeze(width, height, data)) }
void GLImageViewer::forceImageRatio(float ratio) { QV_FORWARD(forceImageRatio(ratio)) }
void GLImageViewer::setCurrentGLContext() { QV_FORWARD(setCurrentGLContext()) }
void GLImageViewer::enableDisplay(bool on) { QV_FORWARD(enableDisplay(on)) }
int GLImageViewer::imagePixWidth() { QV_FORWARD_RESULT(imagePixWidth(), 0) }
int GLImageViewer::imagePixHeight() { QV_FORWARD_RESULT(imagePixHeight(), 0) }
float GLImageViewer::imageWorldWidth() { QV_FORWARD_RESULT(imageWorldWidth(), 0.0f) }
float GLImageViewer::imageWorldHeight() { QV_FORWARD_RESULT(imageWorldHeight(), 0.0f) }
int GLImageViewer::imagePixMouseX() { QV_FORWARD_RESULT(imagePixMouseX(), 0) }
int GLImageViewer::imagePixMouseY() { QV_FORWARD_RESULT(imagePixMouseY(), 0) }
int GLImageViewer::imageWidgetMouseX() { QV_FORWARD_RESULT(imageWidgetMouseX(), 0) }
int GLImageViewer::imageWidgetMouseY() { QV_FORWARD_RESULT(imageWidgetMouseY(), 0) }
int GLImageViewer::imageWidgetWidth() { QV_FORWARD_RESULT(imageWidgetWidth(), 0) }
int GLImageViewer::imageWidgetHeight() { QV_FORWARD_RESULT(imageWidgetHeight(), 0) }
int GLImageViewer::renderWidgetWidth() { QV_FORWARD_RESULT(renderWidgetWidth(), 0) }
int GLImageViewer::renderWidgetHeight() { QV_FORWARD_RESULT(renderWidgetHeight(), 0) }
void GLImageViewer::resizeWidget(float scale, int minimumWidth, int minimumHeight)
{
    QV_FORWARD(resizeWidget(scale, minimumWidth, minimumHeight))
}
float GLImageViewer::imageWorldMouseX() { QV_FORWARD_RESULT(imageWorldMouseX(), 0.0f) }
float GLImageViewer::imageWorldMouseY() { QV_FORWARD_RESULT(imageWorldMouseY(), 0.0f) }
// Without a render the output references stay as the caller left them, as in the other forwarders
// with output parameters; initialise them before the call.
void GLImageViewer::coordWidgetToWorld(int x, int y, float& wx, float& wy)
{
    QV_FORWARD(coordWidgetToWorld(x, y, wx, wy))
}
void GLImageViewer::coordWorldToWidget(float wx, float wy, int& x, int& y)
{
    QV_FORWARD(coordWorldToWidget(wx, wy, x, y))
}
void GLImageViewer::coordWorldToImage(float wx, float wy, float& ix, float& iy)
{
    QV_FORWARD(coordWorldToImage(wx, wy, ix, iy))
}
void GLImageViewer::coordImageToWorld(float ix, float iy, float& wx, float& wy)
{
    QV_FORWARD(coordImageToWorld(ix, iy, wx, wy))
}
float GLImageViewer::imagePixValue(unsigned int x, unsigned int y) { QV_FORWARD_RESULT(imagePixValue(x, y), 0.0f) }
unsigned char GLImageViewer::imagePixCharValue(unsigned int x, unsigned int y)
{
    QV_FORWARD_RESULT(imagePixCharValue(x, y), 0)
}
float GLImageViewer::worldPointValue(float wx, float wy) { QV_FORWARD_RESULT(worldPointValue(wx, wy), 0.0f) }
void GLImageViewer::setScale(float scale) { QV_FORWARD(setScale(scale)) }
// Answers 0, not 1, without a render; a caller that divides by the scale must check for it.
float GLImageViewer::getScale() { QV_FORWARD_RESULT(getScale(), 0.0f) }
unsigned char* GLImageViewer::imageDataRGBA() { QV_FORWARD_RESULT(imageDataRGBA(), nullptr) }
void GLImageViewer::renderText(int x, int y, const QString& text, const QFont& font)
{
    QV_FORWARD(renderText(x, y, text, font))
}
void GLImageViewer::renderText(float x, float y, float z, const QString& text, const QFont& font)
{
    QV_FORWARD(renderText(x, y, z, text, font))
}
// A result of 0 from an empty stack leaves data, pixelType, width and height unwritten.
unsigned int GLImageViewer::imageRawData(const void*& data, QVImagePixelType& pixelType, int& width, int& height)
{
    QV_FORWARD_RESULT(imageRawData(data, pixelType, width, height), 0u)
}
void GLImageViewer::getZoomFactor(float& zoom, int& x, int& y) { QV_FORWARD(getZoomFactor(zoom, x, y)) }
void GLImageViewer::setZoomFactor(float zoom, int x, int y) { QV_FORWARD(setZoomFactor(zoom, x, y)) }
void GLImageViewer::getTranslation(float& tx, float& ty) { QV_FORWARD(getTranslation(tx, ty)) }
void GLImageViewer::setTranslation(float tx, float ty) { QV_FORWARD(setTranslation(tx, ty)) }
void GLImageViewer::notifyAcquisitionStarted() { QV_FORWARD(notifyAcquisitionStarted()) }
void GLImageViewer::notifyAcquisitionStopped() { QV_FORWARD(notifyAcquisitionStopped()) }

#undef QV_FORWARD
#undef QV_FORWARD_RESULT

} // namespace qv

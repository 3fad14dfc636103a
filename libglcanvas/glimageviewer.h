#ifndef QV_GLIMAGEVIEWER_H
#define QV_GLIMAGEVIEWER_H

#include <libglcanvas/glrenderenginebase.h>
#include <libglcanvas/imageviewer.h>
#include <libglcanvas/rendermgr.h>

#include <libbasics/qvpalette.h>

#include <QStackedWidget>
#include <list>

namespace qv {

// How a snapshot reads the render.
enum GLSnapshotMethod
{
    GL_SNAPSHOT_METHOD_GRAB_FRAMEBUFFER = 0,
    GL_SNAPSHOT_METHOD_RENDER_PIXMAP = 1
};

// The OpenGL viewer widget: a stack whose page is the current render's widget. It owns
// the render manager, remembers the palette, smoothing and frame accumulation so that a
// newly chosen render gets them too, tells the plug-ins (when it has a host) about render
// and palette changes (PCB_BEFORERENDERCHANGE, PCB_RENDERCHANGED, PCB_RENDERINITIALIZED,
// PCB_PALMODIFIED), and forwards everything else to the current render. When the image
// type has no render (see RenderMgr::createDefaultRender) the stack is empty, frames are
// dropped and queries answer 0 or nothing. Render widgets become children of the viewer
// and go with it. GUI thread only.
class GLImageViewer : public QStackedWidget
{
    Q_OBJECT

public:
    GLImageViewer(QWidget* parent, ImageViewerContext context, GlivImageType type);
    ~GLImageViewer() override;

    void setRenderEngine(RenderEngineType type);
    void imageType(GlivImageType type);
    GlivImageType imageType();
    std::list<RenderEngineDescriptor> getAllowedRenderTypes() const;
    RenderEngineDescriptor getCurrentRenderType();
    // Not owned; null: no host.
    void setPluginInterface(PluginInterface* host);
    void palette(const QvPalette& palette);
    QvPalette* palette() { return &_qvPalette; }
    // The palette with its crop range set to [min, max].
    void cropPal16(short min, short max);
    // The last node's value becomes v and no node lies above v; nothing without nodes.
    void palMax(float v);
    // The first node's value becomes v and no node lies below v; nothing without nodes.
    void palMin(float v);
    QImage takeSnapshot(GrabViewerType type, GLSnapshotMethod method);
    unsigned char worldPointCharValue(float wx, float wy);
    void resetViewport();
    // The current render's zoom and pan back to the whole image, its frames kept.
    void resetZoom();
    // Repaints the current render's widget, then the viewer.
    void update();
    QWidget* getQWidget() { return this; }
    void setImageSmooth(bool smooth);
    void setAccuNbFrames(unsigned int n);
    void decimator(unsigned int step);

    void viewImage(int width, int height, const void* data);
    // The frame shown, shown again: it does not enter the frame accumulation a second time.
    void refreshImage(int width, int height, const void* data);
    void freeze(int width, int height, const void* data);
    void forceImageRatio(float ratio);
    void setCurrentGLContext();
    void enableDisplay(bool on);
    int imagePixWidth();
    int imagePixHeight();
    float imageWorldWidth();
    float imageWorldHeight();
    int imagePixMouseX();
    int imagePixMouseY();
    int imageWidgetMouseX();
    int imageWidgetMouseY();
    int imageWidgetWidth();
    int imageWidgetHeight();
    int renderWidgetWidth();
    int renderWidgetHeight();
    void resizeWidget(float scale, int minimumWidth, int minimumHeight);
    float imageWorldMouseX();
    float imageWorldMouseY();
    void coordWidgetToWorld(int x, int y, float& wx, float& wy);
    void coordWorldToWidget(float wx, float wy, int& x, int& y);
    void coordWorldToImage(float wx, float wy, float& ix, float& iy);
    void coordImageToWorld(float ix, float iy, float& wx, float& wy);
    float imagePixValue(unsigned int x, unsigned int y);
    unsigned char imagePixCharValue(unsigned int x, unsigned int y);
    float worldPointValue(float wx, float wy);
    void setScale(float scale);
    float getScale();
    unsigned char* imageDataRGBA();
    void renderText(int x, int y, const QString& text, const QFont& font);
    void renderText(float x, float y, float z, const QString& text, const QFont& font);
    unsigned int imageRawData(const void*& data, QVImagePixelType& pixelType, int& width, int& height);
    void getZoomFactor(float& zoom, int& x, int& y);
    void setZoomFactor(float zoom, int x, int y);
    void getTranslation(float& tx, float& ty);
    void setTranslation(float tx, float ty);

    virtual void initForNewMovie();
    virtual void notifyAcquisitionStarted();
    virtual void notifyAcquisitionStopped();

    // The render shown, null when the image type has none.
    GLRenderEngineBase* currentRender() const { return _renderMgr.currentRender(); }

private:
    void _initRenderEngine();
    void _fire(PlugCallbackType type);

    RenderMgr _renderMgr;
    PluginInterface* _plugInterface = nullptr; // not owned
    GlivImageType _imageType;
    QvPalette _qvPalette;
    bool _smoothMode = true;
    unsigned _accuNbFrames = 0;
};

} // namespace qv

#endif

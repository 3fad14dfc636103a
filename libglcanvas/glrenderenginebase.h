#ifndef QV_GLRENDERENGINEBASE_H
#define QV_GLRENDERENGINEBASE_H

#include <libaddonapi/plugintypes.h>
#include <libmoviestore/dataiocommon.h>

#include <QImage>
#include <QPixmap>
#include <QString>
#include <Qt>
#include <cstdint>

class QFont;
class QWidget;

namespace qv {

class PluginInterface;
class QvPalette;

// The kind of image a viewer shows.
enum GlivImageType
{
    GLIV_2D_RGB = 0,   // 3 bytes R, G, B per pixel
    GLIV_2D_PAL8 = 1,  // 8-bit values through a palette
    GLIV_2D_PAL16 = 2, // 16-bit signed values through a palette
    GLIV_1D_USHORT = 3 // one line of unsigned 16-bit values per frame
};

// Fires plug-in callbacks for one render: only a master render with a host does.
class CallbackExecutor
{
public:
    explicit CallbackExecutor(bool isMaster) : _isMaster(isMaster) {}

    void setPluginInterface(PluginInterface* host) { _plugInterface = host; }
    PluginInterface* pluginInterface() const { return _plugInterface; }
    bool isMaster() const { return _isMaster; }

    void execute(PlugCallbackType type) const;
    void execute(PlugCallbackType type, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const;

private:
    bool _isMaster;
    PluginInterface* _plugInterface = nullptr; // not owned
};

// Abstract base of every render engine of the viewer. A concrete render is also the
// widget that shows it (this class first, the widget class second). GUI thread only;
// operations touching OpenGL make the render's context current first.
class GLRenderEngineBase
{
public:
    GLRenderEngineBase(const RenderEngineDescriptor& descriptor, bool isMaster);
    virtual ~GLRenderEngineBase();

    // Pixel decimation for the next uploaded frame: every step-th pixel both ways.
    void decimator(unsigned int step) { _decimatorSkip = step; }
    const RenderEngineDescriptor& getRenderDescriptor() const { return _descriptor; }

    virtual QWidget* getRenderWidget() = 0;
    virtual void setCurrentGLContext() = 0;
    virtual void setPluginInterface(PluginInterface* host) = 0;
    virtual void initForNewMovie() {}
    // data: tightly packed rows of the current image type.
    virtual void viewImage(int width, int height, const void* data) = 0;
    // The frame shown, shown again (a refresh): it replaces the newest frame instead of
    // entering the frame accumulation a second time. By default a new frame.
    virtual void refreshImage(int width, int height, const void* data) { viewImage(width, height, data); }
    virtual void freeze(int, int, const void*) {}
    // ratio <= 0 returns to the frame's own ratio.
    virtual void forceImageRatio(float ratio) = 0;
    virtual void resetViewport() = 0;
    // The zoom and pan back to the whole image, the frames held kept (those averaged on
    // screen). By default the whole view is reset as by resetViewport().
    virtual void resetZoom() { resetViewport(); }
    virtual void imageType(GlivImageType type) = 0;
    virtual GlivImageType imageType() = 0;
    virtual void palette(const QvPalette& palette) = 0;
    virtual QvPalette* palette() = 0;
    virtual void enableDisplay(bool) {}
    virtual void paintGL() = 0;
    virtual void notifyAcquisitionStarted() {}
    virtual void notifyAcquisitionStopped() {}
    virtual int imagePixWidth() = 0;
    virtual int imagePixHeight() = 0;
    virtual int imagePixMouseX() = 0;
    virtual int imagePixMouseY() = 0;
    virtual float imageWorldWidth() = 0;
    virtual float imageWorldHeight() = 0;
    virtual int imageWidgetWidth() = 0;
    virtual int imageWidgetHeight() = 0;
    virtual int renderWidgetWidth() { return imageWidgetWidth(); }
    virtual int renderWidgetHeight() { return imageWidgetHeight(); }
    virtual void resizeWidget(float scale, int minimumWidth, int minimumHeight) = 0;
    // The widget size showing the frame at scale, or fitting it into the widget (scale 0).
    virtual void getResizedImageWidgetSize(float scale, int minimumWidth, int minimumHeight, int& resizedWidth,
                                           int& resizedHeight);
    virtual float imageWorldMouseX() = 0;
    virtual float imageWorldMouseY() = 0;
    virtual int imageWidgetMouseX() = 0;
    virtual int imageWidgetMouseY() = 0;
    virtual float imagePixValue(unsigned int x, unsigned int y) = 0;
    virtual void coordWidgetToWorld(int x, int y, float& wx, float& wy) = 0;
    virtual void coordWorldToWidget(float wx, float wy, int& x, int& y) = 0;
    virtual void coordWorldToImage(float wx, float wy, float& ix, float& iy) const = 0;
    virtual void coordImageToWorld(float ix, float iy, float& wx, float& wy) const = 0;
    virtual unsigned char imagePixCharValue(unsigned int x, unsigned int y) = 0;
    virtual float worldPointValue(float wx, float wy) = 0;
    virtual unsigned char worldPointCharValue(float wx, float wy) = 0;
    virtual void setScale(float scale) = 0;
    virtual float getScale() = 0;
    virtual void setImageSmooth(bool smooth) = 0;
    virtual void setAccuNbFrames(unsigned int n) = 0;
    virtual unsigned char* imageDataRGBA() = 0;
    virtual QImage grabFrameBuffer(GrabViewerType type) = 0;
    virtual QPixmap renderPixmap(GrabViewerType type) = 0;
    // Byte count of the kept raw frame and its description; 0, outputs untouched, when none.
    virtual unsigned int imageRawData(const void*& data, QVImagePixelType& pixelType, int& width, int& height);
    virtual void renderText(int x, int y, const QString& text, const QFont& font) = 0;
    virtual void renderText(float x, float y, float z, const QString& text, const QFont& font) = 0;
    virtual void getZoomFactor(float&, int&, int&) {}
    virtual void setZoomFactor(float, int, int) {}
    virtual void getTranslation(float&, float&) {}
    virtual void setTranslation(float, float) {}
    virtual void setMaximumZoomToImageWidthRatio(float) {}
    virtual void setZoomStep(float) {}
    virtual void disablePopupMenu() {}
    virtual void setDefaultConfig() {}

protected:
    std::uint32_t _decimatorSkip = 1;
    RenderEngineDescriptor _descriptor;
    CallbackExecutor _callbackExecutor;
};

} // namespace qv

#endif

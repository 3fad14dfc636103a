#ifndef QV_DUALRENDERTMPL_H
#define QV_DUALRENDERTMPL_H

#include <libglcanvas/glrenderenginebase.h>

#include <QImage>
#include <QPixmap>
#include <QSplitter>

class QPaintEvent;

namespace qv {

class GLTextureRender;
class GLTextureMosaicRender;
class GLThumbnailRender;
class RenderMgr;

// Two grabs side by side (horizontal) or one above the other (vertical), 5 pixels apart
// for the splitter handle. The strip and whatever the smaller grab leaves uncovered are
// black.
QImage composeDualGrab(const QImage& first, const QImage& second, Qt::Orientation orientation);
QPixmap composeDualGrab(const QPixmap& first, const QPixmap& second, Qt::Orientation orientation);

// One render made of two in a splitter: the master (A) receives the frames and answers
// every query; the slave (B) is shown beside it, built as non-master so that each event
// reaches the plug-ins once. While frozen (from freeze() to the next viewImage()), a half
// whose freeze flag is set receives freeze() instead of viewImage() and keeps its colours.
// Both halves are children of the splitter. GUI thread only.
template <class A, class B>
class DualRender : public GLRenderEngineBase, public QSplitter
{
public:
    DualRender(const RenderEngineDescriptor& descriptor, bool isMaster);
    ~DualRender() override;

    // Moves the slave before the master (left or top).
    virtual void invert();

    A* masterRender() const { return _masterRender; }
    B* slaveRender() const { return _slaveRender; }

    QWidget* getRenderWidget() override { return this; }
    void setCurrentGLContext() override;
    void setPluginInterface(PluginInterface* host) override;
    void initForNewMovie() override;
    void viewImage(int width, int height, const void* data) override;
    void refreshImage(int width, int height, const void* data) override;
    void freeze(int width, int height, const void* data) override;
    void forceImageRatio(float ratio) override;
    void resetViewport() override;
    void resetZoom() override;
    void imageType(GlivImageType type) override;
    GlivImageType imageType() override;
    void palette(const QvPalette& palette) override;
    QvPalette* palette() override;
    void paintGL() override;
    void notifyAcquisitionStarted() override;
    void notifyAcquisitionStopped() override;
    int imagePixWidth() override;
    int imagePixHeight() override;
    int imagePixMouseX() override;
    int imagePixMouseY() override;
    float imageWorldWidth() override;
    float imageWorldHeight() override;
    int imageWidgetWidth() override;
    int imageWidgetHeight() override;
    int renderWidgetWidth() override { return width(); }
    int renderWidgetHeight() override { return height(); }
    void resizeWidget(float scale, int minimumWidth, int minimumHeight) override;
    float imageWorldMouseX() override;
    float imageWorldMouseY() override;
    int imageWidgetMouseX() override;
    int imageWidgetMouseY() override;
    float imagePixValue(unsigned int x, unsigned int y) override;
    void coordWidgetToWorld(int x, int y, float& wx, float& wy) override;
    void coordWorldToWidget(float wx, float wy, int& x, int& y) override;
    void coordWorldToImage(float wx, float wy, float& ix, float& iy) const override;
    void coordImageToWorld(float ix, float iy, float& wx, float& wy) const override;
    unsigned char imagePixCharValue(unsigned int x, unsigned int y) override;
    float worldPointValue(float wx, float wy) override;
    unsigned char worldPointCharValue(float wx, float wy) override;
    void setScale(float scale) override;
    float getScale() override;
    void setImageSmooth(bool smooth) override;
    void setAccuNbFrames(unsigned int n) override;
    unsigned char* imageDataRGBA() override;
    QImage grabFrameBuffer(GrabViewerType type) override;
    QPixmap renderPixmap(GrabViewerType type) override;
    unsigned int imageRawData(const void*& data, QVImagePixelType& pixelType, int& width, int& height) override;
    void renderText(int x, int y, const QString& text, const QFont& font) override;
    void renderText(float x, float y, float z, const QString& text, const QFont& font) override;
    void getZoomFactor(float& zoom, int& x, int& y) override;
    void disablePopupMenu() override;
    void setDefaultConfig() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class RenderMgr;

    A* _masterRender;
    B* _slaveRender;
    bool _invert = false;
    float _masterRatio = 0.75f;
    float _slaveRatio = 0.25f;
    bool _freezeSlave = true;
    bool _freezeMaster = true;
    bool _freezeMode = false;
};

extern template class DualRender<GLTextureRender, GLThumbnailRender>;
extern template class DualRender<GLTextureRender, GLTextureMosaicRender>;

} // namespace qv

#endif

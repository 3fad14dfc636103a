#ifndef QV_GLTHUMBNAILRENDER_H
#define QV_GLTHUMBNAILRENDER_H

#include <libglcanvas/glrenderenginebase.h>
#include <libglcanvas/managedtiledtexframe.h>

#include <libaddonapi/plugdatastorage.h>
#include <libbasics/qvpalette.h>

#include <QGLWidget>
#include <list>
#include <memory>
#include <vector>

class QMouseEvent;

namespace qv {

// The most recent frames as a grid of cells, the newest at the top left, one frame per
// cell at the frame's own aspect, columns centred in the widget. Only every n-th frame
// offered enters the grid (n = the frame skip; 0 and 1 let all in); at most NBIMAGES are
// kept. The row count and the skip are the user's, chosen from the right-click menu and
// kept in the plug-in data storage "glthumnailrender" ("nbrows", "frameskip").
// Unsupported image types log "GLTHUMBNAILRENDER_ERROR" warnings. GUI thread only.
class GLThumbnailRender : public GLRenderEngineBase, public QGLWidget
{
public:
    enum
    {
        DEFAULTNBROWS = 2,
        NBIMAGES = 50
    };

    GLThumbnailRender(const RenderEngineDescriptor& descriptor, bool isMaster);
    ~GLThumbnailRender() override;

    QWidget* getRenderWidget() override { return this; }
    void setCurrentGLContext() override { makeCurrent(); }
    void setPluginInterface(PluginInterface* host) override;
    void viewImage(int width, int height, const void* data) override;
    // Adds no cell and leaves the skip count; an empty grid takes the frame as a new one.
    void refreshImage(int width, int height, const void* data) override;
    void forceImageRatio(float) override {}
    void resetViewport() override { _clearAllFrames(); }
    void imageType(GlivImageType type) override { _imageType = type; }
    GlivImageType imageType() override { return _imageType; }
    void palette(const QvPalette& palette) override;
    QvPalette* palette() override;
    void paintGL() override;
    void notifyAcquisitionStarted() override { _clearAllFrames(); }
    void notifyAcquisitionStopped() override {}
    int imagePixWidth() override { return static_cast<int>(_texWidth); }
    int imagePixHeight() override { return static_cast<int>(_texHeight); }
    int imagePixMouseX() override { return 0; }
    int imagePixMouseY() override { return 0; }
    float imageWorldWidth() override { return 0.0f; }
    float imageWorldHeight() override { return 0.0f; }
    int imageWidgetWidth() override { return width(); }
    int imageWidgetHeight() override { return height(); }
    void resizeWidget(float, int, int) override {}
    float imageWorldMouseX() override { return 0.0f; }
    float imageWorldMouseY() override { return 0.0f; }
    int imageWidgetMouseX() override { return 0; }
    int imageWidgetMouseY() override { return 0; }
    float imagePixValue(unsigned int, unsigned int) override { return 0.0f; }
    void coordWidgetToWorld(int, int, float&, float&) override {}
    void coordWorldToWidget(float, float, int&, int&) override {}
    void coordWorldToImage(float, float, float&, float&) const override {}
    void coordImageToWorld(float, float, float&, float&) const override {}
    unsigned char imagePixCharValue(unsigned int, unsigned int) override { return 0; }
    float worldPointValue(float, float) override { return 0.0f; }
    unsigned char worldPointCharValue(float wx, float wy) override;
    void setScale(float) override {}
    float getScale() override { return 1.0f; }
    void setImageSmooth(bool smooth) override;
    void setAccuNbFrames(unsigned int) override {}
    unsigned char* imageDataRGBA() override;
    QImage grabFrameBuffer(GrabViewerType type) override;
    QPixmap renderPixmap(GrabViewerType type) override;
    unsigned int imageRawData(const void*& data, QVImagePixelType& pixelType, int& width, int& height) override;
    void renderText(int x, int y, const QString& text, const QFont& font) override;
    void renderText(float x, float y, float z, const QString& text, const QFont& font) override;
    void disablePopupMenu() override { _popupMenuEnabled = false; }
    // Back to 2 rows and a skip of 10; nothing is stored.
    void setDefaultConfig() override;

    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void mousePressEvent(QMouseEvent* event) override;
    // The rows and skip menu at widget point (x, y); a choice is stored at once.
    void displayConfig(int x, int y);

    int nbRows() const { return _nbRows; }
    int nbCols() const { return _nbCols; }
    // Width of the black band left and right of the columns, in cells.
    float margin() const { return _margin; }
    int frameSkip() const { return _frameSkip; }
    size_t heldFrames() const { return _frameList.size(); }

protected:
    typedef std::shared_ptr<ManagedTiledTexFrame> FramePtr;

    // Projection of the grid, one unit per cell; left as it was when no layout is possible.
    void _prepareViewport();
    void _updateTexture(ManagedTiledTexFrame& frame);
    void _updateAllTextures();
    void _clearAllFrames();
    void _renderNthFrame(int n, const ManagedTiledTexFrame& frame);
    void _clearViewport();

    OpenGLCapabilities::TexturingCapability _texturingCapability;
    GlivImageType _imageType = GLIV_2D_RGB;
    unsigned _texWidth = 0;
    unsigned _texHeight = 0;
    unsigned _maxTexSize = 1024;
    std::vector<unsigned char> _plook8;  // 256 RGBA entries, signed 8-bit indexing
    std::vector<unsigned char> _plook16; // 65,536 RGBA entries
    int _nbRows = DEFAULTNBROWS;         // at least 1
    int _nbCols = 0;                     // 0 until the first completed layout
    float _margin = 0.0f;                // of the last completed layout, in cells
    int _frameSkip = 10;
    int _frameCount = 0;                       // frames offered since the last skip change
    std::list<FramePtr> _frameList;            // newest first, never empty
    PluginInterface* _plugInterface = nullptr; // not owned
    unsigned _shadeModel;
    unsigned _accuNbFrames = NBIMAGES;
    PlugDataStorage _storage;
    bool _popupMenuEnabled = true;
    QvPalette _defaultPalette;
};

} // namespace qv

#endif

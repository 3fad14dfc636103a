#ifndef QV_GLTEXTURERENDER_H
#define QV_GLTEXTURERENDER_H

#include <libglcanvas/gl2dzoomrenderbase.h>
#include <libglcanvas/managedtiledtexframe.h>

#include <libbasics/qvpalette.h>

#include <list>
#include <memory>
#include <vector>

namespace qv {

// Shows movie frames as images: the newest frame in a tiled texture frame through the
// palette's look-up table (8-bit, 16-bit) or as is (RGB), optionally averaged on screen
// with up to n earlier frames, with the zoom and pan of the 2-D base. Unsupported image
// types log "GLTEXTURERECTRENDER_ERROR" warnings and change nothing. GUI thread only.
class GLTextureRender : public GL2dZoomRenderBase
{
public:
    GLTextureRender(const RenderEngineDescriptor& descriptor, bool isMaster);
    ~GLTextureRender() override;

    void setPluginInterface(PluginInterface* host) override;
    void viewImage(int width, int height, const void* data) override;
    void refreshImage(int width, int height, const void* data) override;
    void resetViewport() override;
    void resetZoom() override;
    void imageType(GlivImageType type) override { _imageType = type; }
    GlivImageType imageType() override { return _imageType; }
    void palette(const QvPalette& palette) override;
    QvPalette* palette() override;
    void enableDisplay(bool on) override;
    void paintGL() override;
    int imagePixWidth() override { return static_cast<int>(_texWidth); }
    int imagePixHeight() override { return static_cast<int>(_texHeight); }
    int imagePixMouseX() override;
    int imagePixMouseY() override;
    float imageWorldWidth() override { return _imSizeX; }
    float imageWorldHeight() override { return _imSizeY; }
    float imageWorldMouseX() override;
    float imageWorldMouseY() override;
    int imageWidgetMouseX() override { return _mouseX; }
    int imageWidgetMouseY() override { return _mouseY; }
    float imagePixValue(unsigned int x, unsigned int y) override;
    void coordWidgetToWorld(int x, int y, float& wx, float& wy) override;
    void coordWorldToWidget(float wx, float wy, int& x, int& y) override;
    void coordWorldToImage(float wx, float wy, float& ix, float& iy) const override;
    void coordImageToWorld(float ix, float iy, float& wx, float& wy) const override;
    unsigned char imagePixCharValue(unsigned int x, unsigned int y) override;
    float worldPointValue(float wx, float wy) override;
    unsigned char worldPointCharValue(float wx, float wy) override;
    void setScale(float scale) override;
    float getScale() override { return _scale; }
    void setImageSmooth(bool smooth) override;
    void setAccuNbFrames(unsigned int n) override;
    unsigned char* imageDataRGBA() override;
    unsigned int imageRawData(const void*& data, QVImagePixelType& pixelType, int& width, int& height) override;
    void resizeGL(int width, int height) override;
    void initializeGL() override;

    size_t heldFrames() const { return _frames.size(); }
    float mappedScale() const { return _scaleMap; }

protected:
    typedef std::shared_ptr<ManagedTiledTexFrame> FramePtr;

    // newFrame: the frame enters the accumulation; otherwise it replaces the newest one.
    void _showImage(int width, int height, const void* data, bool newFrame);
    void _updateTexture(ManagedTiledTexFrame& frame);
    void _updateAllTextures();
    void _clearAllFrames();
    void _resetZoomState();
    void _clearViewport();
    void _initPalette();
    // Pixel (column, row) of the newest frame under a world point.
    void worldToPixel(float wx, float wy, unsigned& column, unsigned& row) const;

    OpenGLCapabilities::TexturingCapability _texturingCapability;
    GlivImageType _imageType = GLIV_2D_PAL16;
    unsigned _texWidth = 0;
    unsigned _texHeight = 0;
    unsigned _maxTexSize = 1024;
    std::vector<unsigned char> _plook16; // 65,536 RGBA entries
    std::vector<unsigned char> _plook8;  // 256 RGBA entries
    std::list<FramePtr> _frames;         // newest first, never empty
    PluginInterface* _plugInterfaceSlot = nullptr;
    unsigned _shadeModel;
    unsigned _accuNbFrames = 0;
    bool _displayEnabled = true;
    QvPalette _defaultPalette;
};

} // namespace qv

#endif

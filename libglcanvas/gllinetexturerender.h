#ifndef QV_GLLINETEXTURERENDER_H
#define QV_GLLINETEXTURERENDER_H

#include <libglcanvas/gl2dzoomrenderbase.h>

#include <libbasics/qvpalette.h>

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace qv {

// One-dimensional frames as a scrolling picture: each frame's line of unsigned 16-bit
// samples, coloured through the palette, is one column in its own 1-D texture, the
// newest at the left, as many columns as the widget is wide. A frame that does not
// follow the last one shown (or a wider widget) rebuilds the visible range from the
// host's raw frames. GUI thread only.
class GLLineTextureRender : public GL2dZoomRenderBase
{
public:
    // One column.
    struct FrameData
    {
        unsigned texHandle;
        unsigned texSize; // texels, a power of two
        float mapSize;    // used part of the texture: samples / texSize
    };

    GLLineTextureRender(const RenderEngineDescriptor& descriptor, bool isMaster);
    ~GLLineTextureRender() override;

    void setPluginInterface(PluginInterface* host) override;
    // data: at least width unsigned 16-bit samples; height is not used.
    void viewImage(int width, int height, const void* data) override;
    void resetViewport() override;
    void imageType(GlivImageType type) override { _imageType = type; }
    GlivImageType imageType() override { return _imageType; }
    void palette(const QvPalette& palette) override;
    // The default palette, shared by all line texture renders.
    QvPalette* palette() override;
    void paintGL() override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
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
    float imagePixValue(unsigned int, unsigned int) override { return 0.0f; }
    void coordWidgetToWorld(int x, int y, float& wx, float& wy) override;
    void coordWorldToWidget(float wx, float wy, int& x, int& y) override;
    void coordWorldToImage(float, float, float& ix, float& iy) const override { ix = iy = 0.0f; }
    void coordImageToWorld(float, float, float& wx, float& wy) const override { wx = wy = 0.0f; }
    unsigned char imagePixCharValue(unsigned int x, unsigned int y) override;
    float worldPointValue(float, float) override { return 0.0f; }
    unsigned char worldPointCharValue(float wx, float wy) override;
    void setScale(float scale) override;
    float getScale() override { return _scale; }
    void setImageSmooth(bool smooth) override;
    void setAccuNbFrames(unsigned int) override {}
    unsigned char* imageDataRGBA() override { return nullptr; }

    // Columns, newest first, for tests and tools.
    const std::list<FrameData>& columns() const { return _frameList; }
    unsigned currentFrame() const { return _currFrame; }

private:
    void _reloadImageRange();
    void _deleteAllColumns();

    GlivImageType _imageType = GLIV_2D_RGB;
    unsigned _texWidth = 0;
    unsigned _texHeight = 0;
    std::vector<unsigned char> _plook; // 65,536 RGBA entries once a palette is given
    unsigned _currFrame = 0;
    float _prevScale = 1.0f;
    bool _rangeUpdate = false;
    std::list<FrameData> _frameList;
    int _frameListSize = 0;
    PluginInterface* _plugInterface = nullptr; // not owned
    unsigned _shadeModel;
    int _texBufSize = 0;
    std::unique_ptr<std::uint32_t[]> _texBuf;
};

} // namespace qv

#endif

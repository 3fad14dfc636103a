#ifndef QV_GLLINE2DRENDER_H
#define QV_GLLINE2DRENDER_H

#include <libglcanvas/gl2dzoomrenderbase.h>

#include <libaddonapi/plugdatastorage.h>
#include <libbasics/qvpalette.h>

#include <cstdint>
#include <vector>

namespace qv {

enum RenderColType
{
    RC_PALETTE = 0,
    RC_PLAIN = 1
};

// One-dimensional frames (unsigned 16-bit samples) as a graph: samples along x, levels
// along y with the palette's first node on the x axis and its last node at the top,
// drawn as a line or a filled area, in the palette's colours (a 1-D texture) or plain
// yellow. "fill" and "coltype" persist in the plug-in data storage "glline2drender".
// The graph ignores the base's zoom and translation. GUI thread only.
class GLLine2DRender : public GL2dZoomRenderBase
{
    Q_OBJECT

public:
    GLLine2DRender(const RenderEngineDescriptor& descriptor, bool isMaster);
    ~GLLine2DRender() override;

    // With a host, also takes its current palette.
    void setPluginInterface(PluginInterface* host) override;
    void viewImage(int width, int height, const void* data) override;
    void resetViewport() override;
    void imageType(GlivImageType type) override { _imageType = type; }
    GlivImageType imageType() override { return _imageType; }
    void palette(const QvPalette& palette) override;
    // The default palette, shared by all 2-D line renders.
    QvPalette* palette() override;
    void paintGL() override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    int imagePixWidth() override { return 0; }
    int imagePixHeight() override { return 0; }
    int imagePixMouseX() override { return 0; }
    int imagePixMouseY() override { return 0; }
    float imageWorldWidth() override { return 0.0f; }
    float imageWorldHeight() override { return 0.0f; }
    float imageWorldMouseX() override { return 0.0f; }
    float imageWorldMouseY() override { return 0.0f; }
    int imageWidgetMouseX() override { return 0; }
    int imageWidgetMouseY() override { return 0; }
    float imagePixValue(unsigned int, unsigned int) override { return 0.0f; }
    void coordWidgetToWorld(int x, int y, float& wx, float& wy) override;
    void coordWorldToWidget(float wx, float wy, int& x, int& y) override;
    void coordWorldToImage(float, float, float& ix, float& iy) const override { ix = iy = 0.0f; }
    void coordImageToWorld(float, float, float& wx, float& wy) const override { wx = wy = 0.0f; }
    unsigned char imagePixCharValue(unsigned int x, unsigned int y) override;
    float worldPointValue(float, float) override { return 0.0f; }
    unsigned char worldPointCharValue(float wx, float wy) override;
    void setScale(float) override {}
    float getScale() override { return 1.0f; }
    void setImageSmooth(bool) override {}
    void setAccuNbFrames(unsigned int) override {}
    unsigned char* imageDataRGBA() override { return nullptr; }
    void displayConfig(int x, int y) override;

    bool fill() const { return _fill; }
    RenderColType colType() const { return _renderColType; }

private slots:
    void _setFill(bool fill);

private:
    void _readSettings();

    int _nbLines = 0;
    int _nbCols = 0;
    PluginInterface* _plugInterface = nullptr; // not owned
    std::vector<unsigned char> _plook;         // 256 RGBA entries once a palette is given
    QvPalette _pal;
    std::vector<std::uint16_t> _dataVec;
    GlivImageType _imageType = GLIV_1D_USHORT;
    unsigned _texHandler = 0;
    bool _fill = false;
    RenderColType _renderColType = RC_PLAIN;
    PlugDataStorage _storage;
};

} // namespace qv

#endif

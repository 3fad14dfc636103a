#ifndef QV_GLLINE3DRENDER_H
#define QV_GLLINE3DRENDER_H

#include <libglcanvas/gl3dpolarrenderbase.h>

#include <libaddonapi/plugdatastorage.h>
#include <libbasics/qvpalette.h>

#include <list>
#include <vector>

namespace qv {

// The recent history of one-dimensional frames as a waterfall: each frame's first line
// is a ribbon on the floor of the unit cube (samples along y, levels along z), the
// newest at x = 0 and each older one 0.01 further, at most 100. Ribbons take the
// palette's colours (a 1-D texture) or are black with a yellow outline; "usepal" and
// "projmode" persist in the plug-in data storage "glline3drender". GUI thread only.
class GLLine3DRender : public GL3dPolarRenderBase
{
public:
    enum
    {
        MAXFRAMES = 100
    };

    GLLine3DRender(const RenderEngineDescriptor& descriptor, bool isMaster);
    ~GLLine3DRender() override;

    void setPluginInterface(PluginInterface* host) override;
    void viewImage(int width, int height, const void* data) override;
    void forceImageRatio(float) override {}
    void resetViewport() override;
    void imageType(GlivImageType type) override { _imageType = type; }
    GlivImageType imageType() override { return _imageType; }
    void palette(const QvPalette& palette) override;
    // The default palette, shared by all 3-D line renders.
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

    bool usePal() const { return _usePal; }
    const std::list<std::vector<float>>& frames() const { return _frameList; }
    // 6 floats per sample: upper vertex x, y, z, then lower vertex x, y, z.
    const std::vector<float>& lineGeometry() const { return _lineGeo; }

private:
    void _readSettings();

    int _nbLines = 0;
    int _nbCols = 0;
    PluginInterface* _plugInterface = nullptr; // not owned
    std::vector<unsigned char> _plook;         // 256 RGBA entries once a palette is given
    QvPalette _pal;
    std::vector<unsigned> _lineVertIdx;
    std::list<std::vector<float>> _frameList; // newest first
    std::vector<float> _lineGeo;
    GlivImageType _imageType = GLIV_1D_USHORT;
    PlugDataStorage _storage;
    bool _usePal = false;
    unsigned _texHandler = 0;
};

} // namespace qv

#endif

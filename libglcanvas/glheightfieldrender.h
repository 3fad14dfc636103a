#ifndef QV_GLHEIGHTFIELDRENDER_H
#define QV_GLHEIGHTFIELDRENDER_H

#include <libglcanvas/gl3dpolarrenderbase.h>

#include <libaddonapi/plugdatastorage.h>
#include <libbasics/qvpalette.h>

#include <cstdint>
#include <vector>

namespace qv {

// A 16-bit frame as a surface: one vertex per fibre at its centre (aspect-corrected so
// that the longer side spans 0..1), its height the fibre's level mapped through the
// palette's crop range to 0..1, its colour the palette's; the vertices joined by the
// Delaunay triangulation of the fibre centres. The display choices "renderplain" and
// "renderpolys" persist in the plug-in data storage "glheightfieldrender". Fibres come
// from the plug-in interface; without one, or without fibres, nothing but the cube
// frame is drawn. GUI thread only.
class GLHeightFieldRender : public GL3dPolarRenderBase
{
public:
    GLHeightFieldRender(const RenderEngineDescriptor& descriptor, bool isMaster);
    ~GLHeightFieldRender() override;

    void setPluginInterface(PluginInterface* host) override;
    void initForNewMovie() override;
    // data: width x height signed 16-bit pixels.
    void viewImage(int width, int height, const void* data) override;
    void forceImageRatio(float) override {}
    void resetViewport() override;
    void imageType(GlivImageType type) override { _imageType = type; }
    GlivImageType imageType() override { return _imageType; }
    void palette(const QvPalette& palette) override;
    // The default palette, shared by all height-field renders.
    QvPalette* palette() override;
    void paintGL() override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    int imagePixWidth() override { return _dataWidth; }
    int imagePixHeight() override { return _dataHeight; }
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
    void handleCtrlWheelEvent(QWheelEvent* event) override;

    // State, for tests and tools.
    const std::vector<float>& fibers01() const { return _fibers01; }
    const std::vector<int>& triangles() const { return _triangles; }
    const std::vector<float>& zData() const { return _zData; }
    const std::vector<std::int16_t>& fiberValues() const { return _fiberValues; }
    float zScale() const { return _zScale; }
    bool renderPlain() const { return _renderPlain; }
    bool renderPolys() const { return _renderPolys; }

private:
    void _calcTriangles(const std::vector<float>& centres);
    void _readSettings();
    void _clear();

    GlivImageType _imageType = GLIV_2D_PAL16;
    int _dataWidth = 0;
    int _dataHeight = 0;
    std::vector<unsigned char> _plook16;       // 65,536 RGBA entries once a palette is given
    PluginInterface* _plugInterface = nullptr; // not owned
    std::vector<float> _fibers01;
    std::vector<int> _triangles;
    std::vector<std::int16_t> _fiberValues;
    std::vector<float> _zData;
    float _zScale = 1.0f;
    bool _renderPlain = true;
    bool _renderPolys = false;
    PlugDataStorage _storage;
    QvPalette _qvPal;
};

} // namespace qv

#endif

#ifndef QV_MANAGEDTILEDTEXFRAME_H
#define QV_MANAGEDTILEDTEXFRAME_H

#include <libglcanvas/glrenderenginebase.h>
#include <libglcanvas/openglcapabilities.h>

#include <cstdint>
#include <vector>

namespace qv {

// One tile of a tiled frame: an OpenGL texture and the part of it that is drawn.
// Creating a tile generates its texture name, destroying it deletes the name.
struct SubTexFrame
{
    SubTexFrame();
    ~SubTexFrame();
    SubTexFrame(const SubTexFrame&) = delete;
    SubTexFrame& operator=(const SubTexFrame&) = delete;

    std::uint32_t _texHandler = 0;
    std::uint32_t _texWidth = 0, _texHeight = 0;   // drawn extent in texels
    std::uint32_t _texX0 = 0, _texY0 = 0;          // first drawn texel inside the tile
    std::uint32_t _tileX = 0, _tileY = 0;          // first drawn texel in the frame's texture area
    std::uint32_t _texWidth2 = 0, _texHeight2 = 0; // size of the OpenGL texture
    std::uint32_t _tileX2 = 0, _tileY2 = 0;        // the texture's first texel in the texture area
};

// One frame held as OpenGL textures: a copy of the pixels, palette types turned into
// RGBA texels on the processor through a look-up table, and the texture area cut into
// tiles no larger than the tile size that overlap by two texels. A texel (c, r) shows
// pixel (c * decimation, r * decimation). Every member that touches OpenGL needs the
// owning render's context current; GUI thread only.
class ManagedTiledTexFrame
{
public:
    typedef OpenGLCapabilities::TexturingCapability TexturingCapability;

    explicit ManagedTiledTexFrame(TexturingCapability texturing, unsigned tileSize = 1024);
    ~ManagedTiledTexFrame();
    ManagedTiledTexFrame(const ManagedTiledTexFrame&) = delete;
    ManagedTiledTexFrame& operator=(const ManagedTiledTexFrame&) = delete;

    // Empties the frame (no pixels, no tiles) and sets the tile size.
    void init(unsigned tileSize);
    // Copies width x height pixels of type in (stride: source row length in pixels)
    // and lays out the tiles. Unsupported types fail a qvAssert.
    void initDataFrom(const void* data, GlivImageType type, int width, int height, int stride, int decimation);
    void updatePal8(const unsigned int* lut);
    // mask (optional): one value per pixel; texels under 0 get alpha 0.
    void updatePal16(const unsigned int* lut, const short* mask);
    // filter: GL_LINEAR or GL_NEAREST.
    void uploadTexture(unsigned filter) const;
    // Draws into the world rectangle at (x, y) of size w x h, first row at the top.
    void drawTextureQuad(float x, float y, float w, float h, float alpha) const;
    void swap(ManagedTiledTexFrame& other);

    bool empty() const { return _frameData.empty(); }
    bool updated() const { return _updated; }
    void setUpdated(bool updated) { _updated = updated; }
    GlivImageType type() const { return _type; }
    unsigned texWidth() const { return _texWidth; }
    unsigned texHeight() const { return _texHeight; }
    unsigned usedTexWidth() const { return _usedTexWidth; }
    unsigned usedTexHeight() const { return _usedTexHeight; }
    unsigned tileSize() const { return _tileSize; }
    bool useMasking() const { return _useMasking; }
    const std::vector<SubTexFrame*>& tiles() const { return _subTextures; }
    const std::vector<std::uint32_t>& frameTex() const { return _frameTex; }
    const std::vector<unsigned char>& frameData() const { return _frameData; }
    unsigned decimation() const { return _decimatorSkip; }

private:
    void layoutTiles();
    void replicateBorders();
    void padRgb();
    void deleteTiles();

    std::vector<SubTexFrame*> _subTextures; // owned; column j, row k at j * rows + k
    TexturingCapability _texturing;
    std::vector<unsigned char> _frameData;
    std::vector<std::uint32_t> _frameTex;
    // RGB texels of the whole texture area, when the pixels do not match it (decimation
    // or power-of-two sides); empty otherwise.
    std::vector<unsigned char> _rgbTex;
    unsigned _decimatorSkip = 1;
    unsigned _dataStride = 0;
    GlivImageType _type = GLIV_2D_PAL16;
    unsigned _texWidth = 0, _texHeight = 0;
    unsigned _usedTexWidth = 0, _usedTexHeight = 0;
    unsigned _tileSize;
    bool _updated = false;
    bool _useMasking = false;
};

} // namespace qv

#endif

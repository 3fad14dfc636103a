/*
 * Cuts a frame into GL textures no larger than the tile size and draws them as one picture.
 * initDataFrom copies the pixels and lays out the tiles; for palette types updatePal8 or
 * updatePal16 then fills the RGBA texels, while RGB pixels are ready at once; uploadTexture sends
 * the tiles to GL and drawTextureQuad draws them. That order matters, since each step reads sizes,
 * buffers or textures left by earlier ones. Tiles are created and destroyed with their GL texture
 * names, so setting up, clearing or destroying a frame needs a current context.
 */
#include <libglcanvas/managedtiledtexframe.h>

#include <libbasics/qvassert.h>
#include <libjournal/logger.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <QString>
#include <algorithm>
#include <cstring>
#include <utility>

namespace qv {

namespace {

Logger* managedTiledTexFrameLogger() { return Logger::logger("glcanvas.managedtiledtexframe"); }

unsigned managedTiledTexFrameBytesPerPixel(GlivImageType type)
{
    switch (type) {
    case GLIV_2D_PAL8: return 1;
    case GLIV_2D_PAL16: return 2;
    case GLIV_2D_RGB: return 3;
    default: return 0;
    }
}

// Smallest power of two not below v (v >= 1).
unsigned nextPowerOfTwo(unsigned v)
{
    // Subtracting first lets an exact power stay itself: 512 becomes 511 and returns to 512. The
    // shifts copy the highest set bit into all lower ones, so 640 becomes 639, then 1023, and the
    // result is 1024.
    --v;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

GLenum target(OpenGLCapabilities::TexturingCapability texturing)
{
    return texturing == OpenGLCapabilities::RectangleTexturing ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
}

} // namespace

SubTexFrame::SubTexFrame()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    _texHandler = name;
}

SubTexFrame::~SubTexFrame()
{
    GLuint name = _texHandler;
    glDeleteTextures(1, &name);
}

ManagedTiledTexFrame::ManagedTiledTexFrame(TexturingCapability texturing, unsigned tileSize)
    : _texturing(texturing), _tileSize(tileSize)
{}

ManagedTiledTexFrame::~ManagedTiledTexFrame() { deleteTiles(); }

void ManagedTiledTexFrame::deleteTiles()
{
    for (SubTexFrame* tile : _subTextures)
        delete tile;
    _subTextures.clear();
}

void ManagedTiledTexFrame::init(unsigned tileSize)
{
    _updated = false;
    deleteTiles();
    _frameData.clear();
    _tileSize = tileSize;
}

// The stride is in pixels, not bytes. The copy is kept at full size without gaps between rows;
// decimation applies later, when texels are made.
void ManagedTiledTexFrame::initDataFrom(const void* data, GlivImageType type, int width, int height, int stride,
                                        int decimation)
{
    _type = type;
    const unsigned bpp = managedTiledTexFrameBytesPerPixel(type);
    qvAssert(bpp != 0, QStringLiteral("Unsupported pixel type"));
    qvAssert(width > 0 && height > 0 && decimation > 0 && stride >= width, QStringLiteral("Bad frame geometry"));

    _dataStride = static_cast<unsigned>(width) * bpp;
    _frameData.resize(static_cast<size_t>(_dataStride) * static_cast<unsigned>(height));
    const unsigned char* src = static_cast<const unsigned char*>(data);
    if (stride == width) {
        std::memcpy(_frameData.data(), src, _frameData.size());
    } else {
        const size_t srcStride = static_cast<size_t>(stride) * bpp;
        for (int r = 0; r < height; ++r)
            std::memcpy(_frameData.data() + static_cast<size_t>(r) * _dataStride, src + r * srcStride, _dataStride);
    }

    _decimatorSkip = static_cast<unsigned>(decimation);
    // Rounds up, so the first pixel of each step is kept: 10 pixels with a decimation of 3 give 9
    // / 3 + 1 = 4 texels, from columns 0, 3, 6 and 9.
    _usedTexWidth = static_cast<unsigned>((width - 1) / decimation + 1);
    _usedTexHeight = static_cast<unsigned>((height - 1) / decimation + 1);
    if (_texturing == OpenGLCapabilities::PowerOfTwoTexturing) {
        // The image sits in the first columns and rows: 640 x 480 pixels use that part of a 1024 x
        // 512 texture area.
        _texWidth = nextPowerOfTwo(_usedTexWidth);
        _texHeight = nextPowerOfTwo(_usedTexHeight);
    } else {
        _texWidth = _usedTexWidth;
        _texHeight = _usedTexHeight;
    }
    if (type == GLIV_2D_RGB) {
        _frameTex.clear();
        padRgb();
    } else {
        _rgbTex.clear();
        _frameTex.resize(static_cast<size_t>(_texWidth) * _texHeight);
    }
    layoutTiles();
    _updated = false;
}

void ManagedTiledTexFrame::layoutTiles()
{
    const unsigned s = _tileSize;
    // Neighbouring tiles share two texels, so that linear filtering at a seam finds the same
    // values on both sides. The tile size must be above 2.
    const unsigned step = s - 2;
    // The division rounds (width - 2) / step up. With tiles of 1024, a width of 1024 gives 2043 /
    // 1022 = 1 column and 1025 gives 2044 / 1022 = 2. Widths below 3 get 2 added, or the result
    // would be 0.
    const unsigned columns = (s + _texWidth - 5 + (_texWidth < 3 ? 2 : 0)) / step;
    const unsigned rows = (s + _texHeight - 5 + (_texHeight < 3 ? 2 : 0)) / step;
    const size_t count = static_cast<size_t>(columns) * rows;
    // Tiles are kept where the count allows, so a refilled frame of the same size reuses its
    // texture names.
    while (_subTextures.size() > count) {
        delete _subTextures.back();
        _subTextures.pop_back();
    }
    while (_subTextures.size() < count)
        _subTextures.push_back(new SubTexFrame);

    for (unsigned j = 0; j < columns; ++j) {
        for (unsigned k = 0; k < rows; ++k) {
            SubTexFrame& t = *_subTextures[static_cast<size_t>(j) * rows + k];
            const bool lastColumn = j + 1 == columns;
            const bool lastRow = k + 1 == rows;
            // Of the two shared texels, each tile draws the one on its own side. With a width of
            // 2000 and tiles of 1024, the first uploads columns 0 to 1023 and draws 0 to 1022; the
            // second uploads 1022 to 1999 and draws 1023 to 1999.
            t._texX0 = j > 0 ? 1 : 0;
            t._texY0 = k > 0 ? 1 : 0;
            t._tileX2 = j * step;
            t._tileY2 = k * step;
            t._texWidth2 = std::min(_texWidth - t._tileX2, s);
            t._texHeight2 = std::min(_texHeight - t._tileY2, s);
            t._tileX = t._tileX2 + t._texX0;
            t._tileY = t._tileY2 + t._texY0;
            // A tile wholly in the padding gets width 0. The test comes first because the unsigned
            // subtraction would wrap round.
            t._texWidth =
                t._tileX >= _usedTexWidth ? 0 : std::min(_usedTexWidth - t._tileX, s - t._texX0 - (lastColumn ? 0 : 1));
            t._texHeight =
                t._tileY >= _usedTexHeight ? 0 : std::min(_usedTexHeight - t._tileY, s - t._texY0 - (lastRow ? 0 : 1));
        }
    }
}

// The table needs 256 entries, as pixels are read as unsigned bytes: a signed -1 picks entry 255.
void ManagedTiledTexFrame::updatePal8(const unsigned int* lut)
{
    qvAssert(_type == GLIV_2D_PAL8, QStringLiteral("Incompatible pixel type"));
    const unsigned f = _decimatorSkip;
    const unsigned char* pixels = _frameData.data();
    std::uint32_t* tex = _frameTex.data();
    if (f == 1 && _usedTexWidth == _texWidth && _usedTexHeight == _texHeight) {
        const size_t n = _frameData.size();
        for (size_t i = 0; i < n; ++i)
            tex[i] = lut[pixels[i]];
    } else {
        // With a decimation of 3, texel column 2 of row 1 reads pixel column 6 of row 3.
        for (unsigned r = 0; r < _usedTexHeight; ++r) {
            const unsigned char* row = pixels + static_cast<size_t>(r) * f * _dataStride;
            std::uint32_t* out = tex + static_cast<size_t>(r) * _texWidth;
            for (unsigned c = 0; c < _usedTexWidth; ++c)
                out[c] = lut[row[static_cast<size_t>(c) * f]];
        }
    }
    replicateBorders();
}

// The table needs 65,536 entries, indexed by the pixel's bits as unsigned. A mask has one value
// per full-size pixel; where it is 0 the texel's alpha becomes 0, elsewhere the table's alpha
// stays.
void ManagedTiledTexFrame::updatePal16(const unsigned int* lut, const short* mask)
{
    QV_LOG_DEBUG(managedTiledTexFrameLogger(), SOFTWARE, QString(), QStringLiteral("Updating 16bit palette"));
    _useMasking = mask != nullptr;
    qvAssert(_type == GLIV_2D_PAL16, QStringLiteral("Incompatible pixel type"));
    const unsigned f = _decimatorSkip;
    const unsigned frameWidth = _dataStride / 2;
    const std::uint16_t* pixels = reinterpret_cast<const std::uint16_t*>(_frameData.data());
    std::uint32_t* tex = _frameTex.data();
    if (f == 1 && _usedTexWidth == _texWidth && _usedTexHeight == _texHeight) {
        const size_t n = _frameData.size() / 2;
        for (size_t i = 0; i < n; ++i)
            tex[i] = lut[pixels[i]];
        if (mask) {
            for (size_t i = 0; i < n; ++i)
                if (mask[i] == 0)
                    reinterpret_cast<unsigned char*>(tex + i)[3] = 0;
        }
    } else {
        for (unsigned r = 0; r < _usedTexHeight; ++r) {
            const size_t rowStart = static_cast<size_t>(r) * f * frameWidth;
            std::uint32_t* out = tex + static_cast<size_t>(r) * _texWidth;
            for (unsigned c = 0; c < _usedTexWidth; ++c) {
                const size_t i = rowStart + static_cast<size_t>(c) * f;
                out[c] = lut[pixels[i]];
                if (mask && mask[i] == 0)
                    reinterpret_cast<unsigned char*>(out + c)[3] = 0;
            }
        }
    }
    replicateBorders();
}

// One extra row and column are enough, since filtering at the edge of the used area reaches half a
// texel beyond it. With 640 used columns of 1024, column 640 repeats column 639.
void ManagedTiledTexFrame::replicateBorders()
{
    std::uint32_t* tex = _frameTex.data();
    if (_usedTexHeight < _texHeight) {
        const std::uint32_t* last = tex + static_cast<size_t>(_usedTexHeight - 1) * _texWidth;
        std::copy(last, last + std::min(_usedTexWidth + 1, _texWidth),
                  tex + static_cast<size_t>(_usedTexHeight) * _texWidth);
    }
    if (_usedTexWidth < _texWidth) {
        for (unsigned r = 0; r < _usedTexHeight; ++r) {
            std::uint32_t* row = tex + static_cast<size_t>(r) * _texWidth;
            row[_usedTexWidth] = row[_usedTexWidth - 1];
        }
    }
}

void ManagedTiledTexFrame::padRgb()
{
    // The pixels match the texture area: upload them as they are.
    if (_decimatorSkip == 1 && _usedTexWidth == _texWidth && _usedTexHeight == _texHeight) {
        // An empty buffer tells uploadTexture to read _frameData instead.
        _rgbTex.clear();
        return;
    }
    _rgbTex.assign(static_cast<size_t>(_texWidth) * _texHeight * 3, 0);
    const unsigned f = _decimatorSkip;
    auto texel = [this](unsigned c, unsigned r) {
        return _rgbTex.data() + (static_cast<size_t>(r) * _texWidth + c) * 3;
    };
    for (unsigned r = 0; r < _usedTexHeight; ++r) {
        const unsigned char* row = _frameData.data() + static_cast<size_t>(r) * f * _dataStride;
        for (unsigned c = 0; c < _usedTexWidth; ++c)
            std::memcpy(texel(c, r), row + static_cast<size_t>(c) * f * 3, 3);
    }
    // The same border replication as the palette texels, so linear filtering at the
    // edge of the used area does not mix in black.
    if (_usedTexHeight < _texHeight)
        std::memcpy(texel(0, _usedTexHeight), texel(0, _usedTexHeight - 1),
                    static_cast<size_t>(std::min(_usedTexWidth + 1, _texWidth)) * 3);
    if (_usedTexWidth < _texWidth)
        for (unsigned r = 0; r < _usedTexHeight; ++r)
            std::memcpy(texel(_usedTexWidth, r), texel(_usedTexWidth - 1, r), 3);
}

void ManagedTiledTexFrame::uploadTexture(unsigned filter) const
{
    QV_LOG_DEBUG(managedTiledTexFrameLogger(), SOFTWARE, QString(), QStringLiteral("Uploading texture to video card"));
    const GLenum tgt = target(_texturing);
    glEnable(tgt);
    const bool rgb = _type == GLIV_2D_RGB;
    GLint alignment = 4;
    // Saved because the unpack alignment is state of the whole context; it is put back at the end.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // RGB rows are 3 bytes per pixel: no row padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, rgb ? 1 : 4);
    unsigned rowLength = _texWidth;
    const unsigned char* rgbBase = _rgbTex.data();
    if (rgb && _rgbTex.empty()) {
        rowLength = _dataStride / 3;
        rgbBase = _frameData.data();
    }
    // The row length lets GL cut a tile out of the wider buffer; it counts pixels, not bytes.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowLength));
    for (const SubTexFrame* t : _subTextures) {
        glBindTexture(tgt, t->_texHandler);
        glTexParameteri(tgt, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
        glTexParameteri(tgt, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
        glTexParameteri(tgt, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(tgt, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        const size_t offset = static_cast<size_t>(t->_tileY2) * rowLength + t->_tileX2;
        if (rgb) {
            glTexImage2D(tgt, 0, GL_RGB, static_cast<GLsizei>(t->_texWidth2), static_cast<GLsizei>(t->_texHeight2), 0,
                         GL_RGB, GL_UNSIGNED_BYTE, rgbBase + offset * 3);
        } else {
            glTexImage2D(tgt, 0, GL_RGBA, static_cast<GLsizei>(t->_texWidth2), static_cast<GLsizei>(t->_texHeight2), 0,
                         GL_RGBA, GL_UNSIGNED_BYTE, _frameTex.data() + offset);
        }
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glDisable(tgt);
}

// The point (x, y) is the lower left corner of the whole picture, w by h its size. Alpha shows
// when the caller has blending enabled.
void ManagedTiledTexFrame::drawTextureQuad(float x, float y, float w, float h, float alpha) const
{
    if (_usedTexWidth == 0 || _usedTexHeight == 0)
        return;
    const GLenum tgt = target(_texturing);
    const bool rect = _texturing == OpenGLCapabilities::RectangleTexturing;
    glEnable(tgt);
    // Scaled by the used size, so the padding falls outside the picture.
    const float sx = w / static_cast<float>(_usedTexWidth);
    const float sy = h / static_cast<float>(_usedTexHeight);
    const float top = y + h;
    for (const SubTexFrame* t : _subTextures) {
        glBindTexture(tgt, t->_texHandler);
        const float x0 = x + static_cast<float>(t->_tileX) * sx;
        const float x1 = x0 + static_cast<float>(t->_texWidth) * sx;
        // The first image row goes to the top, so y falls as the tile row grows.
        const float y0 = top - static_cast<float>(t->_tileY) * sy;
        const float y1 = y0 - static_cast<float>(t->_texHeight) * sy;
        float s0 = static_cast<float>(t->_texX0);
        float s1 = static_cast<float>(t->_texX0 + t->_texWidth);
        float t0 = static_cast<float>(t->_texY0);
        float t1 = static_cast<float>(t->_texY0 + t->_texHeight);
        // Rectangle textures take texel coordinates; other textures take fractions of the uploaded
        // tile. A border texel in a tile 1024 wide makes s0 1 / 1024.
        if (!rect) {
            s0 /= static_cast<float>(t->_texWidth2);
            s1 /= static_cast<float>(t->_texWidth2);
            t0 /= static_cast<float>(t->_texHeight2);
            t1 /= static_cast<float>(t->_texHeight2);
        }
        glBegin(GL_QUADS);
        glColor4f(1.0f, 1.0f, 1.0f, alpha);
        glTexCoord2f(s0, t1);
        glVertex2f(x0, y1);
        glTexCoord2f(s0, t0);
        glVertex2f(x0, y0);
        glTexCoord2f(s1, t0);
        glVertex2f(x1, y0);
        glTexCoord2f(s1, t1);
        glVertex2f(x1, y1);
        glEnd();
    }
    // Left enabled, texturing would also affect what the caller draws next, such as the grid
    // lines.
    glDisable(tgt);
}

// Tile pointers are exchanged, not copied, so each tile keeps one owner. No GL call is made.
void ManagedTiledTexFrame::swap(ManagedTiledTexFrame& other)
{
    std::swap(_subTextures, other._subTextures);
    std::swap(_texturing, other._texturing);
    std::swap(_frameData, other._frameData);
    std::swap(_frameTex, other._frameTex);
    std::swap(_rgbTex, other._rgbTex);
    std::swap(_decimatorSkip, other._decimatorSkip);
    std::swap(_dataStride, other._dataStride);
    std::swap(_type, other._type);
    std::swap(_texWidth, other._texWidth);
    std::swap(_texHeight, other._texHeight);
    std::swap(_usedTexWidth, other._usedTexWidth);
    std::swap(_usedTexHeight, other._usedTexHeight);
    std::swap(_updated, other._updated);
}

} // namespace qv

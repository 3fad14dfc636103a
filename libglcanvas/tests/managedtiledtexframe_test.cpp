/*
 * Checks how an image is cut into tiles of limited size, coloured through a palette and drawn. The
 * capability tests call static functions on extension and vendor strings. The tests on the
 * TiledFrame fixture build a frame from a texturing mode and a maximum tile size, then fill it
 * with initDataFrom, whose last argument is the decimation. For palette images, updatePal8 or
 * updatePal16 must follow before the colours in frameTex can be read or drawn; RGB frames are
 * drawn without that step. The last two tests render through drawAndRead and compare each pixel of
 * the result.
 */
#include <libglcanvas/managedtiledtexframe.h>

#include "expectthrown.h"
#include "glcontext.h"

#include <libbasics/baseexception.h>

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace {

using qv::ManagedTiledTexFrame;
using qv::OpenGLCapabilities;
using qv::test::expectThrown;

TEST(OpenGLCapabilities, TexturingFromExtensions)
{
    // The non-power-of-two extension wins when both are listed. A string with neither extension,
    // or a null one, falls back to power-of-two areas.
    EXPECT_EQ(OpenGLCapabilities::texturingFor("GL_ARB_texture_rectangle GL_ARB_texture_non_power_of_two"),
              OpenGLCapabilities::NonPowerOfTwoTexturing);
    EXPECT_EQ(OpenGLCapabilities::texturingFor("GL_ARB_texture_rectangle"), OpenGLCapabilities::RectangleTexturing);
    EXPECT_EQ(OpenGLCapabilities::texturingFor("GL_EXT_other"), OpenGLCapabilities::PowerOfTwoTexturing);
    EXPECT_EQ(OpenGLCapabilities::texturingFor(nullptr), OpenGLCapabilities::PowerOfTwoTexturing);
}

TEST(OpenGLCapabilities, MaxTextureSizeLimit)
{
    // The cap of 4096 depends on the vendor string: 8192 is lowered for the first two vendors and
    // kept for the third. A limit already at 4096 stays as it is, and a null vendor means no cap.
    EXPECT_EQ(OpenGLCapabilities::limitMaxTextureSize(8192, "ATI Technologies Inc."), 4096);
    EXPECT_EQ(OpenGLCapabilities::limitMaxTextureSize(8192, "Intel"), 4096);
    EXPECT_EQ(OpenGLCapabilities::limitMaxTextureSize(8192, "Mesa"), 8192);
    EXPECT_EQ(OpenGLCapabilities::limitMaxTextureSize(4096, "ATI"), 4096);
    EXPECT_EQ(OpenGLCapabilities::limitMaxTextureSize(8192, nullptr), 8192);
}

class TiledFrame : public qv::test::GLContextTest
{};

TEST_F(TiledFrame, CheckErrorThrowsPendingErrors)
{
    // Shows that no earlier error is pending, so the exception below can only come from the
    // glEnable call.
    EXPECT_EQ(OpenGLCapabilities::checkError(), 0);
    glEnable(0xFFFF); // invalid enumerant
    expectThrown([] { OpenGLCapabilities::checkError(); },
                 {QStringLiteral("OPENGL"), qv::test::startsWith("Opengl operation failed: "), std::nullopt,
                  qv::test::kNotLogged});
    // The throwing call has consumed the error flag, so the next check finds nothing.
    EXPECT_EQ(OpenGLCapabilities::checkError(), 0);
    int driver = 0;
    // The driver's own limit comes back through the pointer, while the returned value may be lower
    // because of the vendor cap.
    const int limited = OpenGLCapabilities::maxTextureSize(&driver);
    EXPECT_GT(driver, 0);
    EXPECT_LE(limited, driver);
}

struct TileRow
{
    // The drawn part of a tile starts at texel texX0 and at frame column tileX, while its texels
    // start at frame column tileX2, so tileX = tileX2 + texX0. For the second tile that is 1022 +
    // 1 = 1023.
    unsigned texX0, tileX, texWidth, texWidth2, tileX2;
};

TEST_F(TiledFrame, TileColumnsOf1500WideFrame)
{
    ManagedTiledTexFrame f(OpenGLCapabilities::NonPowerOfTwoTexturing, 1024);
    std::vector<unsigned char> pixels(1500 * 2, 7);
    f.initDataFrom(pixels.data(), qv::GLIV_2D_PAL8, 1500, 2, 1500, 1);
    ASSERT_EQ(f.tiles().size(), 2u);
    // Neighbours share two columns, so the second tile starts at 1024 - 2 = 1022 and holds 1500 -
    // 1022 = 478 texels. Each tile leaves its outer shared column undrawn: the first draws columns
    // 0 to 1022, the second 1023 to 1499, and 1023 + 477 = 1500.
    const TileRow expected[] = {{0, 0, 1023, 1024, 0}, {1, 1023, 477, 478, 1022}};
    for (int j = 0; j < 2; ++j) {
        SCOPED_TRACE(j);
        const qv::SubTexFrame& t = *f.tiles()[j];
        EXPECT_EQ(t._texX0, expected[j].texX0);
        EXPECT_EQ(t._tileX, expected[j].tileX);
        EXPECT_EQ(t._texWidth, expected[j].texWidth);
        EXPECT_EQ(t._texWidth2, expected[j].texWidth2);
        EXPECT_EQ(t._tileX2, expected[j].tileX2);
        EXPECT_NE(t._texHandler, 0u);
    }
}

TEST_F(TiledFrame, TileColumnCounts)
{
    // Pairs of frame width and expected tile count. Widths 1 to 3 guard the sizes close to the
    // two-column overlap; 1024 still fits one tile and 1025 is the first to need a second.
    const std::pair<int, size_t> cases[] = {{1, 1}, {2, 1}, {3, 1}, {1024, 1}, {1025, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ManagedTiledTexFrame f(OpenGLCapabilities::NonPowerOfTwoTexturing, 1024);
        std::vector<unsigned char> pixels(c.first, 1);
        f.initDataFrom(pixels.data(), qv::GLIV_2D_PAL8, c.first, 1, c.first, 1);
        EXPECT_EQ(f.tiles().size(), c.second);
    }
}

TEST_F(TiledFrame, PowerOfTwoAreaWithReplicatedBorders)
{
    ManagedTiledTexFrame f(OpenGLCapabilities::PowerOfTwoTexturing, 1024);
    std::vector<unsigned char> pixels(600 * 400);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7 + i / 600);
    f.initDataFrom(pixels.data(), qv::GLIV_2D_PAL8, 600, 400, 600, 1);
    EXPECT_EQ(f.texWidth(), 1024u);
    EXPECT_EQ(f.texHeight(), 512u);
    std::vector<unsigned> lut(256);
    // Palette values start at 1000, so a texel that is still 0 was never written from the palette.
    std::iota(lut.begin(), lut.end(), 1000u);
    f.updatePal8(lut.data());
    const auto& tex = f.frameTex();
    // Column 600 is the first one past the image and must repeat column 599, so that filtering at
    // the edge finds the image's own colour there.
    for (unsigned r = 0; r < 400; ++r)
        ASSERT_EQ(tex[r * 1024 + 600], tex[r * 1024 + 599]) << r;
    // Rows are replicated before columns: the corner takes what was beside row 399 then.
    for (unsigned c = 0; c < 600; ++c)
        ASSERT_EQ(tex[400 * 1024 + c], tex[399 * 1024 + c]) << c;
    // Only one column is replicated, so column 601 keeps its initial 0.
    EXPECT_EQ(tex[400 * 1024 + 601], 0u);
    EXPECT_EQ(tex[5 * 1024 + 3], lut[pixels[5 * 600 + 3]]);
}

TEST_F(TiledFrame, TileOutsideTheUsedWidthDrawsNothing)
{
    ManagedTiledTexFrame f(OpenGLCapabilities::PowerOfTwoTexturing, 2048);
    std::vector<unsigned char> pixels(2050, 3);
    f.initDataFrom(pixels.data(), qv::GLIV_2D_PAL8, 2050, 1, 2050, 1);
    EXPECT_EQ(f.texWidth(), 4096u);
    // Tiles start 2048 - 2 = 2046 columns apart, at 0, 2046 and 4092. The third holds the last 4
    // texels of the 4096 wide area, all beyond image column 2049, so its drawn width must be 0 and
    // not wrap below zero as an unsigned value.
    ASSERT_EQ(f.tiles().size(), 3u);
    EXPECT_EQ(f.tiles()[2]->_texWidth2, 4u);
    EXPECT_EQ(f.tiles()[2]->_texWidth, 0u);
}

TEST_F(TiledFrame, DecimationKeepsEveryNthPixel)
{
    ManagedTiledTexFrame f(OpenGLCapabilities::NonPowerOfTwoTexturing, 64);
    std::vector<std::int16_t> pixels(10 * 7);
    std::iota(pixels.begin(), pixels.end(), std::int16_t(0));
    f.initDataFrom(pixels.data(), qv::GLIV_2D_PAL16, 10, 7, 10, 3);
    // Sizes round up: 10 / 3 gives columns 0, 3, 6 and 9, and 7 / 3 gives rows 0, 3 and 6.
    EXPECT_EQ(f.usedTexWidth(), 4u);
    EXPECT_EQ(f.usedTexHeight(), 3u);
    std::vector<unsigned> lut(65536);
    // The palette maps each index to itself, so a texel shows which source pixel it came from: 3 *
    // 10 + 6 = 36.
    std::iota(lut.begin(), lut.end(), 0u);
    f.updatePal16(lut.data(), nullptr);
    EXPECT_EQ(f.frameTex()[1 * 4 + 2], 36u); // row 3, column 6
}

TEST_F(TiledFrame, MaskClearsAlphaOnly)
{
    ManagedTiledTexFrame f(OpenGLCapabilities::NonPowerOfTwoTexturing, 1024);
    const std::int16_t pixels[4] = {0, 1, 2, -1};
    const short mask[4] = {1, 0, 1, 0};
    f.initDataFrom(pixels, qv::GLIV_2D_PAL16, 2, 2, 2, 1);
    // All entries are the same opaque colour, so any difference between texels comes from the
    // mask. A mask value of 0 clears the top byte and leaves the other three.
    std::vector<unsigned> lut(65536, 0xFF102030u);
    f.updatePal16(lut.data(), mask);
    EXPECT_TRUE(f.useMasking());
    EXPECT_EQ(f.frameTex()[0], 0xFF102030u);
    EXPECT_EQ(f.frameTex()[1], 0x00102030u);
    EXPECT_EQ(f.frameTex()[3], 0x00102030u);
    // A null mask turns masking off again, and the alpha cleared by the previous call must come
    // back.
    f.updatePal16(lut.data(), nullptr);
    EXPECT_FALSE(f.useMasking());
    EXPECT_EQ(f.frameTex()[1], 0xFF102030u);
}

TEST_F(TiledFrame, WrongTypesFailTheAssertion)
{
    ManagedTiledTexFrame f(OpenGLCapabilities::NonPowerOfTwoTexturing, 1024);
    const std::uint16_t line[3] = {1, 2, 3};
    EXPECT_THROW(f.initDataFrom(line, qv::GLIV_1D_USHORT, 3, 1, 3, 1), qv::CriticalException);
    // The same object accepts a valid type after the refused one. It now holds 16-bit indices,
    // which is why the 8-bit palette update must throw.
    f.initDataFrom(line, qv::GLIV_2D_PAL16, 3, 1, 3, 1);
    std::vector<unsigned> lut(256);
    EXPECT_THROW(f.updatePal8(lut.data()), qv::CriticalException);
}

// Draws the frame over the whole viewport and reads it back.
QImage drawAndRead(const ManagedTiledTexFrame& f, int w, int h)
{
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit equals one pixel, with y growing upwards. Together with GL_NEAREST this gives exact
    // colours to compare. The caller needs a current context.
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    f.uploadTexture(GL_NEAREST);
    f.drawTextureQuad(0, 0, static_cast<float>(w), static_cast<float>(h), 1.0f);
    glFinish();
    QImage image(w, h, QImage::Format_RGB888);
    // Without this, rows are padded to 4 bytes: a 75 pixel row of 225 bytes would take 228 and
    // overrun the tightly sized buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<unsigned char> buffer(static_cast<size_t>(w) * h * 3);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, buffer.data());
    // glReadPixels delivers the bottom row first and QImage starts at the top, so rows are
    // flipped. They are copied one by one because QImage pads its scan lines.
    for (int r = 0; r < h; ++r)
        std::memcpy(image.scanLine(h - 1 - r), buffer.data() + static_cast<size_t>(r) * w * 3,
                    static_cast<size_t>(w) * 3);
    return image;
}

// A colour per pixel that tells its position.
unsigned colourOf(int c, int r) { return 0xFF000000u | (static_cast<unsigned>(r) << 8) | static_cast<unsigned>(c); }

TEST_F(TiledFrame, SmallTilesDrawWithoutSeams)
{
    for (auto texturing : {OpenGLCapabilities::NonPowerOfTwoTexturing, OpenGLCapabilities::PowerOfTwoTexturing}) {
        SCOPED_TRACE(texturing);
        const int w = 150, h = 100;
        std::vector<std::uint16_t> pixels(w * h);
        // Unused indices show as red 255, which no pixel position yields, since columns end at
        // 149.
        std::vector<unsigned> lut(65536, 0xFF0000FFu);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                pixels[r * w + c] = static_cast<std::uint16_t>(r * w + c);
                // Each pixel has its own index, up to 14999, and so its own colour. The low byte
                // is read back as red: column 149, row 99 becomes qRgb(149, 99, 0).
                lut[r * w + c] = colourOf(c, r);
            }
        ManagedTiledTexFrame f(texturing, 64);
        f.initDataFrom(pixels.data(), qv::GLIV_2D_PAL16, w, h, w, 1);
        if (texturing == OpenGLCapabilities::NonPowerOfTwoTexturing) {
            // Tiles start 62 pixels apart: columns at 0, 62 and 124, rows at 0 and 62.
            EXPECT_EQ(f.tiles().size(), 3u * 2u);
        }
        f.updatePal16(lut.data(), nullptr);
        const QImage image = drawAndRead(f, w, h);
        int wrong = 0;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                if (image.pixel(c, r) != qRgb(c, r, 0))
                    ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(TiledFrame, RgbFramesMatchTheTextureArea)
{
    // Odd width, power-of-two area and decimation: the RGB bytes are padded to the area.
    const int w = 75, h = 50;
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            unsigned char* p = &rgb[(static_cast<size_t>(r) * w + c) * 3];
            p[0] = static_cast<unsigned char>(c);
            p[1] = static_cast<unsigned char>(r);
            p[2] = 9;
        }
    for (int decimation : {1, 2}) {
        SCOPED_TRACE(decimation);
        ManagedTiledTexFrame f(OpenGLCapabilities::PowerOfTwoTexturing, 64);
        f.initDataFrom(rgb.data(), qv::GLIV_2D_RGB, w, h, w, decimation);
        // Decimation 2 leaves 38 x 25 pixels of the 75 x 50 frame. Drawing at the used size keeps
        // one texel per screen pixel.
        const int uw = static_cast<int>(f.usedTexWidth()), uh = static_cast<int>(f.usedTexHeight());
        const QImage image = drawAndRead(f, uw, uh);
        int wrong = 0;
        for (int r = 0; r < uh; ++r)
            for (int c = 0; c < uw; ++c)
                if (image.pixel(c, r) != qRgb(c * decimation, r * decimation, 9))
                    ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace

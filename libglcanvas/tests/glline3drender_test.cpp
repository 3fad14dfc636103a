/*
 * Checks GLLine3DRender by the lines it buffers, the vertex array it builds and the colours it
 * paints. Frames go in through viewImage(); frames() and lineGeometry() then show what was kept,
 * and a grab makes the render paint it. Menu choices and the projection are checked against the
 * plug-in storage.
 */
#include <libglcanvas/glline3drender.h>

#include "popupwatcher.h"
#include "testpalette.h"

#include <libaddonapi/plugdatastorage.h>

#include <gltest.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <memory>

namespace line3d_test {

using qv::GLLine3DRender;

class Line3D : public qv::test::GLTest
{
protected:
    std::unique_ptr<GLLine3DRender> makeRender()
    {
        auto r = std::make_unique<GLLine3DRender>(RenderEngineDescriptor {RE_3D_LINE, QStringLiteral("l")}, true);
        r->resize(120, 120);
        showExposed(r.get());
        r->imageType(qv::GLIV_1D_USHORT);
        r->palette(qv::test::threeColours());
        return r;
    }

    // Reads the position along the line of the first n samples. The geometry has 6 floats for each
    // sample; the position is at index 1 and the height at index 2. The geometry must already hold
    // n samples, as the index is not checked here.
    static std::vector<float> ys(const GLLine3DRender& r, size_t n)
    {
        std::vector<float> out;
        for (size_t i = 0; i < n; ++i)
            out.push_back(r.lineGeometry()[6 * i + 1]);
        return out;
    }

    qv::test::WritableFolders _folders;
};

TEST_F(Line3D, KeepsTheHundredNewestFirstLines)
{
    auto r = makeRender();
    std::vector<std::uint16_t> data(30);
    for (int f = 0; f < 150; ++f) {
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint16_t>(f * 10 + static_cast<int>(i));
        // Three lines of 10 samples: only the first line is kept.
        r->viewImage(10, 3, data.data());
    }
    // Of frames 0 to 149 the last 100 remain. The newest ends with 149 * 10 + 9 = 1499, the
    // oldest, frame 50, starts with 500.
    ASSERT_EQ(r->frames().size(), 100u);
    EXPECT_EQ(r->frames().front().size(), 10u);
    EXPECT_FLOAT_EQ(r->frames().front()[9], 1499.0f);
    EXPECT_FLOAT_EQ(r->frames().back()[0], 500.0f);
    // Paints the full buffer once; the picture itself is not compared.
    r->grabFrameBuffer(qv::GRAB_ROOT);
}

TEST_F(Line3D, GeometryOnlyGrows)
{
    auto r = makeRender();
    const std::vector<std::uint16_t> data(8, 100);
    r->viewImage(4, 1, data.data());
    EXPECT_EQ(ys(*r, 4), (std::vector<float> {0.0f, 0.25f, 0.5f, 0.75f}));
    r->viewImage(8, 1, data.data());
    r->viewImage(4, 1, data.data());
    // The array keeps the 8 samples of the longest line, 8 * 6 = 48 floats. The positions stay at
    // i / 8 even though the last line has 4 samples.
    EXPECT_EQ(r->lineGeometry().size(), 48u);
    EXPECT_EQ(ys(*r, 4), (std::vector<float> {0.0f, 0.125f, 0.25f, 0.375f}));
}

TEST_F(Line3D, RibbonsAreDrawnInTheChosenColouring)
{
    auto r = makeRender();
    const std::vector<std::uint16_t> data(16, 500);
    r->viewImage(16, 1, data.data());
    auto colouredPixels = [&] {
        const QImage grab = r->grabFrameBuffer(qv::GRAB_ROOT);
        int n = 0;
        for (int y = 0; y < grab.height(); ++y)
            for (int x = 0; x < grab.width(); ++x) {
                const QRgb p = grab.pixel(x, y);
                n += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 100; // the yellow outline
            }
        return n;
    };
    EXPECT_FALSE(r->usePal());
    const int outline = colouredPixels();
    // The count must be well above 0 here, or the 0 expected after the switch would prove nothing.
    EXPECT_GT(outline, 10);
    qv::test::PopupWatcher watcher(
        [](QMenu* m) { qv::test::PopupWatcher::choose(m, QStringLiteral("Line rendering")); });
    r->displayConfig(5, 5);
    EXPECT_TRUE(r->usePal());
    EXPECT_EQ(colouredPixels(), 0);

    qv::PlugDataStorage stored {std::string("glline3drender")};
    int usePal = -1;
    EXPECT_TRUE(stored.get(QStringLiteral("usepal"), usePal));
    EXPECT_EQ(usePal, 1);
}

TEST_F(Line3D, StoredProjectionIsApplied)
{
    {
        // The inner block closes this storage before the render reads the same one. Clearing it
        // also removes usepal, so its default is seen below.
        qv::PlugDataStorage storage {std::string("glline3drender")};
        storage.clear();
        storage.set(QStringLiteral("projmode"), 1);
        ASSERT_TRUE(storage.save());
    }
    auto r = makeRender();
    EXPECT_EQ(r->projMode(), qv::PROJ_PERSPECTIVE);
    EXPECT_FALSE(r->usePal());
}

} // namespace line3d_test

namespace line3d_test {

TEST_F(Line3D, EndNodesOnOneLevelGiveFlatRibbons)
{
    auto r = makeRender();
    qv::QvPalette p = qv::test::threeColours();
    // All nodes on one level leave a span of 0, and a height divided by it would be infinite or
    // not a number. The height must be exactly 0 instead, for level 30000 as well.
    p._nodes.front()._val = p._nodes.back()._val = 0.5f;
    p._nodes[1]._val = 0.5f;
    r->palette(p);
    const std::vector<std::uint16_t> data {0, 500, 1000, 30000};
    r->viewImage(4, 1, data.data());
    r->grabFrameBuffer(qv::GRAB_ROOT);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(r->lineGeometry()[6 * i + 2], 0.0f) << i;
}

} // namespace line3d_test

/*
 * Drives GLLine2DRender in an exposed window and checks the pixels it draws as well as the
 * settings it loads and saves. A test first fills the plug-in storage with store(), because
 * makeRender() has to find the settings there. Lines then go in through viewImage(), and at()
 * turns world positions into pixels of the grab, so that expectations can be given in world units.
 */
#include <libglcanvas/glline2drender.h>

#include "popupwatcher.h"
#include "testpalette.h"

#include <libaddonapi/plugdatastorage.h>

#include <fakehost.h>
#include <gltest.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <memory>

namespace line2d_test {

using qv::GLLine2DRender;

const QRgb yellow = qRgb(255, 255, 51);

class Line2D : public qv::test::GLTest
{
protected:
    // 204 pixels show the box -0.01..1.01: world v is at pixel (v + 0.01) * 200.
    std::unique_ptr<GLLine2DRender> makeRender()
    {
        auto r = std::make_unique<GLLine2DRender>(RenderEngineDescriptor {RE_2D_LINE, QStringLiteral("l")}, true);
        r->resize(204, 204);
        showExposed(r.get());
        r->imageType(qv::GLIV_1D_USHORT);
        return r;
    }

    // Crop 0..1000 with the end nodes at 0.2 and 0.7: level 200 on the axis, 700 at 1.
    static qv::QvPalette nodes20to70()
    {
        // The middle node lies halfway between the end nodes: (0.45 - 0.2) / (0.7 - 0.2) = 0.5.
        qv::QvPalette p = qv::test::threeColours();
        p._nodes.front()._val = 0.2f;
        p._nodes[1]._val = 0.45f;
        p._nodes.back()._val = 0.7f;
        return p;
    }

    static QRgb at(const QImage& grab, float wx, float wy)
    {
        // Row 0 is the top of the grab, so the height is counted back from row 203: wy = 1.009
        // gives 203.8, cut to 203, hence row 0. The mask drops alpha, which is why callers mask
        // yellow too.
        return grab.pixel(static_cast<int>((wx + 0.01f) * 200), 203 - static_cast<int>((wy + 0.01f) * 200)) & 0xffffff;
    }

    // A std::nullopt leaves its key out of the cleared storage, so that the render's default for
    // it is tested. The return type has to be void because ASSERT_TRUE returns from the function.
    static void store(std::optional<int> fill, std::optional<int> colType)
    {
        qv::PlugDataStorage storage {std::string("glline2drender")};
        storage.clear();
        if (fill)
            storage.set(QStringLiteral("fill"), *fill);
        if (colType)
            storage.set(QStringLiteral("coltype"), *colType);
        ASSERT_TRUE(storage.save());
    }

    qv::test::WritableFolders _folders;
};

TEST_F(Line2D, FilledAreaFollowsSamplesAndLevels)
{
    store(1, 1);
    auto r = makeRender();
    EXPECT_TRUE(r->fill());
    EXPECT_EQ(r->colType(), qv::RC_PLAIN);
    r->palette(nodes20to70());
    struct Case
    {
        int level;
        // A negative height leaves out that check.
        float below, above; // heights expected filled and empty at x = 0.4
    };
    // Level 450 fills to (450 - 200) / 500 = 0.5, so 0.45 is yellow and 0.55 is empty. Level 700
    // reaches 1 exactly. Level 950 would reach 1.5, above the visible box, so there is no empty
    // height to test; level 200 lies on the axis and fills nothing.
    const Case cases[] = {{450, 0.45f, 0.55f}, {700, 0.95f, 1.009f}, {950, 1.005f, -1.0f}, {200, -1.0f, 0.05f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // Equal samples make the top of the area flat, so one height holds along the line. Sample
        // i is at x = i / 4.
        const std::vector<std::uint16_t> line(4, static_cast<std::uint16_t>(c.level));
        r->viewImage(4, 1, line.data());
        const QImage grab = r->grabFrameBuffer(qv::GRAB_ROOT);
        if (c.below >= 0) {
            EXPECT_EQ(at(grab, 0.4f, c.below), yellow & 0xffffff);
        }
        if (c.above >= 0) {
            EXPECT_EQ(at(grab, 0.4f, c.above), 0u);
        }
        // Four samples reach x = 0.75 only.
        if (c.below >= 0) {
            EXPECT_EQ(at(grab, 0.7f, c.below), yellow & 0xffffff);
            EXPECT_EQ(at(grab, 0.8f, c.below), 0u);
        }
    }
    // An empty frame leaves only the axes.
    r->viewImage(0, 0, nullptr);
    const QImage grab = r->grabFrameBuffer(qv::GRAB_ROOT);
    EXPECT_EQ(at(grab, 0.4f, 0.3f), 0u);
    EXPECT_NE(at(grab, 0.0f, 0.5f), 0u);
}

TEST_F(Line2D, PaletteColouringTakesTheHostsPalette)
{
    store(1, 0);
    // Declared before the render, so that it is destroyed after it.
    qv::test::FakeHost host;
    host.palette = qv::test::threeColours();
    auto r = makeRender();
    r->setPluginInterface(&host);
    EXPECT_EQ(r->colType(), qv::RC_PALETTE);
    const std::vector<std::uint16_t> line(8, 1000);
    r->viewImage(8, 1, line.data());
    const QImage grab = r->grabFrameBuffer(qv::GRAB_ROOT);
    // Filled to 1; the area's colour comes from the 1-D texture, neither black nor yellow.
    const QRgb inside = at(grab, 0.5f, 0.9f);
    EXPECT_NE(inside, 0u);
    EXPECT_NE(inside, yellow & 0xffffff);
}

TEST_F(Line2D, MenuTogglesAreStored)
{
    // With neither key stored, the defaults show: no fill and plain colour.
    store(std::nullopt, std::nullopt);
    auto r = makeRender();
    EXPECT_FALSE(r->fill());
    EXPECT_EQ(r->colType(), qv::RC_PLAIN);
    auto choose = [&](const char* item) {
        // The watcher must exist before displayConfig() opens the menu it acts on.
        qv::test::PopupWatcher watcher([&](QMenu* m) { qv::test::PopupWatcher::choose(m, QString::fromLatin1(item)); });
        r->displayConfig(5, 5);
        EXPECT_TRUE(watcher.opened()) << item;
    };
    struct Step
    {
        const char* item;
        bool fill;
        qv::RenderColType col;
    };
    // The steps build on each other, so their order counts. Choosing "Plain color" while it is on
    // switches to the palette, and "Use Palette" toggles likewise; the last step leaves fill 1 and
    // coltype 0, which the storage is checked for below.
    const Step steps[] = {{"Plain color", false, qv::RC_PALETTE},
                          {"Use Palette", false, qv::RC_PLAIN},
                          {"Use Palette", false, qv::RC_PALETTE},
                          {"Fill surface", true, qv::RC_PALETTE}};
    for (const Step& s : steps) {
        choose(s.item);
        EXPECT_EQ(r->fill(), s.fill) << s.item;
        EXPECT_EQ(r->colType(), s.col) << s.item;
    }
    // Read while the render still exists: the choices must be saved when made, not on destruction.
    qv::PlugDataStorage stored {std::string("glline2drender")};
    int fill = -1, col = -1;
    EXPECT_TRUE(stored.get(QStringLiteral("fill"), fill));
    EXPECT_TRUE(stored.get(QStringLiteral("coltype"), col));
    EXPECT_EQ(fill, 1);
    EXPECT_EQ(col, 0);
    float wx = -1, wy = -1;
    // The bottom left corner lies at world -0.01, outside the axes, yet is reported as 0.
    r->coordWidgetToWorld(0, r->height(), wx, wy);
    EXPECT_FLOAT_EQ(wx, 0.0f);
    EXPECT_FLOAT_EQ(wy, 0.0f);
}

} // namespace line2d_test

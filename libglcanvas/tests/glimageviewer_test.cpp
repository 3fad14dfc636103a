/*
 * Checks GLImageViewer as the owner of exchangeable renders: which render it shows for an image
 * type, what a render keeps or takes over on a switch, and which callbacks the host receives. The
 * fixture sets up writable folders and a viewer configuration before a test builds its viewer.
 * Frames go in through viewImage, and results come back as snapshots, palette nodes, log entries
 * or the callback list of a FakeHost. A newly shown render has to be exposed before its pixels are
 * grabbed, so the tests call waitExposed after switching.
 */
#include <libglcanvas/dualrendertmpl.h>
#include <libglcanvas/glimageviewer.h>
#include <libglcanvas/gltexturerender.h>
#include <libglcanvas/glthumbnailrender.h>

#include "testpalette.h"
#include "viewerconfig.h"

#include <libbasics/paldatagenerator.h>
#include <libjournal/logcapture.h>

#include <fakehost.h>
#include <gltest.h>
#include <testenv.h>

#include <QApplication>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {
// Own names: the test program compiles its files as one unit.
namespace glimageviewer {

using qv::GLImageViewer;
using qv::test::channelDistance;
using qv::test::expectedColour;
using qv::test::threeColours;
// Compared as a whole, so order and number of the callbacks count as well as their kind.
typedef std::vector<qv::PlugCallbackType> Callbacks;

class ImageViewer : public qv::test::GLTest
{
protected:
    // A shown viewer of w x h pixels for 16-bit frames, nearest filtering, zoom 1.
    std::unique_ptr<GLImageViewer> makeViewer(int w, int h, qv::GlivImageType type = qv::GLIV_2D_PAL16)
    {
        auto v = std::make_unique<GLImageViewer>(nullptr, qv::IV_PLAYER, type);
        v->resize(w, h);
        showExposed(v.get());
        v->setImageSmooth(false);
        return v;
    }

    // Members are built in this order and destroyed in reverse, so the folders exist for the whole
    // life of the configuration.
    qv::test::WritableFolders _folders;
    qv::test::ScopedViewerConfig _config {"scopedesk", false};
};

// The size is widened before the multiplication, so the product is not computed in int. The level
// must fit 16 signed bits.
std::vector<std::int16_t> uniform(int w, int h, int level)
{
    return std::vector<std::int16_t>(static_cast<size_t>(w) * h, static_cast<std::int16_t>(level));
}

TEST_F(ImageViewer, SixteenBitFrameGrabsExactlyAsThePaletteTable)
{
    for (bool withHost : {false, true}) {
        SCOPED_TRACE(withHost ? "host" : "no host");
        const int w = 64, h = 40;
        // Declared before the viewer, which holds a pointer to it, so the viewer is destroyed
        // first.
        qv::test::FakeHost host;
        host.maskLevel = 700;
        auto v = makeViewer(w, h);
        if (withHost)
            v->setPluginInterface(&host);
        v->palette(threeColours());
        // Every level from -200 to 1079 once, the masked level among them, and the lowest.
        std::vector<std::int16_t> levels(static_cast<size_t>(w) * h);
        // Two neighbouring pixels share a level, so level L starts at element 2 * (L + 200). The
        // 64 * 40 = 2560 pixels end at -200 + 2559 / 2 = 1079. The first pixel is then overwritten
        // with the lowest 16-bit value.
        for (size_t i = 0; i < levels.size(); ++i)
            levels[i] = static_cast<std::int16_t>(-200 + static_cast<int>(i) / 2);
        levels[0] = -32768;
        v->viewImage(w, h, levels.data());
        const QImage grab = v->takeSnapshot(qv::GRAB_ROOT, qv::GL_SNAPSHOT_METHOD_GRAB_FRAMEBUFFER);
        ASSERT_EQ(grab.size(), QSize(w, h));

        // The expected table depends on the host: with one, its mask level 700 becomes black;
        // without one, the minimum value does.
        std::vector<unsigned char> table;
        if (withHost)
            qv::PalDataGenerator<qv::LerpRGBA<qv::IdxSigned16>>()(threeColours(), table, qv::MakeSpecificValueBlack,
                                                                  700);
        else
            qv::PalDataGenerator<qv::LerpRGBA<qv::IdxSigned16>>()(threeColours(), table, qv::MakeMinValueBlack, 0);
        ASSERT_EQ(table.size(), 65536u * 4);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The cast maps signed levels to table rows by wrapping: 0 is row 0, -1 is row
                // 65535 and -32768 is row 32768. Each row has four bytes, of which the first three
                // are compared. The frame is as large as the viewer, so one frame pixel is one
                // grabbed pixel.
                const unsigned char* e =
                    &table[static_cast<std::uint16_t>(levels[static_cast<size_t>(y) * w + x]) * 4u];
                wrong += grab.pixel(x, y) != qRgb(e[0], e[1], e[2]);
            }
        EXPECT_EQ(wrong, 0);
        // The table is the palette's: spot checks against the palette rule.
        const int masked = withHost ? 2 * (700 + 200) : 0;
        // With a host, level 700 starts at element 2 * 900 = 1800, which is column 8 of row 28.
        // Without one, element 0 holds the lowest value. Level 250 below starts at element 900,
        // column 4 of row 14.
        EXPECT_EQ(grab.pixel(masked % w, masked / w), qRgb(0, 0, 0));
        EXPECT_LE(channelDistance(grab.pixel(2 * 450 % w, 2 * 450 / w), expectedColour(250)), 1);
    }
}

TEST_F(ImageViewer, CallbacksOfPaintsRenderChangesAndPalettes)
{
    qv::test::FakeHost host;
    auto v = makeViewer(200, 300);
    v->setPluginInterface(&host);
    // Attaching a host must not report anything by itself.
    EXPECT_TRUE(host.callbacks.empty());
    const auto frame = uniform(20, 10, 300);

    struct Step
    {
        const char* name;
        std::function<void()> action;
        Callbacks expected;
    };
    // The steps share one viewer and build on each other, so their order matters: the dual steps
    // need the thumbnail render chosen before them, and the last step detaches the host for good.
    const Step steps[] = {
        {"frame", [&] { v->viewImage(20, 10, frame.data()); }, {qv::PCB_FRAMECHANGED}},
        {"paint",
         [&] { v->takeSnapshot(qv::GRAB_ROOT, qv::GL_SNAPSHOT_METHOD_GRAB_FRAMEBUFFER); },
         {qv::PCB_BEFOREREDRAW, qv::PCB_REDRAW, qv::PCB_FINALIZEREDRAW}},
        {"same render", [&] { v->setRenderEngine(RE_2D_IMAGE); }, {}},
        {"render switch",
         [&] { v->setRenderEngine(RE_2D_THUMBNAIL); },
         {qv::PCB_BEFORERENDERCHANGE, qv::PCB_RENDERCHANGED}},
        // Both halves take the frame and paint; only the master tells the plug-ins.
        {"dual frame", [&] { v->viewImage(20, 10, frame.data()); }, {qv::PCB_FRAMECHANGED}},
        {"dual paint",
         [&] { v->takeSnapshot(qv::GRAB_ROOT, qv::GL_SNAPSHOT_METHOD_GRAB_FRAMEBUFFER); },
         {qv::PCB_BEFOREREDRAW, qv::PCB_REDRAW, qv::PCB_FINALIZEREDRAW}},
        {"palette", [&] { v->palette(threeColours()); }, {qv::PCB_PALMODIFIED}},
        {"crop", [&] { v->cropPal16(-5, 900); }, {qv::PCB_PALMODIFIED}},
        {"image type", [&] { v->imageType(qv::GLIV_2D_PAL8); }, {qv::PCB_RENDERINITIALIZED, qv::PCB_RENDERCHANGED}},
        {"no host",
         [&] {
             v->setPluginInterface(nullptr);
             v->imageType(qv::GLIV_2D_PAL16);
             v->setRenderEngine(RE_2D_THUMBNAIL);
             waitExposed(v.get());
             v->viewImage(20, 10, frame.data());
             v->takeSnapshot(qv::GRAB_ROOT, qv::GL_SNAPSHOT_METHOD_GRAB_FRAMEBUFFER);
             v->palette(threeColours());
         },
         {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Drops what was reported while waiting for exposure after the previous step, so that only
        // this action counts.
        host.clearRecords();
        s.action();
        EXPECT_EQ(host.callbacks, s.expected);
        // A render shown by the step is mapped before the next one grabs it.
        waitExposed(v.get());
    }
}

TEST_F(ImageViewer, NewRendersTakeTheViewersPaletteAndKeptRendersTheirZoom)
{
    qv::test::FakeHost host;
    auto v = makeViewer(200, 300);
    v->setPluginInterface(&host);
    v->palette(threeColours());
    // Kept to prove later that switching back returns this very render and not a new one.
    qv::GLRenderEngineBase* image = v->currentRender();
    // The temporary frame lives only until the end of this statement, so its data pointer is valid
    // just for the call.
    v->viewImage(20, 10, uniform(20, 10, 100).data());
    v->setZoomFactor(3.0f, 50, 60);

    v->setRenderEngine(RE_2D_THUMBNAIL);
    waitExposed(v.get());
    EXPECT_EQ(v->getCurrentRenderType().type, RE_2D_THUMBNAIL);
    // Two renders have been used by now, yet the viewer holds only the widget of the current one.
    EXPECT_EQ(v->count(), 1);
    EXPECT_EQ(v->currentWidget(), v->currentRender()->getRenderWidget());
    v->viewImage(20, 10, uniform(20, 10, 300).data());
    QApplication::processEvents();
    const QImage master = v->takeSnapshot(qv::GRAB_MASTER, qv::GL_SNAPSHOT_METHOD_GRAB_FRAMEBUFFER);
    // The palette was set before this render was chosen, so the right colour for 300 shows that
    // the viewer passed it on.
    EXPECT_LE(channelDistance(master.pixel(master.width() / 2, master.height() / 2), expectedColour(300)), 1);

    v->setRenderEngine(RE_2D_IMAGE);
    EXPECT_EQ(v->currentRender(), image);
    float zoom = 0;
    int x = 0, y = 0;
    // Zoom 3 at (50, 60) was set before the switch to the thumbnail and has to be unchanged after
    // it.
    v->getZoomFactor(zoom, x, y);
    EXPECT_FLOAT_EQ(zoom, 3.0f);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
    EXPECT_EQ(v->imagePixWidth(), 20);
}

TEST_F(ImageViewer, PaletteEndsAndCrop)
{
    struct Case
    {
        const char* name;
        std::function<void(GLImageViewer&)> change;
        std::vector<float> nodes;
    };
    // The default palette has nodes at 0 and 1. An end moved within that range changes its own
    // node only; one moved past the other end takes that node along, so a maximum of -1 puts both
    // at -1 and the nodes stay in ascending order.
    const Case cases[] = {
        {"max inside", [](GLImageViewer& v) { v.palMax(0.5f); }, {0.0f, 0.5f}},
        {"max below all", [](GLImageViewer& v) { v.palMax(-1.0f); }, {-1.0f, -1.0f}},
        {"min above all", [](GLImageViewer& v) { v.palMin(2.0f); }, {2.0f, 2.0f}},
        {"min inside", [](GLImageViewer& v) { v.palMin(0.25f); }, {0.25f, 1.0f}},
    };
    qv::test::FakeHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh viewer for each case, so that it starts from the default nodes. It is never
        // shown, as palette changes need no painting.
        GLImageViewer v(nullptr, qv::IV_PLAYER, qv::GLIV_2D_PAL16);
        v.setPluginInterface(&host);
        host.clearRecords();
        c.change(v);
        std::vector<float> nodes;
        for (const qv::PalNode& n : v.palette()->_nodes)
            nodes.push_back(n._val);
        EXPECT_EQ(nodes, c.nodes);
        EXPECT_EQ(host.callbacks, Callbacks {qv::PCB_PALMODIFIED});
    }

    GLImageViewer v(nullptr, qv::IV_PLAYER, qv::GLIV_2D_PAL16);
    v.setPluginInterface(&host);
    v.cropPal16(-5, 900);
    EXPECT_EQ(v.palette()->_cropMinInt, -5);
    EXPECT_EQ(v.palette()->_cropMaxInt, 900);
    // Cropping sets the integer range and leaves the number of nodes as it was.
    EXPECT_EQ(v.palette()->_nodes.size(), 2u);

    qv::QvPalette empty;
    v.palette(empty);
    // Cleared after the empty palette is set, because setting a palette is reported too. With no
    // node to move, the two calls below must neither report a change nor add nodes.
    host.clearRecords();
    v.palMax(0.5f);
    v.palMin(0.5f);
    EXPECT_TRUE(host.callbacks.empty());
    EXPECT_TRUE(v.palette()->_nodes.empty());
}

TEST_F(ImageViewer, LineFramesGetTheLineGraph)
{
    qv::test::FakeHost host;
    auto v = makeViewer(100, 100);
    v->setPluginInterface(&host);
    qv::GLRenderEngineBase* image = v->currentRender();
    host.clearRecords();
    qv::LogCapture capture;
    // Line frames cannot stay on the image render, so the type change has to bring its own switch,
    // without a render manager error in the log.
    v->imageType(qv::GLIV_1D_USHORT);
    EXPECT_FALSE(capture.contains(QStringLiteral("RENDERMGR_ERROR")));
    ASSERT_NE(v->currentRender(), nullptr);
    EXPECT_EQ(v->currentRender()->getRenderDescriptor().type, RE_2D_LINE);
    EXPECT_EQ(v->imageType(), qv::GLIV_1D_USHORT);
    EXPECT_EQ(v->getAllowedRenderTypes().size(), 3u);

    v->imageType(qv::GLIV_2D_PAL16);
    // Going back to 2D frames finds the earlier image render again.
    EXPECT_EQ(v->currentRender(), image);
}

TEST_F(ImageViewer, EveryOfferedRenderIsBuilt)
{
    struct Case
    {
        qv::ImageViewerContext context;
        const char* appType;
    };
    const Case cases[] = {
        {qv::IV_PLAYER, "scopedesk"}, {qv::IV_PLAYER, "other"}, {qv::IV_ACQ, "sovalum"}, {qv::IV_ACQ, "other"}};
    const qv::GlivImageType types[] = {qv::GLIV_2D_RGB, qv::GLIV_2D_PAL8, qv::GLIV_2D_PAL16, qv::GLIV_1D_USHORT};
    qv::test::FakeHost host;
    host.palette = threeColours();
    for (const Case& c : cases) {
        // Must come before the viewer, so that the viewer is built under this configuration. It is
        // also destroyed after the viewer, at the end of the round.
        qv::test::ScopedViewerConfig config(c.appType, true);
        GLImageViewer v(nullptr, c.context, qv::GLIV_2D_PAL16);
        v.resize(120, 90);
        showExposed(&v);
        v.setPluginInterface(&host);
        for (qv::GlivImageType type : types) {
            v.imageType(type);
            for (const RenderEngineDescriptor& d : v.getAllowedRenderTypes()) {
                SCOPED_TRACE(testing::Message() << c.appType << " " << c.context << " " << type << " " << d.type);
                // A new capture for each render ties an error to the combination named in the
                // trace.
                qv::LogCapture capture;
                v.setRenderEngine(d.type);
                waitExposed(&v);
                EXPECT_FALSE(capture.contains(QStringLiteral("RENDERMGR_ERROR")));
                // An assertion, because the next line dereferences the render.
                ASSERT_NE(v.currentRender(), nullptr);
                EXPECT_EQ(v.currentRender()->getRenderDescriptor().type, d.type);
            }
        }
    }
}

TEST_F(ImageViewer, SnapshotMethodsAndWarnings)
{
    auto v = makeViewer(64, 32);
    v->palette(threeColours());
    v->viewImage(64, 32, uniform(64, 32, 300).data());
    const QImage grab = v->takeSnapshot(qv::GRAB_ROOT, qv::GL_SNAPSHOT_METHOD_GRAB_FRAMEBUFFER);
    const QImage pixmap = v->takeSnapshot(qv::GRAB_ROOT, qv::GL_SNAPSHOT_METHOD_RENDER_PIXMAP);
    ASSERT_EQ(pixmap.size(), QSize(64, 32));
    // The two methods may differ by one colour step, so the match is not exact.
    EXPECT_LE(channelDistance(pixmap.pixel(32, 16), grab.pixel(32, 16)), 1);
    EXPECT_LE(channelDistance(grab.pixel(32, 16), expectedColour(300)), 1);

    // Starts after the snapshots, so only the character query on a 16-bit frame can supply the
    // expected entry.
    qv::LogCapture capture;
    v->worldPointCharValue(0.5f, 0.25f);
    EXPECT_TRUE(capture.contains(QStringLiteral("GLIMAGEVIEWER_ERROR")));
}

} // namespace glimageviewer
} // namespace

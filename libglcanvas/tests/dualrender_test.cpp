/*
 * Exercises the render manager and the two-part renders it builds, with real widgets and a fake
 * host. Tests make a manager under a scoped viewer configuration, obtain renders through it and
 * register them with keep, because the manager does not delete them. Results are checked through
 * the renders' state, the calls recorded by the host, and pixels of grabbed images. The DualRender
 * fixture adds a ready image-and-thumbnails render to the RenderManager one.
 */
#include <libglcanvas/dualrendertmpl.h>
#include <libglcanvas/glheightfieldrender.h>
#include <libglcanvas/glline2drender.h>
#include <libglcanvas/glline3drender.h>
#include <libglcanvas/gllinetexturerender.h>
#include <libglcanvas/gltexturemosaicrender.h>
#include <libglcanvas/gltexturerender.h>
#include <libglcanvas/glthumbnailrender.h>
#include <libglcanvas/rendermgr.h>

#include "popupwatcher.h"
#include "testpalette.h"
#include "viewerconfig.h"

#include <libaddonapi/plugdatastorage.h>
#include <libjournal/logcapture.h>
#include <libuseraccess/useraccess.h>

#include <fakehost.h>
#include <gltest.h>
#include <testenv.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {
// Own names: the test program compiles its files as one unit.
namespace dualrender {

using qv::RenderMgr;
using qv::test::channelDistance;
using qv::test::expectedColour;
using qv::test::ScopedViewerConfig;
using qv::test::threeColours;
// These must name the same template instances as the manager builds, since the tests cast the base
// pointers it returns to them.
typedef qv::DualRender<qv::GLTextureRender, qv::GLThumbnailRender> ImageAndThumbnails;
typedef qv::DualRender<qv::GLTextureRender, qv::GLTextureMosaicRender> ImageAndMosaic;

// The renders of a manager outside a viewer: their widgets are deleted with the fixture.
class RenderManager : public qv::test::GLTest
{
protected:
    void TearDown() override
    {
        // Runs after the test body, when the manager local to it is already gone.
        for (qv::GLRenderEngineBase* r : _made)
            delete r->getRenderWidget();
    }
    // Registers a render for deletion and passes it through, so a call to the manager can be
    // wrapped in place. Null is ignored, and a render returned a second time is not listed twice,
    // which would delete its widget twice.
    qv::GLRenderEngineBase* keep(qv::GLRenderEngineBase* r)
    {
        if (r && std::find(_made.begin(), _made.end(), r) == _made.end())
            _made.push_back(r);
        return r;
    }

    qv::test::WritableFolders _folders;
    std::vector<qv::GLRenderEngineBase*> _made;
};

std::vector<std::int16_t> uniform(int w, int h, int level)
{
    return std::vector<std::int16_t>(static_cast<size_t>(w) * h, static_cast<std::int16_t>(level));
}

// A palette cropped to levels 0 to 1000, the range greyOf assumes when it computes the expected
// colour.
qv::QvPalette grey()
{
    qv::QvPalette p;
    p.initDefault();
    p._cropMinInt = 0;
    p._cropMaxInt = 1000;
    return p;
}

QRgb greyOf(int level)
{
    // Level 800 gives 204; level 500 gives 127.5, which rounds up to 128.
    const int v = static_cast<int>(std::floor(level / 1000.0 * 255 + 0.5));
    return qRgb(v, v, v);
}

TEST_F(RenderManager, OneRenderObjectPerTypeSetUpOnce)
{
    ScopedViewerConfig config("scopedesk", false);
    qv::test::FakeHost host;
    RenderMgr mgr(qv::IV_PLAYER);
    qv::GLRenderEngineBase* image = keep(mgr.create(RE_2D_IMAGE, qv::GLIV_2D_PAL16, &host));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(mgr.currentRender(), image);
    EXPECT_EQ(image->getRenderDescriptor(), (RenderEngineDescriptor {RE_2D_IMAGE, QStringLiteral("Image only")}));
    // Building a render asks the host for its palette exactly once.
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "currentPalette"), 1);

    qv::GLRenderEngineBase* dual = keep(mgr.create(RE_2D_THUMBNAIL, qv::GLIV_2D_PAL16, &host));
    ASSERT_NE(dual, nullptr);
    EXPECT_NE(dual, image);
    EXPECT_EQ(dual->getRenderDescriptor().description, QStringLiteral("Image and thumbnails"));

    // With the records cleared, the empty call list below shows that fetching a kept render does
    // not touch the host, even when the image type changes.
    host.clearRecords();
    EXPECT_EQ(mgr.create(RE_2D_IMAGE, qv::GLIV_2D_PAL8, &host), image);
    EXPECT_EQ(mgr.currentRender(), image);
    EXPECT_EQ(image->imageType(), qv::GLIV_2D_PAL8);
    EXPECT_TRUE(host.calls.empty());

    // The host reaches every kept render, shown or not.
    qv::test::FakeHost other;
    mgr.setPluginInterface(&other);
    // The dual render is not the current one here, yet it must report to the new host. It also
    // reports once for the frame, not once per half.
    dual->viewImage(4, 4, uniform(4, 4, 1).data());
    EXPECT_EQ(other.callbacks, std::vector<qv::PlugCallbackType> {qv::PCB_FRAMECHANGED});
}

TEST_F(RenderManager, LiveMosaicIsTheMosaicLeftOfTheLiveImage)
{
    ScopedViewerConfig config("other", true);
    RenderMgr mgr(qv::IV_PLAYER);
    qv::LogCapture capture;
    auto* dual = dynamic_cast<ImageAndMosaic*>(keep(mgr.create(RE_2D_MOSAIC, qv::GLIV_2D_PAL16, nullptr)));
    ASSERT_NE(dual, nullptr);
    EXPECT_FALSE(capture.contains(QStringLiteral("RENDERMGR_ERROR")));
    EXPECT_EQ(mgr.currentRender(), dual);
    EXPECT_EQ(dual->getRenderDescriptor().description, QStringLiteral("Live mosaicing"));
    EXPECT_EQ(dual->orientation(), Qt::Horizontal);
    // In a horizontal splitter index 0 is the leftmost widget, so the slave, the mosaic, comes
    // first.
    EXPECT_EQ(dual->indexOf(dual->slaveRender()), 0);
    EXPECT_EQ(dual->indexOf(dual->masterRender()), 1);

    dual->resize(400, 200);
    showExposed(dual);
    // QImage equality requires equal formats, so the halves are converted before the comparison
    // with the root grab.
    const QImage mosaic = dual->grabFrameBuffer(qv::GRAB_SLAVE).convertToFormat(QImage::Format_RGB32);
    const QImage image = dual->grabFrameBuffer(qv::GRAB_MASTER).convertToFormat(QImage::Format_RGB32);
    const QImage root = dual->grabFrameBuffer(qv::GRAB_ROOT);
    // The two halves are separated by a strip of 5 pixels, the splitter handle.
    ASSERT_EQ(root.width(), mosaic.width() + image.width() + 5);
    EXPECT_EQ(root.copy(0, 0, mosaic.width(), mosaic.height()), mosaic);

    // Types outside the table still have no render.
    EXPECT_EQ(mgr.create(static_cast<RenderEngineType>(7), qv::GLIV_2D_PAL16, nullptr), nullptr);
    EXPECT_TRUE(capture.contains(QStringLiteral("RENDERMGR_ERROR")));
    // The failed request must leave the mosaic render current.
    EXPECT_EQ(mgr.currentRender(), dual);
}

TEST_F(RenderManager, FrozenLiveMosaicWaitsAndRestartsWhenTheFreezeEnds)
{
    ScopedViewerConfig config("other", true);
    qv::test::FakeHost host;
    host.imageWidth = 20;
    host.imageHeight = 10;
    RenderMgr mgr(qv::IV_PLAYER);
    auto* dual = static_cast<ImageAndMosaic*>(keep(mgr.create(RE_2D_MOSAIC, qv::GLIV_2D_PAL16, &host)));
    dual->resize(400, 200);
    showExposed(dual);
    qv::GLTextureMosaicRender* mosaic = dual->slaveRender();
    // Waits until the mosaic's correlation thread is ready, handling events meanwhile so that work
    // queued to this thread can run. After 20 seconds it gives up without failing; the checks that
    // follow then decide.
    auto settle = [mosaic] {
        QElapsedTimer timer;
        timer.start();
        while (!mosaic->corrThread()->ready() && timer.elapsed() < 20000) {
            QApplication::processEvents();
            QThread::msleep(1);
        }
    };
    std::vector<std::int16_t> frame = uniform(20, 10, 300);
    frame[3] = 900; // some contrast
    // The host's frame number is advanced before each frame, so the two frames count as different
    // ones although their pixels are equal.
    host.currentFrame = 1;
    dual->viewImage(20, 10, frame.data());
    settle();
    host.currentFrame = 2;
    dual->viewImage(20, 10, frame.data());
    settle();
    ASSERT_EQ(mosaic->bufferedFrames(), 2u);
    // Frozen: the live image goes on, the mosaic gets nothing.
    host.currentFrame = 3;
    // Only the live half takes this frame: its pixel value becomes 500 while the mosaic's count
    // stays at 2.
    dual->freeze(20, 10, uniform(20, 10, 500).data());
    settle();
    EXPECT_EQ(mosaic->bufferedFrames(), 2u);
    // Pixel values are read back as a fraction of 65535, so level 500 is about 0.0076.
    EXPECT_FLOAT_EQ(dual->masterRender()->imagePixValue(0, 0), static_cast<float>(500 / 65535.0));
    // The next frame flushes the mosaic before it is offered.
    host.currentFrame = 4;
    dual->viewImage(20, 10, frame.data());
    // The two buffered frames are dropped and the new one is added, giving 1 instead of 3. This is
    // checked before settle, so the flush has to happen within viewImage.
    EXPECT_EQ(mosaic->bufferedFrames(), 1u);
    // Lets the correlation finish before the widgets are deleted.
    settle();
}

TEST_F(RenderManager, EachRenderTypeGetsItsRenderOnce)
{
    ScopedViewerConfig config("other", false);
    RenderMgr mgr(qv::IV_PLAYER);
    struct Case
    {
        RenderEngineType type;
        qv::GlivImageType imageType;
        // The lambdas return the result of a dynamic_cast, which converts to false when the render
        // is of another class.
        std::function<bool(qv::GLRenderEngineBase*)> isOfClass;
    };
    const Case cases[] = {
        {RE_2D_LINE, qv::GLIV_1D_USHORT,
         [](qv::GLRenderEngineBase* r) { return dynamic_cast<qv::GLLine2DRender*>(r); }},
        {RE_3D_LINE, qv::GLIV_1D_USHORT,
         [](qv::GLRenderEngineBase* r) { return dynamic_cast<qv::GLLine3DRender*>(r); }},
        {RE_IMAGE_HEIGHTFIELD, qv::GLIV_2D_PAL16,
         [](qv::GLRenderEngineBase* r) { return dynamic_cast<qv::GLHeightFieldRender*>(r); }},
        {RE_2D_TEXLINE, qv::GLIV_1D_USHORT,
         [](qv::GLRenderEngineBase* r) { return dynamic_cast<qv::GLLineTextureRender*>(r); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        qv::GLRenderEngineBase* r = keep(mgr.create(c.type, c.imageType, nullptr));
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(c.isOfClass(r));
        EXPECT_EQ(r->imageType(), c.imageType);
        // A second request must return the very same object, not merely one of the same class.
        EXPECT_EQ(mgr.create(c.type, c.imageType, nullptr), r);
    }
    // The default render of line frames is the 2-D graph.
    qv::GLRenderEngineBase* line = mgr.createDefaultRender(qv::GLIV_1D_USHORT, nullptr);
    // No keep is needed: this is the 2-D graph built in the loop above, which is already
    // registered.
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->getRenderDescriptor().type, RE_2D_LINE);
}

TEST_F(RenderManager, ZoomSettingsComeFromTheConfiguration)
{
    // The last two arguments are the maximum zoom to image width ratio and the zoom step.
    ScopedViewerConfig config("scopedesk", false, 0.1f, 0.01f);
    RenderMgr mgr(qv::IV_PLAYER);
    auto* r = static_cast<qv::GLTextureRender*>(keep(mgr.create(RE_2D_IMAGE, qv::GLIV_2D_PAL16, nullptr)));
    r->resize(200, 200);
    showExposed(r);
    r->viewImage(200, 100, uniform(200, 100, 0).data());
    // The ratio of 0.1 times the image width of 200 pixels gives a largest scale of 20.
    EXPECT_FLOAT_EQ(r->maxScale(), 20.0f);
    const QPointF centre(100, 100);
    // One wheel notch is 120 units. With a step of 0.01 per unit the zoom becomes exp(1.2), about
    // 3.32, well below the limit of 20.
    QWheelEvent wheel {centre,       centre,         QPoint(),          QPoint(0, 120),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false};
    QApplication::sendEvent(r, &wheel);
    float zoom = 0;
    int x = 0, y = 0;
    r->getZoomFactor(zoom, x, y);
    EXPECT_NEAR(zoom, std::exp(1.2f), 1e-4);
}

TEST_F(RenderManager, AcquisitionInTheOwnApplicationStartsOnFixedThumbnails)
{
    {
        qv::PlugDataStorage storage {std::string("glthumnailrender")};
        // Stored settings that differ from the defaults of 2 rows and a skip of 10, so the checks
        // below can tell which of the two a render uses.
        storage.set(QStringLiteral("nbrows"), 5);
        storage.set(QStringLiteral("frameskip"), 1);
        ASSERT_TRUE(storage.save());
    }
    qv::User* user = qv::UserAccess::instance()->loggedUser();
    // The role is taken away while the cases run and given back at the end only if the user had
    // it.
    const bool hadRole = user->hasRole(qv::ROLE_ZRV);
    user->removeRole(qv::ROLE_ZRV);
    struct Case
    {
        const char* appType;
        qv::ImageViewerContext context;
        RenderEngineType expected;
        bool fixed; // popup disabled, default rows and skip, 100-pixel minimum
    };
    // Only the first case meets both conditions, the application and the acquisition context. Each
    // of the others changes one of them and must fall back to the plain image.
    const Case cases[] = {{"sovalum", qv::IV_ACQ, RE_2D_THUMBNAIL, true},
                          {"sovalum", qv::IV_PLAYER, RE_2D_IMAGE, false},
                          {"scopedesk", qv::IV_ACQ, RE_2D_IMAGE, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.appType << " " << c.context);
        ScopedViewerConfig config(c.appType, true);
        RenderMgr mgr(c.context);
        qv::GLRenderEngineBase* r = keep(mgr.createDefaultRender(qv::GLIV_2D_PAL16, nullptr));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->getRenderDescriptor().type, c.expected);
        // create decides on the fixed set-up by application and context, not by who asks. In the
        // two remaining cases the thumbnails therefore come with the stored 5 rows and skip of 1.
        if (c.expected != RE_2D_THUMBNAIL) {
            // The thumbnails asked for by name are not fixed.
            r = keep(mgr.create(RE_2D_THUMBNAIL, qv::GLIV_2D_PAL16, nullptr));
        }
        // The cast is valid because r is the thumbnail render on both paths.
        auto* dual = static_cast<ImageAndThumbnails*>(r);
        qv::GLThumbnailRender* thumbs = dual->slaveRender();
        EXPECT_EQ(thumbs->nbRows(), c.fixed ? 2 : 5);
        EXPECT_EQ(thumbs->frameSkip(), c.fixed ? 10 : 1);
        EXPECT_EQ(thumbs->minimumSize(), c.fixed ? QSize(100, 100) : QSize(10, 10));
        EXPECT_EQ(dual->masterRender()->minimumSize(), c.fixed ? QSize(100, 100) : QSize(10, 10));
        dual->resize(300, 400);
        showExposed(dual);
        // Has to be in place before the press, since it closes the menu that the right click
        // opens.
        qv::test::PopupWatcher watcher([](QMenu* menu) { menu->close(); });
        QMouseEvent press(QEvent::MouseButtonPress, QPoint(20, 20), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(thumbs, &press);
        // The press goes to the thumbnail half, which shows that disabling the menu on the dual
        // render reaches its halves.
        EXPECT_EQ(watcher.opened(), !c.fixed);
    }
    if (hadRole)
        user->addRole(qv::ROLE_ZRV);
}

// Shares its name with the template qv::DualRender, which the type definitions above therefore
// reach by its qualified name.
class DualRender : public RenderManager
{
protected:
    // The image-and-thumbnails render as the manager sets it up, shown at 200 x 400.
    ImageAndThumbnails* makeDual(RenderMgr& mgr)
    {
        auto* dual = static_cast<ImageAndThumbnails*>(keep(mgr.create(RE_2D_THUMBNAIL, qv::GLIV_2D_PAL16, nullptr)));
        dual->resize(200, 400);
        showExposed(dual);
        // Without smoothing, and with uniform frames, a grabbed pixel shows the palette colour of
        // one level rather than a blend.
        dual->setImageSmooth(false);
        dual->palette(threeColours());
        return dual;
    }

    // Built before the test body runs, so a manager made there already sees this configuration.
    ScopedViewerConfig _config {"scopedesk", false};
};

TEST_F(DualRender, AFrozenHalfKeepsItsFrameAndColours)
{
    {
        qv::PlugDataStorage storage {std::string("glthumnailrender")};
        // With a skip of 1 both frames of this test become thumbnails, which the held count of 2
        // relies on.
        storage.set(QStringLiteral("frameskip"), 1);
        ASSERT_TRUE(storage.save());
    }
    RenderMgr mgr(qv::IV_PLAYER);
    ImageAndThumbnails* dual = makeDual(mgr);
    // Taken in the master's own coordinates, because GRAB_MASTER returns that half alone.
    const QPoint centre(dual->masterRender()->width() / 2, dual->masterRender()->height() / 2);
    dual->viewImage(20, 10, uniform(20, 10, 300).data());
    // Frozen: the image keeps its frame, the thumbnails take the new one.
    dual->freeze(20, 10, uniform(20, 10, 800).data());
    EXPECT_EQ(dual->slaveRender()->heldFrames(), 2u);
    // Sent while frozen, this palette must reach the thumbnails only. The image still shows level
    // 300 in the three colours, while the new thumbnail shows level 800 as grey 204.
    dual->palette(grey());
    QImage master = dual->grabFrameBuffer(qv::GRAB_MASTER);
    QImage slave = dual->grabFrameBuffer(qv::GRAB_SLAVE);
    EXPECT_LE(channelDistance(master.pixel(centre), expectedColour(300)), 1);
    EXPECT_LE(channelDistance(slave.pixel(QPoint(10, 10)), greyOf(800)), 1);

    // The next frame ends the freeze: palettes reach both halves again.
    dual->viewImage(20, 10, uniform(20, 10, 500).data());
    master = dual->grabFrameBuffer(qv::GRAB_MASTER);
    // The grey palette sent during the freeze is not applied afterwards: level 500 still appears
    // in the three colours until a palette is sent again.
    EXPECT_LE(channelDistance(master.pixel(centre), expectedColour(500)), 1);
    dual->palette(grey());
    master = dual->grabFrameBuffer(qv::GRAB_MASTER);
    EXPECT_LE(channelDistance(master.pixel(centre), greyOf(500)), 1);
}

// The image half keeps the frames it averages when the zoom is reset.
TEST_F(DualRender, AZoomResetKeepsTheImagesAveragedFrames)
{
    RenderMgr mgr(qv::IV_PLAYER);
    ImageAndThumbnails* dual = makeDual(mgr);
    dual->setAccuNbFrames(3);
    const int w = 32, h = 32;
    // Four frames of different levels, one more than the number averaged; the image half holds all
    // four.
    for (std::int16_t v : {100, 300, 500, 700})
        dual->viewImage(w, h, std::vector<std::int16_t>(w * h, v).data());
    ASSERT_EQ(dual->masterRender()->heldFrames(), 4u);
    dual->resetZoom();
    EXPECT_EQ(dual->masterRender()->heldFrames(), 4u);
    // The counterpart to resetZoom: resetting the viewport does drop the held frames, down to a
    // single one.
    dual->resetViewport();
    EXPECT_EQ(dual->masterRender()->heldFrames(), 1u);
}

TEST_F(DualRender, RootGrabPutsTheHalvesApartByTheHandle)
{
    RenderMgr mgr(qv::IV_PLAYER);
    ImageAndThumbnails* dual = makeDual(mgr);
    dual->viewImage(20, 10, uniform(20, 10, 300).data());
    // The second pass reuses the same render after inverting it, so both halves are grabbed afresh
    // in each pass.
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted);
        if (inverted)
            dual->invert();
        // Converted so that they can equal the root grab. The root itself is not converted, so the
        // comparison also requires it to be in RGB32.
        const QImage master = dual->grabFrameBuffer(qv::GRAB_MASTER).convertToFormat(QImage::Format_RGB32);
        const QImage slave = dual->grabFrameBuffer(qv::GRAB_SLAVE).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(master.size(), dual->masterRender()->size());
        EXPECT_EQ(slave.size(), dual->slaveRender()->size());
        const QImage root = dual->grabFrameBuffer(qv::GRAB_ROOT);
        // The halves are stacked vertically: the master is on top until the order is inverted,
        // then the slave.
        const QImage& first = inverted ? slave : master;
        const QImage& second = inverted ? master : slave;
        ASSERT_EQ(root.size(), QSize(200, first.height() + second.height() + 5));
        EXPECT_EQ(root.copy(0, 0, 200, first.height()), first);
        EXPECT_EQ(root.copy(0, first.height() + 5, 200, second.height()), second);
        // Counts the pixels of the 5 x 200 strip that are not black, so a wrong strip gives one
        // failure instead of up to 1000.
        int strip = 0;
        for (int y = first.height(); y < first.height() + 5; ++y)
            for (int x = 0; x < 200; ++x)
                strip += root.pixel(x, y) != qRgb(0, 0, 0);
        EXPECT_EQ(strip, 0);
    }
}

TEST_F(DualRender, ResizeFitsTheMasterAndTheSlaveFollows)
{
    RenderMgr mgr(qv::IV_PLAYER);
    ImageAndThumbnails* dual = makeDual(mgr);
    dual->viewImage(120, 60, uniform(120, 60, 300).data());
    // Asks for scale 1, at which the 120 x 60 image needs a master of exactly that size.
    dual->resizeWidget(1.0f, 0, 0);
    // Pending events are handled before the sizes are read.
    QApplication::processEvents();
    // The master shows 120 x 60 at scale 1; the slave a third of that height (0.25 / 0.75).
    EXPECT_EQ(dual->size(), QSize(120, 60 + 20 + 5));
    EXPECT_EQ(dual->sizes(), (QList<int> {60, 20}));
    // The image height covers the master alone; the render height adds the slave's 20 and the
    // handle's 5 to its 60.
    EXPECT_EQ(dual->imageWidgetHeight(), 60);
    EXPECT_EQ(dual->renderWidgetHeight(), 85);
}

} // namespace dualrender
} // namespace

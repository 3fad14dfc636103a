// Renders freeing their OpenGL objects once the window system has destroyed their window.
#include <libglcanvas/glimageviewer.h>
#include <libglcanvas/glline2drender.h>
#include <libglcanvas/glline3drender.h>
#include <libglcanvas/gllinetexturerender.h>
#include <libglcanvas/gltexturemosaicrender.h>
#include <libglcanvas/gltexturerender.h>
#include <libglcanvas/glthumbnailrender.h>

#include "testpalette.h"
#include "viewerconfig.h"

#include <fakehost.h>
#include <gltest.h>
#include <probeframe.h>
#include <testenv.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {
// Own names: the test program compiles its files as one unit.
namespace renderteardown {

using qv::GLRenderEngineBase;
using qv::test::threeColours;

const int frameW = 96, frameH = 80;

std::vector<std::int16_t> probeFrame(unsigned seed) { return qv::test::probeFrame(frameW, frameH, seed); }

class RenderTeardown : public qv::test::GLTest
{
protected:
    qv::test::WritableFolders _folders;
    qv::test::ScopedViewerConfig _config {"scopedesk", true};
    qv::test::FakeHost _host;
};

// A window manager's close destroys a window's native windows before its widgets go, so the
// renders of a closed player free their objects while their own context cannot be made
// current. Every context numbers its textures from 1: freed in whichever context was
// current, they took another player's frame with them (white until its next frame).
TEST_F(RenderTeardown, RendersOfWindowsClosedByTheWindowSystemLeaveAnotherViewersFrame)
{
    _host.imageWidth = frameW;
    _host.imageHeight = frameH;
    _host.palette = threeColours();
    // Frames are given once the render is shown at its size (a resize rebuilds the scrolling
    // lines).
    auto pal16 = [](GLRenderEngineBase* r) {
        r->imageType(qv::GLIV_2D_PAL16);
        r->palette(threeColours());
        for (unsigned f = 0; f < 3; ++f)
            r->viewImage(frameW, frameH, probeFrame(20 + f).data());
    };
    auto lines = [](GLRenderEngineBase* r) {
        r->imageType(qv::GLIV_1D_USHORT);
        r->palette(threeColours());
        for (int f = 0; f < 3; ++f) {
            std::vector<std::uint16_t> samples(static_cast<size_t>(frameW) * 4,
                                               static_cast<std::uint16_t>(300 + 40 * f));
            r->viewImage(frameW, 4, samples.data());
        }
    };
    auto mosaic = [&](GLRenderEngineBase* r) {
        r->setPluginInterface(&_host);
        r->palette(threeColours());
        _host.currentFrame = 1;
        r->viewImage(frameW, frameH, probeFrame(30).data());
        // The mosaic holds the frame once the correlation worker has placed it.
        auto* m = static_cast<qv::GLTextureMosaicRender*>(r);
        QElapsedTimer waited;
        waited.start();
        while ((m->bufferedFrames() == 0 || !m->corrThread()->ready()) && waited.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(m->bufferedFrames(), 1u);
    };
    struct Case
    {
        const char* name;
        std::function<GLRenderEngineBase*()> make;
        std::function<void(GLRenderEngineBase*)> feed;
    };
    const Case cases[] = {
        {"image",
         [] {
             return new qv::GLTextureRender({RE_2D_IMAGE, QStringLiteral("i")}, true);
         },
         pal16},
        {"thumbnails",
         [] {
             return new qv::GLThumbnailRender({RE_2D_THUMBNAIL, QStringLiteral("t")}, false);
         },
         pal16},
        {"live mosaic",
         [] {
             return new qv::GLTextureMosaicRender({RE_2D_MOSAIC, QStringLiteral("m")}, false);
         },
         mosaic},
        {"2-D line graph",
         [] {
             return new qv::GLLine2DRender({RE_2D_LINE, QStringLiteral("l2")}, true);
         },
         lines},
        {"3-D line graph",
         [] {
             return new qv::GLLine3DRender({RE_3D_LINE, QStringLiteral("l3")}, true);
         },
         lines},
        {"scrolling lines",
         [] {
             return new qv::GLLineTextureRender({RE_2D_TEXLINE, QStringLiteral("lt")}, true);
         },
         lines},
    };

    qv::GLImageViewer survivor(nullptr, qv::IV_PLAYER, qv::GLIV_2D_PAL16);
    survivor.resize(frameW, frameH);
    showExposed(&survivor);
    survivor.palette(threeColours());
    const std::vector<std::int16_t> frame = probeFrame(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        survivor.viewImage(frameW, frameH, frame.data());
        std::vector<QPointer<QWidget>> windows;
        for (int k = 0; k < 2; ++k) {
            auto* window = new QWidget;
            window->setAttribute(Qt::WA_DeleteOnClose);
            GLRenderEngineBase* render = c.make();
            render->getRenderWidget()->setFixedSize(frameW, frameH);
            (new QVBoxLayout(window))->addWidget(render->getRenderWidget());
            showExposed(window);
            c.feed(render);
            render->grabFrameBuffer(qv::GRAB_ROOT);
            windows.push_back(window);
        }
        // The survivor draws last: its context is the current one.
        const QImage shown = survivor.takeSnapshot(qv::GRAB_ROOT, qv::GL_SNAPSHOT_METHOD_GRAB_FRAMEBUFFER);
        ASSERT_EQ(shown.size(), QSize(frameW, frameH));
        for (QPointer<QWidget>& window : windows)
            window->windowHandle()->close();
        QElapsedTimer waited;
        waited.start();
        while ((windows[0] || windows[1]) && waited.elapsed() < 10000)
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(!windows[0] && !windows[1]) << "closed windows delete themselves";

        const QImage after = survivor.takeSnapshot(qv::GRAB_ROOT, qv::GL_SNAPSHOT_METHOD_GRAB_FRAMEBUFFER);
        int changed = 0;
        for (int y = 0; y < frameH; ++y)
            for (int x = 0; x < frameW; ++x)
                changed += after.pixel(x, y) != shown.pixel(x, y);
        EXPECT_EQ(changed, 0);
    }
}

} // namespace renderteardown
} // namespace

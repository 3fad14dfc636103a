#ifndef QV_OVERLAYGL_H
#define QV_OVERLAYGL_H

// The OpenGL viewer showing a frame of its own size at zoom 1, with an OverlayHost.

#include <libaddonapi/pluginbase.h>
#include <libglcanvas/glimageviewer.h>

#include "viewerconfig.h"

#include "overlayhost.h"
#include <gltest.h>
#include <testenv.h>

#include <QImage>
#include <memory>
#include <vector>

namespace qv {
namespace test {

class OverlayGLTest : public GLTest
{
protected:
    // A square viewer of n pixels showing a uniform 16-bit frame at `level`.
    void makeViewer(int n, int level)
    {
        host.size = n;
        host.viewerWidth = host.viewerHeight = n;
        host.imageWidth = host.imageHeight = n;
        host.worldWidth = host.worldHeight = 1.0f;
        viewer = std::make_unique<GLImageViewer>(nullptr, IV_PLAYER, GLIV_2D_PAL16);
        viewer->resize(n, n);
        showExposed(viewer.get());
        viewer->setImageSmooth(false);
        viewer->setPluginInterface(&host);
        frame.assign(std::size_t(n) * n, std::int16_t(level));
        viewer->viewImage(n, n, frame.data());
    }
    QImage grab() { return viewer->takeSnapshot(GRAB_ROOT, GL_SNAPSHOT_METHOD_GRAB_FRAMEBUFFER); }

    void TearDown() override
    {
        if (viewer)
            viewer->setPluginInterface(nullptr);
        viewer.reset();
    }

    WritableFolders _folders;
    ScopedViewerConfig _config {"scopedesk", false};
    OverlayHost host;
    std::unique_ptr<GLImageViewer> viewer;
    std::vector<std::int16_t> frame;
};

} // namespace test
} // namespace qv

#endif

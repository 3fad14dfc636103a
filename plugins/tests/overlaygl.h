#ifndef QV_OVERLAYGL_H
#define QV_OVERLAYGL_H

// The OpenGL viewer with a fake host that runs the hooks of the plug-ins subscribed to a
// callback and maps viewer pixels to world as the viewer does at zoom 1 with a frame of
// the viewer's size: world x = column / m, y = (height - row) / m, m the longer side.

#include <libaddonapi/pluginbase.h>
#include <libglcanvas/glimageviewer.h>

#include "viewerconfig.h"

#include <fakehost.h>
#include <gltest.h>
#include <testenv.h>

#include <QImage>
#include <memory>
#include <vector>

namespace qv {
namespace test {

class OverlayHost : public FakeHost
{
public:
    int size = 0;
    void executeCallbacks(PlugCallbackType type) override
    {
        FakeHost::executeCallbacks(type);
        std::vector<PluginBase*> plugins;
        for (const auto& s : subscriptions)
            if (s.second == type)
                plugins.push_back(s.first);
        for (PluginBase* p : plugins)
            p->runHook(type);
    }
    void viewerToWorld(int x, int y, float* wx, float* wy) override
    {
        FakeHost::viewerToWorld(x, y, wx, wy);
        *wx = float(x) / float(size);
        *wy = float(viewerHeight - y) / float(size);
    }
};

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

#ifndef QV_OVERLAYHOST_H
#define QV_OVERLAYHOST_H

// A fake host for overlay plug-ins: it runs the hooks of the plug-ins subscribed to a
// callback, answers bundle box, distortions, context and ROI manager, and maps viewer and
// raster pixels to world as the viewer does at zoom 1 with a square frame of its own size
// n: world x = column / n, y = (n - row) / n (raster pixel centres at + 0.5).

#include <libaddonapi/pluginbase.h>
#include <libaddonapi/roi.h>

#include <fakehost.h>

#include <cmath>
#include <vector>

namespace qv {
namespace test {

class OverlayHost : public FakeHost
{
public:
    int size = 0;
    std::vector<unsigned> bundleBox;
    bool hasDistortions = false;
    float theta0 = 0.0f, theta1 = 0.0f;
    PluginContext context = PluginContext(0);
    RoiManager roiManager {this};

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
    void rasterToWorld(float x, float y, float* wx, float* wy) override
    {
        *wx = (x + 0.5f) / float(size);
        *wy = (float(imageHeight) - y - 0.5f) / float(size);
    }
    std::vector<unsigned> getBundleBboxCoords() override { return bundleBox; }
    bool getDistortions(float* t0, float* t1) override
    {
        if (!hasDistortions)
            return false;
        *t0 = theta0;
        *t1 = theta1;
        return true;
    }
    PluginContext getContext() override { return context; }
    RoiManager* getRoiManager() override { return &roiManager; }
};

} // namespace test
} // namespace qv

#endif

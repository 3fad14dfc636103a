/*
 * Puts four configuration keys of the process-wide ConfigMgr into a known state for the lifetime
 * of one object. A fixture holds it as a member, so the keys are set before the test body builds a
 * widget and are reset after the body ends.
 */
#ifndef QV_TEST_VIEWERCONFIG_H
#define QV_TEST_VIEWERCONFIG_H

#include <libsettings/configmgr.h>

#include <QString>

namespace qv {
namespace test {

// Sets the keys the render manager reads in the process configuration while the object
// lives; they return to their defaults afterwards.
class ScopedViewerConfig
{
public:
    ScopedViewerConfig(const char* appType, bool mosaicEnabled, float maxZoomRatio = 0.02f,
                       float zoomStep = 1.0f / 350.0f)
    {
        ConfigMgr* c = config();
        c->configApplication.set(QStringLiteral("app_type"), QString::fromLatin1(appType));
        c->renderToggle.set(QStringLiteral("mosaic_enabled"), mosaicEnabled);
        c->imageViewer.set(QStringLiteral("maximum_zoom_to_image_width_ratio"), maxZoomRatio);
        c->imageViewer.set(QStringLiteral("zoom_step"), zoomStep);
    }
    // Resets instead of restoring: values set before construction do not come back, so of two
    // overlapping objects the first to die drops the keys for both.
    ~ScopedViewerConfig()
    {
        ConfigMgr* c = config();
        c->configApplication.reset(QStringLiteral("app_type"));
        c->renderToggle.reset(QStringLiteral("mosaic_enabled"));
        c->imageViewer.reset(QStringLiteral("maximum_zoom_to_image_width_ratio"));
        c->imageViewer.reset(QStringLiteral("zoom_step"));
    }
    // A copy would reset the keys on its own destruction while the first object is still in use.
    ScopedViewerConfig(const ScopedViewerConfig&) = delete;
    ScopedViewerConfig& operator=(const ScopedViewerConfig&) = delete;

    static ConfigMgr* config() { return SimpleSingleton<ConfigMgr>::instance(); }
};

} // namespace test
} // namespace qv

#endif

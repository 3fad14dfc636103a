#ifndef QV_RENDERMGR_H
#define QV_RENDERMGR_H

#include <libglcanvas/glrenderenginebase.h>
#include <libglcanvas/imageviewer.h>

#include <list>
#include <map>
#include <vector>

namespace qv {

// The render engines of one viewer: their names, which of them are offered for an image
// type in the current application and context, which is shown first, and how each is
// built and set up. One render object per type, created on first use and kept, so that
// coming back to a render finds it as it was left. The renders' widgets belong to the
// viewer that shows them; the manager never deletes a render. The configuration keys
// (config_application/app_type, rendertoggle/mosaic_enabled, image_viewer/...) are read
// at each use. Every render of the table is built, the live mosaic included; asking for
// a type outside it logs "RENDERMGR_ERROR" and builds nothing. GUI thread only.
class RenderMgr
{
public:
    explicit RenderMgr(ImageViewerContext context);
    ~RenderMgr();
    RenderMgr(const RenderMgr&) = delete;
    RenderMgr& operator=(const RenderMgr&) = delete;

    // The renders offered for the image type, in menu order.
    std::list<RenderEngineDescriptor> getAllowedRender(GlivImageType type) const;
    // Makes the default render of the image type current and returns it. When the type
    // has none (not one of the four image types, or its render is not built yet) no
    // render is current afterwards and the result is null: the previous render was
    // made for another image type.
    GLRenderEngineBase* createDefaultRender(GlivImageType type, PluginInterface* host);
    // Makes the render of that type current, built and set up on first use, and returns
    // it; a type that cannot be built leaves the current render and returns null.
    GLRenderEngineBase* create(RenderEngineType engineType, GlivImageType type, PluginInterface* host);
    // To every kept render.
    void setPluginInterface(PluginInterface* host);
    void initForNewMovie();

    // Null until a render has been made current.
    GLRenderEngineBase* currentRender() const { return _render; }
    ImageViewerContext context() const { return _ivContext; }

private:
    RenderEngineType _defaultRenderType(GlivImageType type, bool& known) const;

    ImageViewerContext _ivContext;
    PluginInterface* _plugInterface = nullptr; // not owned
    std::map<RenderEngineType, RenderEngineDescriptor> _engineDescMap;
    std::vector<GLRenderEngineBase*> _engineVec; // by RenderEngineType; not owned
    GLRenderEngineBase* _render = nullptr;
};

} // namespace qv

#endif

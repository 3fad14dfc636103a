/*
 * Builds the render engines of a viewer on demand and keeps each one in a slot indexed by its
 * type. createDefaultRender picks a type from the image type, application and context, then goes
 * through create, which either hands back the kept render or builds, sets up and stores a new one.
 * Both leave their choice in _render, the current render. Changes of host and new movies are
 * passed on to the kept renders, shown or not.
 */
#include <libglcanvas/rendermgr.h>

#include <libglcanvas/dualrendertmpl.h>
#include <libglcanvas/glheightfieldrender.h>
#include <libglcanvas/glline2drender.h>
#include <libglcanvas/glline3drender.h>
#include <libglcanvas/gllinetexturerender.h>
#include <libglcanvas/gltexturemosaicrender.h>
#include <libglcanvas/gltexturerender.h>
#include <libglcanvas/glthumbnailrender.h>

#include <libaddonapi/plugininterface.h>
#include <libbasics/mathutil.h>
#include <libjournal/logger.h>
#include <libsettings/configmgr.h>

#include <QList>

namespace qv {

namespace {

Logger* renderMgrLogger() { return Logger::logger("glcanvas.rendermgr"); }

ConfigMgr* config() { return SimpleSingleton<ConfigMgr>::instance(); }

bool appTypeIsOneOf(std::initializer_list<const char*> names)
{
    const QString appType = config()->configApplication.appType();
    for (const char* name : names)
        if (appType == QLatin1String(name))
            return true;
    return false;
}

// Size of the slot table. It must stay above the value of every type that create can build,
// because the slot is written there by index.
const int engineSlots = 9;

// The first argument is the master half, the second the slave half.
typedef DualRender<GLTextureRender, GLThumbnailRender> ImageAndThumbnails;
typedef DualRender<GLTextureRender, GLTextureMosaicRender> ImageAndMosaic;

} // namespace

RenderMgr::RenderMgr(ImageViewerContext context) : _ivContext(context), _engineVec(engineSlots, nullptr)
{
    // Types that getAllowedRender offers or create builds need an entry here: the former looks
    // them up with at(), which throws for a missing key, and the latter dereferences the result of
    // find.
    const std::pair<RenderEngineType, const char*> names[] = {
        {RE_2D_IMAGE, "Image only"},          {RE_2D_LINE, "2D line graph"},
        {RE_3D_LINE, "3D line graph"},        {RE_IMAGE_HEIGHTFIELD, "Image heightfield"},
        {RE_2D_TEXLINE, "2D line scrolling"}, {RE_2D_THUMBNAIL, "Image and thumbnails"},
        {RE_2D_MOSAIC, "Live mosaicing"},
    };
    for (const auto& n : names)
        _engineDescMap[n.first] = RenderEngineDescriptor {n.first, QString::fromLatin1(n.second)};
}

RenderMgr::~RenderMgr() = default;

std::list<RenderEngineDescriptor> RenderMgr::getAllowedRender(GlivImageType type) const
{
    std::list<RenderEngineType> types;
    switch (type) {
    case GLIV_2D_RGB:
    case GLIV_2D_PAL8: types = {RE_2D_IMAGE}; break;
    case GLIV_2D_PAL16: {
        // In "sovalum" or "scopedesk" during acquisition the list is the thumbnails, plus the
        // mosaic when enabled. Any other application outside acquisition gets image, thumbnails,
        // the mosaic when enabled, and heightfield, in that order.
        const bool ownApplication = appTypeIsOneOf({"sovalum", "scopedesk"});
        const bool mosaic = config()->renderToggle.mosaicEnabled();
        const bool acquisition = _ivContext == IV_ACQ;
        if (!ownApplication || !acquisition)
            types.push_back(RE_2D_IMAGE);
        types.push_back(RE_2D_THUMBNAIL);
        if (mosaic)
            types.push_back(RE_2D_MOSAIC);
        if (!ownApplication && !acquisition)
            types.push_back(RE_IMAGE_HEIGHTFIELD);
        break;
    }
    case GLIV_1D_USHORT: types = {RE_2D_LINE, RE_3D_LINE, RE_2D_TEXLINE}; break;
    default: break;
    }
    std::list<RenderEngineDescriptor> out;
    for (RenderEngineType t : types)
        out.push_back(_engineDescMap.at(t));
    return out;
}

RenderEngineType RenderMgr::_defaultRenderType(GlivImageType type, bool& known) const
{
    // The return value alone cannot tell an unknown image type from one whose default is the plain
    // image, hence the separate flag.
    known = true;
    switch (type) {
    case GLIV_2D_RGB:
    case GLIV_2D_PAL8:
    case GLIV_2D_PAL16: return appTypeIsOneOf({"sovalum"}) && _ivContext == IV_ACQ ? RE_2D_THUMBNAIL : RE_2D_IMAGE;
    case GLIV_1D_USHORT: return RE_2D_LINE;
    default: known = false; return RE_2D_IMAGE;
    }
}

GLRenderEngineBase* RenderMgr::createDefaultRender(GlivImageType type, PluginInterface* host)
{
    bool known = false;
    const RenderEngineType engineType = _defaultRenderType(type, known);
    GLRenderEngineBase* render = known ? create(engineType, type, host) : nullptr;
    // create has already set _render on success. This assignment matters for the null case, where
    // it clears the previous render, which create itself would leave current.
    _render = render;
    return render;
}

GLRenderEngineBase* RenderMgr::create(RenderEngineType engineType, GlivImageType type, PluginInterface* host)
{
    const int slot = static_cast<int>(engineType);
    // A kept render takes over the new image type and nothing else: host, palette and zoom
    // settings stay as they are, and the host argument is not used.
    if (slot >= 0 && slot < engineSlots && _engineVec[slot]) {
        _render = _engineVec[slot];
        _render->imageType(type);
        return _render;
    }
    // May be end() for a type outside the table. The branches that dereference it handle only
    // types named in the constructor.
    const auto desc = _engineDescMap.find(engineType);
    GLRenderEngineBase* render = nullptr;
    if (engineType == RE_2D_IMAGE) {
        render = new GLTextureRender(desc->second, true);
    } else if (engineType == RE_2D_LINE) {
        render = new GLLine2DRender(desc->second, true);
    } else if (engineType == RE_3D_LINE) {
        render = new GLLine3DRender(desc->second, true);
    } else if (engineType == RE_IMAGE_HEIGHTFIELD) {
        render = new GLHeightFieldRender(desc->second, true);
    } else if (engineType == RE_2D_TEXLINE) {
        render = new GLLineTextureRender(desc->second, true);
    } else if (engineType == RE_2D_THUMBNAIL) {
        ImageAndThumbnails* dual = new ImageAndThumbnails(desc->second, true);
        // Frozen, the image keeps its last frame while the thumbnails go on.
        dual->_freezeMaster = true;
        dual->_freezeSlave = false;
        // During acquisition in this application the thumbnails have a fixed set-up: no popup
        // menu, default settings in place of the stored ones, and halves that cannot shrink below
        // 100 pixels.
        if (appTypeIsOneOf({"sovalum"}) && _ivContext == IV_ACQ) {
            dual->disablePopupMenu();
            dual->setDefaultConfig();
            dual->masterRender()->setMinimumSize(100, 100);
            dual->slaveRender()->setMinimumSize(100, 100);
        }
        render = dual;
    } else if (engineType == RE_2D_MOSAIC) {
        ImageAndMosaic* dual = new ImageAndMosaic(desc->second, true);
        dual->setOrientation(Qt::Horizontal);
        const int w = dual->width();
        // The second size is the remainder, so rounding loses no pixel: a width of 640 splits into
        // 256 and 384.
        const int mosaicWidth = iRound(0.4f * static_cast<float>(w));
        dual->setSizes(QList<int> {mosaicWidth, w - mosaicWidth});
        dual->_masterRatio = 0.4f;
        dual->_slaveRatio = 0.6f;
        // The mosaic on the left, the live image on the right.
        dual->invert();
        // Frozen, the live image goes on while the mosaic, which ignores freeze, waits.
        dual->_freezeMaster = false;
        dual->_freezeSlave = true;
        render = dual;
    } else {
        QV_LOG_WARNING(renderMgrLogger(), SOFTWARE, QStringLiteral("RENDERMGR_ERROR"),
                       QStringLiteral("Render type %1 (%2) is not available")
                           .arg(slot)
                           .arg(desc != _engineDescMap.end() ? desc->second.description : QString()));
        // Leaves before _render is touched, so the previous render stays current.
        return nullptr;
    }
    _render = render;
    // Image type and palette are set before initForNewMovie. Without a host the render keeps the
    // palette it was constructed with.
    render->setPluginInterface(host);
    render->imageType(type);
    if (host)
        render->palette(host->currentPalette());
    render->initForNewMovie();
    _engineVec[slot] = render;
    // Read once, when the render is built; a render returned from its slot keeps the values it got
    // here.
    render->setMaximumZoomToImageWidthRatio(config()->imageViewer.maximumZoomToImageWidthRatio());
    render->setZoomStep(config()->imageViewer.zoomStep());
    return render;
}

void RenderMgr::setPluginInterface(PluginInterface* host)
{
    _plugInterface = host;
    // Slots of types not built yet are null. Such a render receives its host from the argument of
    // create.
    for (GLRenderEngineBase* render : _engineVec)
        if (render)
            render->setPluginInterface(host);
}

void RenderMgr::initForNewMovie()
{
    for (GLRenderEngineBase* render : _engineVec)
        if (render)
            render->initForNewMovie();
}

} // namespace qv

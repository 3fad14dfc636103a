/*
 * Neutral bodies for the interface through which plug-ins reach their player: queries answer zero,
 * empty, null or false, and commands do nothing. PluginBase forwards its callback subscriptions
 * here. Except in getTimeZoneOffset(), output arguments are left as the caller passed them, so
 * callers must test the result or initialise them first. palette() alone does real work, looking
 * the name up in the palette folders.
 */
#include <libaddonapi/plugininterface.h>

#include <libaddonapi/palettemgr.h>

namespace qv {

PluginInterface::PluginInterface() = default;
PluginInterface::~PluginInterface() = default;

// Callers must be ready for null, for instance before connecting to the widget or installing an
// event filter.
QWidget* PluginInterface::playerWidget() { return nullptr; }
bool PluginInterface::isPlaying() { return false; }

const QvPalette& PluginInterface::currentPalette() const
{
    // The function returns a reference, so the object must outlive the call; this one is built on
    // first use and shared by all instances.
    static const QvPalette neutral;
    return neutral;
}

QvPalette PluginInterface::defaultPalette() const { return QvPalette(); }
// The palette is dropped, so currentPalette() still answers the neutral one afterwards.
void PluginInterface::setPalette(const QvPalette&) {}
QvPalette PluginInterface::palette(const QString& name) const
{
    // Read afresh: palettes saved by any player since are found.
    PaletteMgr mgr;
    // A new manager knows its folders but holds no palettes, so this must come before the lookup.
    // Each call reads the palette files again; a caller that needs the palette often should keep
    // the returned copy.
    mgr.load();
    return mgr.palette(name);
}

// These lists are empty, so check the size before indexing.
std::vector<unsigned> PluginInterface::getRasterFiberIndexes() { return {}; }
std::vector<float> PluginInterface::getWorldFiberCenters() { return {}; }
std::vector<float> PluginInterface::getFiberCenters() { return {}; }
std::vector<unsigned> PluginInterface::getRoiRasterFiberIndexes() { return {}; }
std::vector<unsigned> PluginInterface::getBundleBboxCoords() { return {}; }

bool PluginInterface::isImageLoaded() { return false; }
bool PluginInterface::getFieldOfView(float&, float&) { return false; }
int PluginInterface::getBlackLevel() { return 0; }
std::uint16_t PluginInterface::getMaskLevel() { return 0; }
bool PluginInterface::isMosaicingEnabled() { return false; }
// Sizes of 0 are possible answers: test them before dividing, as in a width to height ratio.
int PluginInterface::getImageWidth() { return 0; }
int PluginInterface::getImageHeight() { return 0; }
float PluginInterface::getWorldImageWidth() { return 0.0f; }
float PluginInterface::getWorldImageHeight() { return 0.0f; }
int PluginInterface::getViewerWidth() { return 0; }
int PluginInterface::getViewerHeight() { return 0; }
void PluginInterface::prepareViewerResize() {}
void PluginInterface::resizeViewer(float) {}
// There is no result to tell that nothing was converted, so coordinates passed by address keep
// their former values.
void PluginInterface::viewerToWorld(int, int, float*, float*) {}
void PluginInterface::rasterToWorld(float, float, float*, float*) {}
void PluginInterface::worldToImage(float, float, float&, float&) {}
bool PluginInterface::getZoom(float&, int&, int&) { return false; }
float PluginInterface::getNormalizedPixelValue(unsigned, unsigned) { return 0.0f; }
// A null image, which isNull() detects; its width and height are 0.
QImage PluginInterface::grabViewerImage(GrabViewerType) { return QImage(); }
float PluginInterface::getImageMouseX() { return 0.0f; }
float PluginInterface::getImageMouseY() { return 0.0f; }
int PluginInterface::getMousePixelX() { return 0; }
int PluginInterface::getMousePixelY() { return 0; }
int PluginInterface::getMouseViewerX() { return 0; }
int PluginInterface::getMouseViewerY() { return 0; }
bool PluginInterface::getRoiBBox(float&, float&, float&, float&) { return false; }

QString PluginInterface::movieFileName(bool) { return QString(); }
void PluginInterface::setFrameAccumulation(int) {}
bool PluginInterface::getCurrentFrame(int&) { return false; }
bool PluginInterface::getNbFrames(unsigned&) { return false; }
void PluginInterface::setCurrentFrame(int) {}
void PluginInterface::stopPlaying() {}
void PluginInterface::refreshFrame() {}
bool PluginInterface::openMovieFile(const QString&) { return false; }
// On false the data pointer has not been set and must not be read.
bool PluginInterface::getRawImage(void*&, QVImagePixelType&, int&, int&) { return false; }
int PluginInterface::getFrameDataWidth() { return 0; }
bool PluginInterface::getRawFrame(int, const void*&, int&) { return false; }
// Either pointer may be null. An offset of 0 is also a real one, that of UTC, so *known = false
// tells the caller that this 0 carries no information.
int PluginInterface::getTimeZoneOffset(bool* known, bool* shown)
{
    if (known)
        *known = false;
    if (shown)
        *shown = false;
    return 0;
}
bool PluginInterface::getFrameTime(timeval*) { return false; }
bool PluginInterface::getStartTime(timeval&) { return false; }
// A speed of 0 must be tested before it is used as a divisor.
float PluginInterface::getReplaySpeed() { return 0.0f; }
void PluginInterface::setReplaySpeed(float) {}
// Nothing is stored: a set followed by a get of the same key returns false twice and leaves the
// string as it was.
bool PluginInterface::setPlugAttribute(const QString&, const QString&) { return false; }
bool PluginInterface::getPlugAttribute(const QString&, QString&) { return false; }
bool PluginInterface::removePlugAttribute(const QString&) { return false; }
bool PluginInterface::getUserVar(UserVar&) { return false; }
void PluginInterface::reloadUserVars() {}
bool PluginInterface::getDistortions(float*, float*) { return false; }

// The empty list agrees with setRenderEngine(), which refuses every type.
std::vector<RenderEngineDescriptor> PluginInterface::getRenderEngineList() { return {}; }
bool PluginInterface::setRenderEngine(RenderEngineType) { return false; }
RenderEngineDescriptor PluginInterface::currentRenderEngine() { return RenderEngineDescriptor(); }
void PluginInterface::renderTextAt(int, int, const QString&, const QFont&) {}
void PluginInterface::renderTextAtWorld(float, float, float, const QString&, const QFont&) {}
void PluginInterface::osdRenderText(const QString&) {}
void PluginInterface::requireRedrawImage() {}

// PluginBase::registerCallback() ends here: with this body the subscription is not recorded, and
// executeCallbacks() runs no hook.
void PluginInterface::registerCallback(PluginBase*, PlugCallbackType) {}
void PluginInterface::removeCallback(PluginBase*, PlugCallbackType) {}
void PluginInterface::executeCallbacks(PlugCallbackType) {}
void PluginInterface::executeCallbacks(PlugCallbackType, Qt::MouseButtons, Qt::KeyboardModifiers) {}
void PluginInterface::excludeOtherPlugins(PluginBase*) {}
// Null, so test it before use.
RoiManager* PluginInterface::getRoiManager() { return nullptr; }
QString PluginInterface::getEnvironment() { return QString(); }
PluginContext PluginInterface::getContext() { return ENV_NONE; }
// False is the restrictive answer: expert functions that ask here stay off.
bool PluginInterface::expertPrivilegesEnabled() const { return false; }
void PluginInterface::notifyFileSystemModification(const QString&) {}
bool PluginInterface::getApplicationType(QString&) { return false; }
// The pointer is neither kept nor deleted here.
void PluginInterface::addStatProvider(StatProvider*) {}
void PluginInterface::statProviderReady(const QString&, bool) {}

} // namespace qv

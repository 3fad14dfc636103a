/*
 * Stands in for the plugin host in tests: answers come from fields the test sets, and requests are
 * recorded for the test to inspect. Host methods first append their own name to calls, then read
 * or change the matching field or add their argument to a list. Some fields are live state shared
 * between methods, such as playing, which stopPlaying() clears and isPlaying() returns. No plugin
 * is called back from here.
 */
#include "fakehost.h"

#include <libsettings/uservar.h>

#include <algorithm>

namespace qv {
namespace test {

bool FakeHost::called(const std::string& name) const
{
    // The name must match exactly. Both executeCallbacks() overloads record the same one, so this
    // cannot tell them apart.
    return std::find(calls.begin(), calls.end(), name) != calls.end();
}

// Empties the records but keeps the state: subscriptions, stat providers, plug attributes, palette
// and current values survive. A test can thus set a plugin up, clear, and check just what follows.
void FakeHost::clearRecords()
{
    calls.clear();
    callbacks.clear();
    texts.clear();
    osdLines.clear();
    replaySpeeds.clear();
    accumulations.clear();
    resizes.clear();
    statReady.clear();
    excluded.clear();
    notifiedFiles.clear();
}

bool FakeHost::subscribed(PluginBase* plugin, PlugCallbackType type) const
{
    // Looks at the current state and records no call, so a test's own query leaves calls
    // unchanged.
    return subscriptions.count({plugin, type}) > 0;
}

void FakeHost::registerCallback(PluginBase* plugin, PlugCallbackType type)
{
    calls.push_back("registerCallback");
    subscriptions.insert({plugin, type});
}

void FakeHost::removeCallback(PluginBase* plugin, PlugCallbackType type)
{
    calls.push_back("removeCallback");
    // Removing a pair that was not registered changes nothing, though the call is still recorded.
    subscriptions.erase({plugin, type});
}

void FakeHost::excludeOtherPlugins(PluginBase* plugin)
{
    calls.push_back("excludeOtherPlugins");
    excluded.push_back(plugin);
}

void FakeHost::osdRenderText(const QString& text)
{
    calls.push_back("osdRenderText");
    osdLines.push_back(text);
}

float FakeHost::getReplaySpeed()
{
    calls.push_back("getReplaySpeed");
    return replaySpeed;
}

void FakeHost::setReplaySpeed(float speed)
{
    calls.push_back("setReplaySpeed");
    // Kept twice: setting 2 and then 4 leaves replaySpeed at 4, which getReplaySpeed() returns,
    // and both values in replaySpeeds in that order.
    replaySpeed = speed;
    replaySpeeds.push_back(speed);
}

void FakeHost::setFrameAccumulation(int n)
{
    calls.push_back("setFrameAccumulation");
    accumulations.push_back(n);
}

void FakeHost::prepareViewerResize() { calls.push_back("prepareViewerResize"); }

void FakeHost::resizeViewer(float scale)
{
    calls.push_back("resizeViewer");
    resizes.push_back(scale);
}

bool FakeHost::getUserVar(UserVar& var)
{
    calls.push_back("getUserVar");
    const auto it = userVars.find(int(var._id));
    // An id the test did not fill in leaves the caller's variable as it was.
    if (it == userVars.end())
        return false;
    var._value = it->second;
    return true;
}

void FakeHost::reloadUserVars() { calls.push_back("reloadUserVars"); }

int FakeHost::getTimeZoneOffset(bool* known, bool* shown)
{
    calls.push_back("getTimeZoneOffset");
    // Both pointers may be null. The offset is returned even when timeZoneKnown is false, so the
    // caller has to look at the flag.
    if (known)
        *known = timeZoneKnown;
    if (shown)
        *shown = timeZoneShown;
    return timeZoneOffset;
}

QString FakeHost::getEnvironment()
{
    calls.push_back("getEnvironment");
    return environment;
}

void FakeHost::addStatProvider(StatProvider* provider)
{
    calls.push_back("addStatProvider");
    // Only the pointer is stored; nothing here deletes the provider.
    statProviders.push_back(provider);
}

void FakeHost::statProviderReady(const QString& label, bool ready)
{
    calls.push_back("statProviderReady");
    statReady.emplace_back(label, ready);
}

const QvPalette& FakeHost::currentPalette() const
{
    calls.push_back("currentPalette");
    // A reference to the live field: a later setPalette() changes what the holder of this
    // reference sees.
    return palette;
}

void FakeHost::setPalette(const QvPalette& p)
{
    calls.push_back("setPalette");
    palette = p;
}

bool FakeHost::isPlaying()
{
    calls.push_back("isPlaying");
    return playing;
}

std::vector<unsigned> FakeHost::getRasterFiberIndexes()
{
    calls.push_back("getRasterFiberIndexes");
    return rasterFibers;
}

std::vector<float> FakeHost::getWorldFiberCenters()
{
    calls.push_back("getWorldFiberCenters");
    return worldCenters;
}

std::vector<float> FakeHost::getFiberCenters()
{
    calls.push_back("getFiberCenters");
    return fiberCenters;
}

bool FakeHost::isImageLoaded()
{
    calls.push_back("isImageLoaded");
    return imageLoaded;
}

bool FakeHost::getFieldOfView(float& width, float& height)
{
    calls.push_back("getFieldOfView");
    // Without a field of view the outputs stay untouched, so a caller must test the result before
    // using them.
    if (!hasFieldOfView)
        return false;
    width = fovWidth;
    height = fovHeight;
    return true;
}

int FakeHost::getBlackLevel()
{
    calls.push_back("getBlackLevel");
    return blackLevel;
}

std::uint16_t FakeHost::getMaskLevel()
{
    calls.push_back("getMaskLevel");
    return maskLevel;
}

int FakeHost::getImageWidth()
{
    calls.push_back("getImageWidth");
    return imageWidth;
}

int FakeHost::getImageHeight()
{
    calls.push_back("getImageHeight");
    return imageHeight;
}

float FakeHost::getWorldImageWidth()
{
    calls.push_back("getWorldImageWidth");
    return worldWidth;
}

float FakeHost::getWorldImageHeight()
{
    calls.push_back("getWorldImageHeight");
    return worldHeight;
}

int FakeHost::getViewerWidth()
{
    calls.push_back("getViewerWidth");
    return viewerWidth;
}

int FakeHost::getViewerHeight()
{
    calls.push_back("getViewerHeight");
    return viewerHeight;
}

void FakeHost::viewerToWorld(int x, int y, float* wx, float* wy)
{
    calls.push_back("viewerToWorld");
    // A plain scale from the origin, with y not flipped: at 0.5 world units per pixel, x = 10
    // gives 5. Either output may be null.
    if (wx)
        *wx = static_cast<float>(x) * worldPerViewerPixel;
    if (wy)
        *wy = static_cast<float>(y) * worldPerViewerPixel;
}

float FakeHost::getNormalizedPixelValue(unsigned x, unsigned y)
{
    calls.push_back("getNormalizedPixelValue");
    // A function set by the test wins over the constant pixelValue, for images whose pixels
    // differ.
    return pixelValueAt ? pixelValueAt(x, y) : pixelValue;
}

void FakeHost::worldToImage(float wx, float wy, float& ix, float& iy)
{
    calls.push_back("worldToImage");
    // The longer side spans one world unit, and world y runs up while image y runs down. For a 200
    // x 100 image m is 200, so world (0.5, 0.25) gives ix = 99.5 and iy = 100 - 50 - 0.5 = 49.5.
    // The half pixel puts whole numbers at pixel centres.
    const float m = float(std::max(imageWidth, imageHeight));
    ix = m * wx - 0.5f;
    iy = float(imageHeight) - m * wy - 0.5f;
}

bool FakeHost::getRawImage(void*& data, QVImagePixelType& type, int& width, int& height)
{
    calls.push_back("getRawImage");
    if (!rawData)
        return false;
    // No copy is made: the caller gets the test's own buffer, which must outlive its use. The size
    // comes from the same fields as getImageWidth() and getImageHeight(), so the buffer has to
    // match them.
    data = const_cast<void*>(rawData);
    type = rawType;
    width = imageWidth;
    height = imageHeight;
    return true;
}

bool FakeHost::getRoiBBox(float& x0, float& y0, float& x1, float& y1)
{
    calls.push_back("getRoiBBox");
    if (!hasRoi)
        return false;
    // roiBox holds the corners in the order x0, y0, x1, y1, and they are passed on without
    // sorting.
    x0 = roiBox[0];
    y0 = roiBox[1];
    x1 = roiBox[2];
    y1 = roiBox[3];
    return true;
}

std::vector<unsigned> FakeHost::getRoiRasterFiberIndexes()
{
    calls.push_back("getRoiRasterFiberIndexes");
    return hasRoi ? roiRasterFibers : std::vector<unsigned>();
}

bool FakeHost::getApplicationType(QString& type)
{
    calls.push_back("getApplicationType");
    // Written even when the result is false, unlike the outputs of getRoiBBox().
    type = applicationType;
    return hasApplicationType;
}

void FakeHost::notifyFileSystemModification(const QString& path)
{
    calls.push_back("notifyFileSystemModification");
    notifiedFiles.push_back(path);
}

QImage FakeHost::grabViewerImage(GrabViewerType)
{
    calls.push_back("grabViewerImage");
    return grab;
}

QString FakeHost::movieFileName(bool shortForm)
{
    calls.push_back("movieFileName");
    return shortForm ? movieTitle : moviePath;
}

bool FakeHost::getCurrentFrame(int& index)
{
    calls.push_back("getCurrentFrame");
    index = currentFrame;
    return true;
}

bool FakeHost::getNbFrames(unsigned& count)
{
    calls.push_back("getNbFrames");
    count = nbFrames;
    return true;
}

void FakeHost::setCurrentFrame(int index)
{
    calls.push_back("setCurrentFrame");
    // Not checked against nbFrames; getCurrentFrame() gives back whatever was set.
    currentFrame = index;
}

void FakeHost::stopPlaying()
{
    calls.push_back("stopPlaying");
    playing = false;
}

void FakeHost::refreshFrame() { calls.push_back("refreshFrame"); }

bool FakeHost::getRawFrame(int index, const void*& data, int& widthInSamples)
{
    calls.push_back("getRawFrame");
    const auto it = frames.find(index);
    // Frames are found by index in what the test stored, independently of nbFrames, so a gap can
    // play an unreadable frame.
    if (it == frames.end())
        return false;
    // Points into the stored frame, so it holds only until that entry is changed or removed. One
    // frameWidth serves all frames.
    data = it->second.data();
    widthInSamples = frameWidth;
    return true;
}

bool FakeHost::getFrameTime(timeval* time)
{
    calls.push_back("getFrameTime");
    if (!hasFrameTimes)
        return false;
    // A null pointer is accepted, for a caller that only asks whether frame times exist.
    if (time)
        *time = frameTime;
    return true;
}

bool FakeHost::getStartTime(timeval& time)
{
    calls.push_back("getStartTime");
    // Succeeds even when hasFrameTimes is false; the two times are set independently.
    time = startTime;
    return true;
}

RenderEngineDescriptor FakeHost::currentRenderEngine()
{
    calls.push_back("currentRenderEngine");
    return renderEngine;
}

void FakeHost::renderTextAtWorld(float, float, float, const QString& text, const QFont&)
{
    calls.push_back("renderTextAtWorld");
    // Position and font are dropped; only the text can be checked.
    texts.push_back(text);
}

void FakeHost::requireRedrawImage() { calls.push_back("requireRedrawImage"); }

void FakeHost::executeCallbacks(PlugCallbackType type)
{
    calls.push_back("executeCallbacks");
    // The type is only noted, and subscribed plugins are not run; a test that wants a callback's
    // effect has to call the plugin itself.
    callbacks.push_back(type);
}

void FakeHost::executeCallbacks(PlugCallbackType type, Qt::MouseButtons, Qt::KeyboardModifiers)
{
    calls.push_back("executeCallbacks");
    // Buttons and modifiers are not kept.
    callbacks.push_back(type);
}

bool FakeHost::expertPrivilegesEnabled() const
{
    calls.push_back("expertPrivilegesEnabled");
    return expert;
}

bool FakeHost::setPlugAttribute(const QString& key, const QString& value)
{
    calls.push_back("setPlugAttribute");
    plugAttributes[key] = value;
    return true;
}

bool FakeHost::getPlugAttribute(const QString& key, QString& value)
{
    calls.push_back("getPlugAttribute");
    const auto it = plugAttributes.find(key);
    if (it == plugAttributes.end())
        return false;
    value = it->second;
    return true;
}

bool FakeHost::removePlugAttribute(const QString& fullKey)
{
    calls.push_back("removePlugAttribute");
    // Removal takes the key with its prefix, while setPlugAttribute() and getPlugAttribute() use
    // it as given: "plug_zoom" loses its 5 leading characters and erases "zoom". A key without the
    // prefix erases nothing, and the result is true either way.
    if (fullKey.startsWith(QLatin1String("plug_")))
        plugAttributes.erase(fullKey.mid(5));
    return true;
}

} // namespace test
} // namespace qv

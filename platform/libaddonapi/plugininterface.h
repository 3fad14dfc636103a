#ifndef QV_PLUGININTERFACE_H
#define QV_PLUGININTERFACE_H

#include <libaddonapi/plugintypes.h>
#include <libbasics/qvpalette.h>
#include <libmoviestore/dataiocommon.h>

#include <QImage>
#include <QString>
#include <Qt>
#include <cstdint>
#include <sys/time.h>
#include <vector>

class QFont;
class QWidget;

namespace qv {

class PluginBase;
class RoiManager;
class StatProvider;
class UserVar;

// The host object of one player, handed to its plug-ins and renders; they hold a
// pointer and never own it. Every member is virtual with a neutral answer (empty, 0,
// false, nothing done) so that a host, or a test's fake host, overrides what it
// serves. Boolean results are false when the value is missing. The inline members
// under "Other names" are the names some callers use; each forwards to one member
// above and is not meant to be overridden. GUI thread only.
class PluginInterface
{
public:
    PluginInterface();
    virtual ~PluginInterface();
    PluginInterface(const PluginInterface&) = delete;
    PluginInterface& operator=(const PluginInterface&) = delete;

    // --- Player, palette --------------------------------------------------------
    // Parent of plug-in dialogs.
    virtual QWidget* playerWidget();
    virtual bool isPlaying();
    // The palette in use; a default palette without host data.
    virtual const QvPalette& currentPalette() const;
    virtual QvPalette defaultPalette() const;
    // Then PCB_PALMODIFIED subscribers are told.
    virtual void setPalette(const QvPalette& palette);
    // A palette by name from the palette manager's folders (shipped, then the user's);
    // a freshly constructed palette when unknown.
    virtual QvPalette palette(const QString& name) const;

    // --- Fibres -----------------------------------------------------------------
    // Raster positions, flat column, row pairs, one per fibre.
    virtual std::vector<unsigned> getRasterFiberIndexes();
    // Fibre centres in world coordinates, flat x, y pairs, same order.
    virtual std::vector<float> getWorldFiberCenters();
    // Fibre centres in 0..1 along each axis, flat x, y pairs, same order.
    virtual std::vector<float> getFiberCenters();
    // The raster positions of the fibres inside the current ROI, flat pairs.
    virtual std::vector<unsigned> getRoiRasterFiberIndexes();
    // x0, y0, x1, y1 in raster coordinates.
    virtual std::vector<unsigned> getBundleBboxCoords();

    // --- Image and view geometry ------------------------------------------------
    virtual bool isImageLoaded();
    // Field of view in micrometres; false without scale information.
    virtual bool getFieldOfView(float& width, float& height);
    virtual int getBlackLevel();
    // The level whose look-up-table entry renders show black.
    virtual std::uint16_t getMaskLevel();
    virtual bool isMosaicingEnabled();
    virtual int getImageWidth();
    virtual int getImageHeight();
    // World size, y upwards.
    virtual float getWorldImageWidth();
    virtual float getWorldImageHeight();
    virtual int getViewerWidth();
    virtual int getViewerHeight();
    virtual void prepareViewerResize();
    // Scale 0 fits the view to the window.
    virtual void resizeViewer(float scale);
    // Viewer pixel (origin top left) to world.
    virtual void viewerToWorld(int x, int y, float* wx, float* wy);
    virtual void rasterToWorld(float x, float y, float* wx, float* wy);
    virtual void worldToImage(float wx, float wy, float& ix, float& iy);
    virtual bool getZoom(float& zoom, int& panX, int& panY);
    // Pixel value divided by 65535.
    virtual float getNormalizedPixelValue(unsigned x, unsigned y);
    virtual QImage grabViewerImage(GrabViewerType type);
    // Position of the current mouse event: world, pixel, viewer.
    virtual float getImageMouseX();
    virtual float getImageMouseY();
    virtual int getMousePixelX();
    virtual int getMousePixelY();
    virtual int getMouseViewerX();
    virtual int getMouseViewerY();
    // x0, y0, x1, y1 of the current ROI; false without ROI.
    virtual bool getRoiBBox(float& x0, float& y0, float& x1, float& y1);

    // --- Movie and playback -----------------------------------------------------
    // Full path, or the form shown in window titles.
    virtual QString movieFileName(bool shortForm);
    // Shows the mean of the last n frames; 0 switches it off.
    virtual void setFrameAccumulation(int n);
    virtual bool getCurrentFrame(int& index);
    virtual bool getNbFrames(unsigned& count);
    virtual void setCurrentFrame(int index);
    virtual void stopPlaying();
    virtual void refreshFrame();
    virtual bool openMovieFile(const QString& path);
    // The current frame's raw data.
    virtual bool getRawImage(void*& data, QVImagePixelType& type, int& width, int& height);
    // Width of a frame row in samples.
    virtual int getFrameDataWidth();
    // A frame by index: data and row width in samples; false when it cannot be had.
    virtual bool getRawFrame(int index, const void*& data, int& widthInSamples);
    // The recording's offset from UTC in seconds; *known: the movie gives one, *shown:
    // it is to be written after times. Either pointer may be null.
    virtual int getTimeZoneOffset(bool* known, bool* shown);
    // The current frame's time, UTC.
    virtual bool getFrameTime(timeval* time);
    // Frame 0's time; false when the movie has no frame times.
    virtual bool getStartTime(timeval& time);
    // 1 real time, k > 0 k times, -n n frames per second.
    virtual float getReplaySpeed();
    virtual void setReplaySpeed(float speed);
    // Per-movie plug-in data; key gets the "plug_" prefix. Writes go to the movie file;
    // false when it cannot be written (the movie then keeps its former attributes).
    virtual bool setPlugAttribute(const QString& key, const QString& value);
    virtual bool getPlugAttribute(const QString& key, QString& value);
    virtual bool removePlugAttribute(const QString& fullKey);
    // Fills var._value from the movie; false when the movie lacks it.
    virtual bool getUserVar(UserVar& var);
    virtual void reloadUserVars();
    // Distortion angles in radians.
    virtual bool getDistortions(float* theta0, float* theta1);

    // --- Render engines and drawing ----------------------------------------------
    virtual std::vector<RenderEngineDescriptor> getRenderEngineList();
    virtual bool setRenderEngine(RenderEngineType type);
    virtual RenderEngineDescriptor currentRenderEngine();
    // In the current colour, viewer pixels or world coordinates.
    virtual void renderTextAt(int x, int y, const QString& text, const QFont& font);
    virtual void renderTextAtWorld(float x, float y, float z, const QString& text, const QFont& font);
    virtual void osdRenderText(const QString& text);
    virtual void requireRedrawImage();

    // --- Plug-in framework ------------------------------------------------------
    // Subscriptions of plug-in objects to host events (PluginBase::registerCallback).
    virtual void registerCallback(PluginBase* plugin, PlugCallbackType type);
    virtual void removeCallback(PluginBase* plugin, PlugCallbackType type);
    // Runs every hook registered for type, synchronously.
    virtual void executeCallbacks(PlugCallbackType type);
    virtual void executeCallbacks(PlugCallbackType type, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    virtual void excludeOtherPlugins(PluginBase* plugin);
    virtual RoiManager* getRoiManager();
    // "acquisition" on the live viewer.
    virtual QString getEnvironment();
    virtual PluginContext getContext();
    virtual bool expertPrivilegesEnabled() const;
    virtual void notifyFileSystemModification(const QString& path);
    virtual bool getApplicationType(QString& type);
    virtual void addStatProvider(StatProvider* provider);
    virtual void statProviderReady(const QString& label, bool ready);

    // --- Other names --------------------------------------------------------------
    QString getMovieFileName(bool shortForm) { return movieFileName(shortForm); }
    // Form 0: the path; 1: the window-title form.
    QString getFileName(int form) { return movieFileName(form == 1); }
    bool getCurrNumFrame(unsigned& index)
    {
        int i = 0;
        if (!getCurrentFrame(i) || i < 0)
            return false;
        index = static_cast<unsigned>(i);
        return true;
    }
    const QvPalette& getPalette() const { return currentPalette(); }
    bool isFrameDisplayed() { return isImageLoaded(); }
    void stopPlayback() { stopPlaying(); }
    std::vector<unsigned> getRasterFiberIndexVec() { return getRasterFiberIndexes(); }
    std::vector<float> getWorldFiberCenterVec() { return getWorldFiberCenters(); }
    float getFiberValue(unsigned x, unsigned y) { return getNormalizedPixelValue(x, y); }
    bool getFov(float& width, float& height) { return getFieldOfView(width, height); }
    float imageWorldWidth() { return getWorldImageWidth(); }
    float imageWorldHeight() { return getWorldImageHeight(); }
    void screenToWorld(int x, int y, float& wx, float& wy) { viewerToWorld(x, y, &wx, &wy); }
    void renderText(float x, float y, float z, const QString& text, const QFont& font)
    {
        renderTextAtWorld(x, y, z, text, font);
    }
    RenderEngineDescriptor getRenderEngineDescriptor() { return currentRenderEngine(); }
    // For callers passing the grab type as a number.
    QImage grabViewerImage(int type) { return grabViewerImage(static_cast<GrabViewerType>(type)); }

    // Modifiers of the current event.
    Qt::KeyboardModifiers _keyboardModifiers;
};

} // namespace qv

#endif

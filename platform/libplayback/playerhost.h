#ifndef QV_PLAYERHOST_H
#define QV_PLAYERHOST_H

#include <libaddonapi/plugininterface.h>
#include <libaddonapi/roi.h>
#include <libplayback/pluginset.h>

#include <QRect>
#include <QStringList>
#include <map>
#include <vector>

namespace qv {

class MoviePlayer;
class WStatPanel;

// The host object of one movie player: what its viewer and its plug-ins ask of the
// player, served from the player's movie and viewer, and the player's plug-in objects
// (PluginSet). Chosen answers where the interface leaves them open:
// - getBlackLevel is the movie's integer attribute "black", 0 without it;
// - getDistortions gives the movie's "sinus_disto_t0" and "sinus_disto_t1" (radians);
//   false unless both are there and finite;
// - expertPrivilegesEnabled: the logged user holds ROLE_SUPPORT or ROLE_DEV, asked anew
//   at every call so that a new login counts at once;
// - getTimeZoneOffset is the movie's "utc_offset_seconds"; shown when it is trustable;
// - getUserVar reads the attribute named by the variable (UserVar::keyOf), the comment
//   through the movie's comment decoding; reloadUserVars rereads the header;
// - osdRenderText lines are collected during the redraw hooks and drawn afterwards, in
//   white on dark boxes, one under another from the top left corner of the view; a line
//   wider than the view is cut at spaces into more rows when each of its words fits;
// - setFrameAccumulation(n) averages the current frame with n - 1 earlier ones;
// - setPlugAttribute and removePlugAttribute rewrite the movie's header in place
//   (ImageWriter::modifyAttribute, the old header kept on failure), the reader then
//   opens the movie again; false when the file cannot be written;
// - prepareViewerResize resets the zoom, keeping the frames averaged on screen, and gives
//   the viewer the frame on screen again;
//   resizeViewer(s) sizes the view to s times the frame, s = 0 to the frame fitted to the
//   screen;
// - getNormalizedPixelValue is the current frame's sample over 65535 (negative levels
//   read 0), 0 outside the frame; getRawFrame is false outside the movie;
// - getEnvironment is empty (a player replays; "acquisition" is the live viewer's).
// GUI thread only.
class PlayerHost : public PluginInterface
{
public:
    explicit PlayerHost(MoviePlayer& player);
    ~PlayerHost() override;

    PluginSet& plugins() { return _plugins; }
    // The lines of the last redraw's on-screen display.
    const QStringList& osdLines() const { return _osdDrawn; }
    // A row of the on-screen display as last drawn: its text and its box in the pixels of
    // the viewer's image widget.
    struct OsdRow
    {
        QString text;
        QRect box;
    };
    const std::vector<OsdRow>& osdRows() const { return _osdRows; }
    const std::vector<StatProvider*>& statProviders() const { return _statProviders; }
    bool isStatProviderReady(const QString& label) const;
    // The providers whose label was last reported ready, in registration order.
    std::vector<StatProvider*> readyStatProviders() const;
    // The panel told of readiness changes and of every event that may change values
    // (callbacks, redraw requests); null: none.
    void setStatPanel(WStatPanel* panel) { _statPanel = panel; }

    QWidget* playerWidget() override;
    bool isPlaying() override;
    const QvPalette& currentPalette() const override;
    QvPalette defaultPalette() const override;
    void setPalette(const QvPalette& palette) override;

    std::vector<unsigned> getRasterFiberIndexes() override;
    std::vector<float> getWorldFiberCenters() override;
    std::vector<float> getFiberCenters() override;
    std::vector<unsigned> getRoiRasterFiberIndexes() override;
    std::vector<unsigned> getBundleBboxCoords() override;

    bool isImageLoaded() override;
    // Movies carry nothing about the probe that rules mosaicing out: always true.
    bool isMosaicingEnabled() override;
    bool getFieldOfView(float& width, float& height) override;
    int getBlackLevel() override;
    std::uint16_t getMaskLevel() override;
    int getImageWidth() override;
    int getImageHeight() override;
    float getWorldImageWidth() override;
    float getWorldImageHeight() override;
    int getViewerWidth() override;
    int getViewerHeight() override;
    void prepareViewerResize() override;
    void resizeViewer(float scale) override;
    void viewerToWorld(int x, int y, float* wx, float* wy) override;
    void rasterToWorld(float x, float y, float* wx, float* wy) override;
    void worldToImage(float wx, float wy, float& ix, float& iy) override;
    bool getZoom(float& zoom, int& panX, int& panY) override;
    float getNormalizedPixelValue(unsigned x, unsigned y) override;
    QImage grabViewerImage(GrabViewerType type) override;
    using PluginInterface::grabViewerImage;
    float getImageMouseX() override;
    float getImageMouseY() override;
    int getMousePixelX() override;
    int getMousePixelY() override;
    int getMouseViewerX() override;
    int getMouseViewerY() override;
    bool getRoiBBox(float& x0, float& y0, float& x1, float& y1) override;

    QString movieFileName(bool shortForm) override;
    void setFrameAccumulation(int n) override;
    bool getCurrentFrame(int& index) override;
    bool getNbFrames(unsigned& count) override;
    void setCurrentFrame(int index) override;
    void stopPlaying() override;
    void refreshFrame() override;
    bool openMovieFile(const QString& path) override;
    bool getRawImage(void*& data, QVImagePixelType& type, int& width, int& height) override;
    int getFrameDataWidth() override;
    bool getRawFrame(int index, const void*& data, int& widthInSamples) override;
    int getTimeZoneOffset(bool* known, bool* shown) override;
    bool getFrameTime(timeval* time) override;
    bool getStartTime(timeval& time) override;
    float getReplaySpeed() override;
    void setReplaySpeed(float speed) override;
    bool setPlugAttribute(const QString& key, const QString& value) override;
    bool getPlugAttribute(const QString& key, QString& value) override;
    bool removePlugAttribute(const QString& fullKey) override;
    bool getUserVar(UserVar& var) override;
    void reloadUserVars() override;
    bool getDistortions(float* theta0, float* theta1) override;

    std::vector<RenderEngineDescriptor> getRenderEngineList() override;
    bool setRenderEngine(RenderEngineType type) override;
    RenderEngineDescriptor currentRenderEngine() override;
    void renderTextAt(int x, int y, const QString& text, const QFont& font) override;
    void renderTextAtWorld(float x, float y, float z, const QString& text, const QFont& font) override;
    void osdRenderText(const QString& text) override;
    void requireRedrawImage() override;

    void registerCallback(PluginBase* plugin, PlugCallbackType type) override;
    void removeCallback(PluginBase* plugin, PlugCallbackType type) override;
    void executeCallbacks(PlugCallbackType type) override;
    void executeCallbacks(PlugCallbackType type, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) override;
    void excludeOtherPlugins(PluginBase* plugin) override;
    RoiManager* getRoiManager() override;
    PluginContext getContext() override;
    void notifyFileSystemModification(const QString& path) override;
    bool getApplicationType(QString& type) override;
    bool expertPrivilegesEnabled() const override;
    void addStatProvider(StatProvider* provider) override;
    void statProviderReady(const QString& label, bool ready) override;

private:
    void _drawOsd();
    bool _rewriteAttributes(const QString& removeKey, const QString& setKey, const QString& value);

    MoviePlayer& _player;
    RoiManager _roiManager;
    PluginSet _plugins;
    QStringList _osd;
    QStringList _osdDrawn;
    std::vector<OsdRow> _osdRows;
    bool _collectingOsd = false;
    std::vector<StatProvider*> _statProviders;
    std::map<QString, bool> _statReady;
    WStatPanel* _statPanel = nullptr;
};

} // namespace qv

#endif

#ifndef QV_TEST_FAKEHOST_H
#define QV_TEST_FAKEHOST_H

#include <libaddonapi/plugininterface.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qv {
namespace test {

// A plug-in host for tests: answers with the values set in its public fields and
// records, in order, the name of every member called and every callback fired.
class FakeHost : public PluginInterface
{
public:
    using PluginInterface::grabViewerImage;

    // Answers.
    QvPalette palette;
    bool imageLoaded = true;
    bool playing = false;
    int imageWidth = 0;
    int imageHeight = 0;
    float worldWidth = 0.0f;
    float worldHeight = 0.0f;
    int viewerWidth = 0;
    int viewerHeight = 0;
    int currentFrame = 0;
    unsigned nbFrames = 0;
    int blackLevel = 0;
    std::uint16_t maskLevel = 0;
    std::vector<unsigned> rasterFibers;
    std::vector<float> worldCenters;
    std::vector<float> fiberCenters;
    // Frames by index, 16-bit samples, rows of frameWidth samples.
    std::map<int, std::vector<std::int16_t>> frames;
    int frameWidth = 0;
    QString moviePath;
    QString movieTitle;
    bool hasFieldOfView = false;
    float fovWidth = 0.0f;
    float fovHeight = 0.0f;
    float pixelValue = 0.0f;
    RenderEngineDescriptor renderEngine;
    bool expert = false;
    float worldPerViewerPixel = 1.0f;
    QImage grab;
    timeval startTime {};
    timeval frameTime {};
    bool hasFrameTimes = true;
    // Plug-in side answers.
    float replaySpeed = 1.0f;
    std::map<int, QString> userVars; // by UserVarID
    int timeZoneOffset = 0;
    bool timeZoneKnown = false;
    bool timeZoneShown = false;
    QString environment;
    // The current raw frame (not owned), its type and size; none when rawData is null.
    const void* rawData = nullptr;
    QVImagePixelType rawType = QV_UNKNOWN;
    // The current ROI: its bounding box in world coordinates and the raster pairs of the
    // fibres inside it.
    bool hasRoi = false;
    float roiBox[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<unsigned> roiRasterFibers;
    // Answers getNormalizedPixelValue by position when set (else pixelValue).
    std::function<float(unsigned, unsigned)> pixelValueAt;
    QString applicationType;
    bool hasApplicationType = false;
    // Plug-in attributes by key without the "plug_" prefix.
    std::map<QString, QString> plugAttributes;

    // Records.
    mutable std::vector<std::string> calls;
    std::vector<PlugCallbackType> callbacks;
    // Text drawn through renderTextAtWorld.
    std::vector<QString> texts;
    // Plug-in side records.
    std::set<std::pair<PluginBase*, PlugCallbackType>> subscriptions;
    std::vector<QString> osdLines;
    std::vector<float> replaySpeeds;
    std::vector<int> accumulations;
    std::vector<float> resizes;
    std::vector<StatProvider*> statProviders;
    std::vector<std::pair<QString, bool>> statReady;
    std::vector<PluginBase*> excluded;
    std::vector<QString> notifiedFiles;

    bool subscribed(PluginBase* plugin, PlugCallbackType type) const;

    bool called(const std::string& name) const;
    void clearRecords();

    const QvPalette& currentPalette() const override;
    void setPalette(const QvPalette& p) override;
    bool isPlaying() override;
    std::vector<unsigned> getRasterFiberIndexes() override;
    std::vector<float> getWorldFiberCenters() override;
    std::vector<float> getFiberCenters() override;
    bool isImageLoaded() override;
    bool getFieldOfView(float& width, float& height) override;
    int getBlackLevel() override;
    std::uint16_t getMaskLevel() override;
    int getImageWidth() override;
    int getImageHeight() override;
    float getWorldImageWidth() override;
    float getWorldImageHeight() override;
    int getViewerWidth() override;
    int getViewerHeight() override;
    void viewerToWorld(int x, int y, float* wx, float* wy) override;
    float getNormalizedPixelValue(unsigned x, unsigned y) override;
    QImage grabViewerImage(GrabViewerType type) override;
    QString movieFileName(bool shortForm) override;
    bool getCurrentFrame(int& index) override;
    bool getNbFrames(unsigned& count) override;
    void setCurrentFrame(int index) override;
    void stopPlaying() override;
    void refreshFrame() override;
    bool getRawFrame(int index, const void*& data, int& widthInSamples) override;
    bool getFrameTime(timeval* time) override;
    bool getStartTime(timeval& time) override;
    RenderEngineDescriptor currentRenderEngine() override;
    void renderTextAtWorld(float x, float y, float z, const QString& text, const QFont& font) override;
    void requireRedrawImage() override;
    void executeCallbacks(PlugCallbackType type) override;
    void executeCallbacks(PlugCallbackType type, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) override;
    bool expertPrivilegesEnabled() const override;
    // Maps as the viewer's texture render does, the longer side spanning 0..1.
    void worldToImage(float wx, float wy, float& ix, float& iy) override;
    bool getRawImage(void*& data, QVImagePixelType& type, int& width, int& height) override;
    bool getRoiBBox(float& x0, float& y0, float& x1, float& y1) override;
    std::vector<unsigned> getRoiRasterFiberIndexes() override;
    bool getApplicationType(QString& type) override;
    void notifyFileSystemModification(const QString& path) override;

    void registerCallback(PluginBase* plugin, PlugCallbackType type) override;
    void removeCallback(PluginBase* plugin, PlugCallbackType type) override;
    void excludeOtherPlugins(PluginBase* plugin) override;
    void osdRenderText(const QString& text) override;
    float getReplaySpeed() override;
    void setReplaySpeed(float speed) override;
    void setFrameAccumulation(int n) override;
    void prepareViewerResize() override;
    void resizeViewer(float scale) override;
    bool getUserVar(UserVar& var) override;
    void reloadUserVars() override;
    int getTimeZoneOffset(bool* known, bool* shown) override;
    QString getEnvironment() override;
    void addStatProvider(StatProvider* provider) override;
    void statProviderReady(const QString& label, bool ready) override;
    bool setPlugAttribute(const QString& key, const QString& value) override;
    bool getPlugAttribute(const QString& key, QString& value) override;
    // fullKey with the "plug_" prefix.
    bool removePlugAttribute(const QString& fullKey) override;
};

} // namespace test
} // namespace qv

#endif

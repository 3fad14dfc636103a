#ifndef QV_PLAYERHOST_H
#define QV_PLAYERHOST_H

#include <libaddonapi/plugininterface.h>

namespace qv {

class MoviePlayer;

// The host object of one movie player: what its viewer (and later its plug-ins) ask
// of the player, served from the player's movie and viewer. Members not overridden
// here keep the neutral answers of PluginInterface. No plug-in is loaded yet, so
// callbacks reach nobody. GUI thread only.
class PlayerHost : public PluginInterface
{
public:
    explicit PlayerHost(MoviePlayer& player);
    ~PlayerHost() override;

    QWidget* playerWidget() override;
    bool isPlaying() override;
    const QvPalette& currentPalette() const override;
    QvPalette defaultPalette() const override;
    void setPalette(const QvPalette& palette) override;

    bool isImageLoaded() override;
    bool getFieldOfView(float& width, float& height) override;
    std::uint16_t getMaskLevel() override;
    int getImageWidth() override;
    int getImageHeight() override;
    int getViewerWidth() override;
    int getViewerHeight() override;
    QImage grabViewerImage(GrabViewerType type) override;
    using PluginInterface::grabViewerImage;

    QString movieFileName(bool shortForm) override;
    bool getCurrentFrame(int& index) override;
    bool getNbFrames(unsigned& count) override;
    void setCurrentFrame(int index) override;
    void stopPlaying() override;
    void refreshFrame() override;
    bool getFrameTime(timeval* time) override;
    bool getStartTime(timeval& time) override;

private:
    MoviePlayer& _player;
};

} // namespace qv

#endif

#ifndef QV_IMAGEVIEWER_H
#define QV_IMAGEVIEWER_H

#include <libglcanvas/glrenderenginebase.h>

class QWidget;

namespace qv {

class QvPalette;

// Where a viewer is used: playback of a recorded movie or live acquisition.
enum ImageViewerContext
{
    IV_PLAYER = 0,
    IV_ACQ = 1
};

// What a player needs from any viewer: frames, freezing, image type, palette, forced
// ratio, its widget and acquisition notices. GUI thread only.
class ImageViewer
{
public:
    explicit ImageViewer(ImageViewerContext context) : _viewerContext(context) {}
    virtual ~ImageViewer();

    // data: tightly packed rows of the current image type.
    virtual void viewImage(int width, int height, const void* data) = 0;
    virtual void freeze(int, int, const void*) {}
    virtual void showCurrentViewer() {}
    virtual QWidget* getQWidget() = 0;
    virtual void imageType(GlivImageType type) = 0;
    virtual GlivImageType imageType() = 0;
    virtual void palette(const QvPalette& palette) = 0;
    virtual const QvPalette* palette() const = 0;
    virtual void notifyStartAcquisition() {}
    virtual void notifyStopAcquisition() {}
    // ratio <= 0 returns to the frame's own ratio.
    virtual void forceImageRatio(float ratio) = 0;

    ImageViewerContext viewerContext() const { return _viewerContext; }

protected:
    ImageViewerContext _viewerContext;
};

} // namespace qv

#endif

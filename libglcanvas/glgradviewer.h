#ifndef QV_GLGRADVIEWER_H
#define QV_GLGRADVIEWER_H

#include <libglcanvas/glimageviewer.h>
#include <libglcanvas/imageviewer.h>
#include <libglcanvas/wgradient.h>

#include <QHBoxLayout>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace qv {

class GradMapper;

// The form of the gradient viewer: an image viewer with a 100-pixel palette bar at its right.
class Ui_GLgradViewerBase
{
public:
    QHBoxLayout* hboxLayout = nullptr;
    GLImageViewer* viewer = nullptr;
    WGradient* gradient = nullptr;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};

// An image viewer with a palette bar beside it, kept in step by a GradMapper; usable
// wherever an ImageViewer is expected. Event 1007 (QEvent::User + 7) shows the last frame
// again, from the gradient viewer's own copy. GUI thread only.
class GLgradViewer : public QWidget, public Ui_GLgradViewerBase, public ImageViewer
{
    Q_OBJECT

public:
    enum
    {
        ShowLastFrameEvent = 1007
    };

    explicit GLgradViewer(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~GLgradViewer() override;

    bool event(QEvent* e) override;

    QWidget* getQWidget() override { return this; }
    void viewImage(int width, int height, const void* data) override;
    void freeze(int width, int height, const void* data) override;
    void forceImageRatio(float ratio) override;
    void imageType(GlivImageType type) override;
    GlivImageType imageType() override;
    void palette(const QvPalette& p) override;
    const QvPalette* palette() const override;

    void cropPal16(short min, short max);
    float palMin();
    float palMax();
    void palMin(float v);
    void palMax(float v);
    void repaintImage();
    int imageWidgetWidth();
    int imageWidgetHeight();
    void decimator(unsigned int step);
    void resetViewport();
    int imagePixWidth();
    int imagePixHeight();
    float imageWorldWidth();
    float imageWorldHeight();
    int imagePixMouseX();
    int imagePixMouseY();
    float imageWorldMouseX();
    float imageWorldMouseY();
    int imageWidgetMouseX();
    int imageWidgetMouseY();
    float imagePixValue(unsigned int x, unsigned int y);
    unsigned char imagePixCharValue(unsigned int x, unsigned int y);
    float worldPointValue(float wx, float wy);
    unsigned char worldPointCharValue(float wx, float wy);
    void setScale(float scale);
    float getScale();
    void coordWidgetToWorld(int x, int y, float& wx, float& wy);
    void setImageSmooth(bool smooth);
    void setAccuNbFrames(unsigned int n);
    const std::uint32_t* imageDataRGBA();
    void renderText(int x, int y, const QString& text, const QFont& font);
    void renderText(float x, float y, float z, const QString& text, const QFont& font);

    GradMapper* mapper() const { return _gmapper; }

signals:
    void paletteChanged(const qv::QvPalette& pal);

private:
    GradMapper* _gmapper = nullptr;
    unsigned int _frameWidth = 0;
    unsigned int _frameHeight = 0;
    const void* _frameData = nullptr; // the caller's; _frameCopy is what event 1007 shows
    std::vector<unsigned char> _frameCopy;
};

} // namespace qv

#endif

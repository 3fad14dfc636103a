#ifndef QV_GRADMAPPER_H
#define QV_GRADMAPPER_H

#include <libglcanvas/glrenderenginebase.h>

#include <libbasics/qvpalette.h>

#include <QObject>

namespace qv {

class GLImageViewer;
class WGradient;

// Keeps an image viewer and a palette bar in step: a palette edited on the bar, or set
// here, goes to the viewer with the mapper's crop range and back to the bar, then
// `paletteChanged` is emitted. Owns neither widget. GUI thread only.
class GradMapper : public QObject
{
    Q_OBJECT

public:
    GradMapper(WGradient* grad, GLImageViewer* viewer);
    ~GradMapper() override;

    const QvPalette& palette() const { return _pal; }
    void updatePalette();
    // The crop range of every palette handed on; only the viewer gets it at once.
    void cropPal16(short min, short max);
    // Resets to the default palette.
    void imageType(GlivImageType type);
    void palMin(float v);
    void palMax(float v);

public slots:
    void palette(const qv::QvPalette& p);

signals:
    void paletteChanged(const qv::QvPalette& pal);

private:
    void _handOn();

    GLImageViewer* _view; // not owned
    WGradient* _grad;     // not owned
    QvPalette _pal;
    GlivImageType _type = GLIV_2D_PAL16;
    int _cropMinShort = 0;
    int _cropMaxShort = 0;
};

} // namespace qv

#endif

/*
 * Passes palette edits from the bar to the viewer and back, putting its own crop range into each
 * palette on the way. The palette slot, palMin and palMax end in _handOn, while cropPal16 goes
 * straight to the viewer.
 */
#include <libglcanvas/gradmapper.h>

#include <libglcanvas/glimageviewer.h>
#include <libglcanvas/wgradient.h>

namespace qv {

GradMapper::GradMapper(WGradient* grad, GLImageViewer* viewer) : QObject(nullptr), _view(viewer), _grad(grad)
{
    _pal.initDefault();
    _cropMinShort = _pal._cropMinInt;
    _cropMaxShort = _pal._cropMaxInt;
    connect(_grad, &WGradient::changed, this, qOverload<const QvPalette&>(&GradMapper::palette));
}

GradMapper::~GradMapper() = default;

void GradMapper::_handOn()
{
    // Viewer and bar are set before the signal, so listeners find both in step.
    _view->palette(_pal);
    _grad->palette(_pal);
    _grad->update();
    emit paletteChanged(_pal);
}

void GradMapper::palette(const QvPalette& p)
{
    _pal = p;
    // An incoming palette carries its own limits: after cropPal16(100, 2000) they are replaced by
    // 100 and 2000.
    _pal._cropMinInt = _cropMinShort;
    _pal._cropMaxInt = _cropMaxShort;
    _handOn();
}

void GradMapper::updatePalette() { _handOn(); }

void GradMapper::cropPal16(short min, short max)
{
    _cropMinShort = min;
    _cropMaxShort = max;
    _pal._cropMinInt = min;
    _pal._cropMaxInt = max;
    _view->palette(_pal);
}

void GradMapper::imageType(GlivImageType type)
{
    _type = type;
    QvPalette p;
    p.initDefault();
    palette(p);
}

void GradMapper::palMin(float v)
{
    if (!_pal._nodes.empty())
        _pal._nodes.front()._val = v;
    _handOn();
}

void GradMapper::palMax(float v)
{
    if (!_pal._nodes.empty())
        _pal._nodes.back()._val = v;
    _handOn();
}

} // namespace qv

/*
 * Measures a line dragged over the image and draws it with its length. Activation needs a field of
 * view and then listens for redraws and left presses; a press sets both ends and adds the move and
 * release callbacks, and the release takes these two away while the line stays. The ends are kept
 * in the image's world coordinates and turned into micrometres in distance(). The colour comes
 * from the plug-in's own storage and is also kept as floats for OpenGL.
 */
#include "plugscale.h"
#include "pluginguiscale.h"

#include <libcontrols/dialogservice.h>

#include <GL/gl.h>
#include <QApplication>
#include <algorithm>
#include <cmath>

namespace qv {

PlugScale::PlugScale(PluginInterface* host) : PluginTmpl(host), _store(std::string("scale")) {}

PlugScale::~PlugScale() = default;

void PlugScale::getBelongedExclusionList(std::list<QString>& groups) { groups = {QStringLiteral("roi")}; }

void PlugScale::getRequiredExclusionList(std::list<QString>& groups) { groups = {QStringLiteral("roi")}; }

void PlugScale::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugScale::_readColor()
{
    QColor c;
    // White is used while no colour has been stored.
    if (!_store.get(QStringLiteral("color"), c))
        c = QColor(QStringLiteral("white"));
    _col = c;
    setColor(_col);
}

void PlugScale::init()
{
    _readColor();
    registerCallback(PCB_LOADMOVIE, false);
}

void PlugScale::setDefault()
{
    activate(false);
    _store.init();
    _readColor();
}

void PlugScale::setColor(const QColor& c)
{
    _col = c;
    // OpenGL takes components from 0 to 1, so a red of 51 becomes 0.2.
    _r = float(c.red()) / 255.0f;
    _g = float(c.green()) / 255.0f;
    _b = float(c.blue()) / 255.0f;
    if (_parent)
        _parent->requireRedrawImage();
}

void PlugScale::store()
{
    _store.set(QStringLiteral("color"), _col);
    _store.save();
}

void PlugScale::loadMovie() { activate(false); }

void PlugScale::activateImpl(bool on)
{
    if (on) {
        // -1 lies outside the image, so _inside rejects the start point until a press has set a
        // real one.
        _xa = _ya = _xb = _yb = -1.0f;
        float fw = 0.0f, fh = 0.0f;
        if (!_parent->getFov(fw, fh)) {
            DialogService::instance()->warning(QApplication::activeWindow(), tr("Warning!"),
                                               tr("Scale information not available."), QMessageBox::Ok,
                                               QMessageBox::Ok);
            // Takes the activation back; the return keeps the callbacks below from being
            // registered after that.
            activate(false);
            return;
        }
        registerCallback(PCB_REDRAW, false);
        registerCallback(PCB_IMGMOUSEPRESSLEFT, false);
    } else {
        // Move and release are included because the plug-in can be switched off in the middle of a
        // drag.
        for (PlugCallbackType t : {PCB_IMGMOUSEPRESSLEFT, PCB_REDRAW, PCB_IMGMOUSERELEASELEFT, PCB_IMGMOUSEMOVE})
            removeCallback(t);
    }
    if (_gui)
        _gui->updateGuiState();
    _parent->requireRedrawImage();
}

bool PlugScale::_inside(float x, float y)
{
    // The borders count as inside: with a width of 512, both 0 and 512 pass.
    return !(x < 0.0f || x > _parent->imageWorldWidth() || y < 0.0f || y > _parent->imageWorldHeight());
}

void PlugScale::imageMousePressLeft()
{
    const float x = _parent->getImageMouseX();
    const float y = _parent->getImageMouseY();
    // Set before the test, so a press outside also gives up the old line, and the start left
    // outside makes imageMouseMove do nothing.
    _xa = _xb = x;
    _ya = _yb = y;
    if (!_inside(x, y))
        return;
    registerCallback(PCB_REDRAW, false);
    registerCallback(PCB_IMGMOUSERELEASELEFT, false);
    registerCallback(PCB_IMGMOUSEMOVE, false);
}

void PlugScale::imageMouseMove()
{
    if (!_inside(_xa, _ya))
        return;
    const float x = _parent->getImageMouseX();
    const float y = _parent->getImageMouseY();
    // A drag past the border stops at it: with a width of 512, 600 becomes 512 and -5 becomes 0.
    _xb = std::max(0.0f, std::min(x, _parent->imageWorldWidth()));
    _yb = std::max(0.0f, std::min(y, _parent->imageWorldHeight()));
    _parent->requireRedrawImage();
}

void PlugScale::imageMouseReleaseLeft()
{
    removeCallback(PCB_IMGMOUSERELEASELEFT);
    removeCallback(PCB_IMGMOUSEMOVE);
    registerCallback(PCB_IMGMOUSEPRESSLEFT, false);
    _parent->requireRedrawImage();
}

// Scales each axis by itself, as the field of view and the image may differ in proportion. With
// 200 micrometres over 400 units on both axes, a line of 60 by 80 units is 30 by 40 micrometres,
// so 50 long.
float PlugScale::distance()
{
    float fw = 0.0f, fh = 0.0f;
    _parent->getFov(fw, fh);
    const float w = _parent->imageWorldWidth();
    const float h = _parent->imageWorldHeight();
    // An image without size would divide by zero below.
    if (w <= 0.0f || h <= 0.0f)
        return 0.0f;
    const float dx = fw / w * (_xb - _xa);
    const float dy = fh / h * (_yb - _ya);
    return std::sqrt(dx * dx + dy * dy);
}

void PlugScale::redraw()
{
    _parent->osdRenderText(QStringLiteral("d=%1 %2m").arg(double(distance()), 0, 'f', 1).arg(QChar(0x00B5)));
    // Saved here and put back at the end, so lines drawn later keep their width.
    GLfloat width = 1.0f;
    glGetFloatv(GL_LINE_WIDTH, &width);
    glEnable(GL_LINE_SMOOTH);
    // Line smoothing works through the alpha value, so it needs blending to show.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glLineWidth(1.5f);
    glBegin(GL_LINES);
    glColor3f(_r, _g, _b);
    glVertex2f(_xa, _ya);
    glVertex2f(_xb, _yb);
    glEnd();
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_BLEND);
    glLineWidth(width);
}

} // namespace qv

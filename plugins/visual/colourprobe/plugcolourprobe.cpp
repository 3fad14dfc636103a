/*
 * Reads the intensity of one image pixel and shows it as text, with a small cross at the mouse
 * position. A left press registers the move, release and redraw callbacks; imageMouseMove() then
 * records the pixel and cross position, and redraw() shows them through readingText(). An _x of -1
 * marks that there is no reading, and redraw() then draws nothing. init() belongs before
 * activate(true): it resets the zoom that activation then refreshes.
 */
#include "plugcolourprobe.h"
#include "pluginguicolourprobe.h"

#include <libuseraccess/useraccess.h>

#include <GL/gl.h>
#include <cmath>

namespace qv {

PlugColourProbe::PlugColourProbe(PluginInterface* host) : PluginTmpl(host), _store(std::string("colourprobe")) {}

PlugColourProbe::~PlugColourProbe() = default;

void PlugColourProbe::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugColourProbe::init()
{
    QColor c;
    if (!_store.get(QStringLiteral("color"), c))
        c = QColor(QStringLiteral("Blue"));
    setColor(c);
    _x = -1;
    _zoom = 1.0f;
    _mask_level = _parent->getMaskLevel();
    _blacklevel = _parent->getBlackLevel();
}

void PlugColourProbe::setColor(const QColor& c)
{
    _col = c;
    _r = float(c.red()) / 255.0f;
    _g = float(c.green()) / 255.0f;
    _b = float(c.blue()) / 255.0f;
    _parent->requireRedrawImage();
}

void PlugColourProbe::store()
{
    _store.set(QStringLiteral("color"), _col);
    _store.save();
}

void PlugColourProbe::_refreshZoom()
{
    // A failed query or a zoom of 0 or less keeps the previous value, so _zoom stays above 0 and
    // redraw() can divide by it.
    float zoom = 1.0f;
    int panX = 0, panY = 0;
    if (_parent->getZoom(zoom, panX, panY) && zoom > 0.0f)
        _zoom = zoom;
}

void PlugColourProbe::zoomChanged()
{
    _refreshZoom();
    _parent->requireRedrawImage();
}

void PlugColourProbe::renderChanged()
{
    _refreshZoom();
    _parent->requireRedrawImage();
}

void PlugColourProbe::activateImpl(bool on)
{
    _parent->osdRenderText(QString());
    _refreshZoom();
    if (on) {
        for (PlugCallbackType t : {PCB_IMGMOUSEPRESSLEFT, PCB_IMGZOOMCHANGED, PCB_RENDERCHANGED})
            registerCallback(t, false);
    } else {
        // More callbacks are removed than activation registers, because a press adds the move,
        // release and redraw ones later.
        for (PlugCallbackType t : {PCB_IMGMOUSEMOVE, PCB_IMGMOUSEPRESSLEFT, PCB_IMGMOUSERELEASELEFT, PCB_IMGZOOMCHANGED,
                                   PCB_RENDERCHANGED, PCB_REDRAW})
            removeCallback(t);
    }
    _parent->requireRedrawImage();
    if (_gui)
        _gui->updateGuiState();
}

void PlugColourProbe::imageMouseMove()
{
    const int sx = _parent->getMouseViewerX();
    const int sy = _parent->getMouseViewerY();
    pos_x = _parent->getImageMouseX();
    pos_y = _parent->getImageMouseY();
    if (sx >= 0 && sx < _parent->getViewerWidth() && sy >= 0 && sy < _parent->getViewerHeight()) {
        _x = _parent->getMousePixelX();
        _y = _parent->getMousePixelY();
    } else {
        _x = -1;
    }
    _parent->requireRedrawImage();
}

void PlugColourProbe::imageMousePressLeft()
{
    for (PlugCallbackType t : {PCB_IMGMOUSERELEASELEFT, PCB_IMGMOUSEMOVE, PCB_REDRAW})
        registerCallback(t, false);
    // Takes the reading at once, so that a press without movement shows a value.
    imageMouseMove();
}

void PlugColourProbe::imageMouseReleaseLeft()
{
    removeCallback(PCB_IMGMOUSERELEASELEFT);
    removeCallback(PCB_IMGMOUSEMOVE);
    registerCallback(PCB_IMGMOUSEPRESSLEFT, false);
}

QString PlugColourProbe::readingText()
{
    const int w = _parent->getImageWidth();
    // With an image width of 0, any _x of 0 or more returns here, before the division by w below.
    if (_x < 0 || _y < 0 || _x >= w || _y >= _parent->getImageHeight())
        return QString();
    // A frame narrower than the image (integer factor 0) would read pixel (0, 0).
    const int f = std::max(1, _parent->getFrameDataWidth() / w);
    // The frame can be finer than the image: a 1024 wide frame for a 512 wide image gives f = 2,
    // and pixel (10, 20) is read, and shown, as (20, 40).
    const float v = _parent->getFiberValue(unsigned(f * _x), unsigned(f * _y));
    // Rounds to the nearest integer, halves upward: 100.5 gives nearbyint(201.5) = 202, then 101,
    // while 100.4 gives 201, then 100. A black level of 20 turns 101 into 81.
    const long value = long(std::nearbyint(2.0 * 65535.0 * double(v) + 0.5)) / 2 - _blacklevel;
    if (value == _mask_level) {
        const User* user = SimpleSingleton<Rorazaveve>::instance()->loggedUser();
        if (!user || !user->hasRole(ROLE_ZRV))
            return QString();
    }
    return QStringLiteral("(%1, %2)=%3").arg(f * _x).arg(f * _y).arg(value);
}

void PlugColourProbe::redraw()
{
    const QString text = readingText();
    if (text.isEmpty())
        return;
    _parent->osdRenderText(text);
    if (_col == QColor(Qt::transparent))
        return;
    // Dividing by the zoom shortens the arms as the image grows: 0.01 at zoom 1, 0.005 at zoom 2.
    const float a = 0.01f / _zoom;
    glBegin(GL_LINES);
    glColor3f(_r, _g, _b);
    glVertex2f(pos_x - a, pos_y);
    glVertex2f(pos_x + a, pos_y);
    glVertex2f(pos_x, pos_y + a);
    glVertex2f(pos_x, pos_y - a);
    glEnd();
}

} // namespace qv

/*
 * Turns left clicks on the image into an angle and draws it over the frame. Activation needs a
 * field of view and then listens for mouse releases; the first release also subscribes to redraws.
 * Clicks gather in _wpts, the third one computes _theta, and redraw only paints what is stored
 * there. Switching off drops the points, so no measurement outlives its activation.
 */
#include "pluganglemeter.h"
#include "pluginguianglemeter.h"

#include <libaddonapi/glguards.h>
#include <libcontrols/dialogservice.h>

#include <GL/gl.h>
#include <QApplication>
#include <cmath>

namespace qv {

const QString DEGREES_STR = QStringLiteral("Degrees");
const QString RADIANS_STR = QStringLiteral("Radians");

PlugAngleMeter::PlugAngleMeter(PluginInterface* host) : PluginTmpl(host), _store(std::string("anglemeter")) {}

PlugAngleMeter::~PlugAngleMeter() = default;

void PlugAngleMeter::getBelongedExclusionList(std::list<QString>& groups) { groups = {QStringLiteral("roi")}; }

void PlugAngleMeter::getRequiredExclusionList(std::list<QString>& groups) { groups = {QStringLiteral("roi")}; }

void PlugAngleMeter::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

// Colour and unit fall back to white and degrees when nothing was stored. Only _col is set here;
// the components used for drawing are filled by setColor, which the button's toggle handler calls
// before it activates the plug-in.
void PlugAngleMeter::init()
{
    if (!_store.get(QStringLiteral("color"), _col))
        _col = QColor(QStringLiteral("white"));
    if (!_store.attributeChunk().get(QStringLiteral("unit"), _unit))
        _unit = DEGREES_STR;
    _wpts.clear();
    if (_gui)
        _gui->updateGuiState();
    // Subscribed here rather than on activation, and not removed when the tool is switched off.
    registerCallback(PCB_LOADMOVIE, false);
}

void PlugAngleMeter::setColor(const QColor& c)
{
    // The components are kept as 0 to 1 floats for glColor3f, so a red of 51 becomes 0.2.
    _col = c;
    _r = float(c.red()) / 255.0f;
    _g = float(c.green()) / 255.0f;
    _b = float(c.blue()) / 255.0f;
    _parent->requireRedrawImage();
}

void PlugAngleMeter::setUnit(const QString& u)
{
    _unit = u;
    _parent->requireRedrawImage();
}

void PlugAngleMeter::store()
{
    // The keys and the place of each value must match what init reads: the colour in the store
    // itself, the unit in its attribute chunk.
    _store.set(QStringLiteral("color"), _col);
    _store.attributeChunk().set(QStringLiteral("unit"), _unit);
    _store.save();
}

void PlugAngleMeter::loadMovie() { activate(false); }

void PlugAngleMeter::activateImpl(bool on)
{
    if (on) {
        float fw = 0.0f, fh = 0.0f;
        if (!_parent->getFov(fw, fh)) {
            DialogService::instance()->warning(QApplication::activeWindow(), tr("Warning!"),
                                               tr("Scale information not available."), QMessageBox::Ok,
                                               QMessageBox::Ok);
            // Leaves before the mouse callback is registered, since without a field of view the
            // clicks could not be scaled to micrometres.
            activate(false);
            return;
        }
        registerCallback(PCB_IMGMOUSERELEASELEFT, false);
    } else {
        removeCallback(PCB_REDRAW);
        removeCallback(PCB_IMGMOUSERELEASELEFT);
        _wpts.clear();
    }
    if (_gui)
        _gui->updateGuiState();
    _parent->requireRedrawImage();
}

void PlugAngleMeter::imageMouseReleaseLeft()
{
    if (_parent->getRenderEngineDescriptor().type == RE_IMAGE_HEIGHTFIELD)
        return;
    registerCallback(PCB_REDRAW, false);
    // A fourth click starts a new angle instead of extending the finished one.
    if (_wpts.size() == 3)
        _wpts.clear();
    const float x = _parent->getImageMouseX();
    const float y = _parent->getImageMouseY();
    const float w = _parent->imageWorldWidth();
    const float h = _parent->imageWorldHeight();
    // Clicks exactly on the image border still count.
    if (x < 0.0f || x > w || y < 0.0f || y > h)
        return;
    _wpts.emplace_back(x, y);
    if (_wpts.size() == 3) {
        float fw = 0.0f, fh = 0.0f;
        _parent->getFov(fw, fh);
        _wscalex = double(fw) / double(w);
        _wscaley = double(fh) / double(h);
        const auto& p0 = _wpts[0];
        const auto& p1 = _wpts[1];
        const auto& p2 = _wpts[2];
        const double ux = _wscalex * (p0.first - p1.first), uy = _wscaley * (p0.second - p1.second);
        const double wx = _wscalex * (p2.first - p1.first), wy = _wscaley * (p2.second - p1.second);
        // The cross product over the dot product gives the angle at p1 without normalising the
        // legs, and fabs drops the turning direction, so the result lies between 0 and pi. With
        // both scales 100, the points (0.5, 0.2), (0.2, 0.2), (0.2, 0.6) give legs (30, 0) and (0,
        // 40), cross 1200, dot 0, hence pi/2. If p1 coincides with another point, both products
        // are 0 and so is the angle.
        _theta = std::fabs(std::atan2(ux * wy - uy * wx, ux * wx + uy * wy));
    }
    _parent->requireRedrawImage();
}

void PlugAngleMeter::redraw()
{
    const LineAntialiasingGuard lines;
    const PointAntialiasingGuard points;
    if (_wpts.empty())
        return;
    glColor3f(_r, _g, _b);
    if (_wpts.size() >= 2) {
        glBegin(GL_LINE_STRIP);
        glVertex2f(_wpts[0].first, _wpts[0].second);
        glVertex2f(_wpts[1].first, _wpts[1].second);
        // The strip visits the middle point twice, which adds a segment of no length and leaves
        // the two legs joined there.
        if (_wpts.size() == 3) {
            glVertex2f(_wpts[1].first, _wpts[1].second);
            glVertex2f(_wpts[2].first, _wpts[2].second);
        }
        glEnd();
    }
    // Must stay outside glBegin and glEnd, where OpenGL does not accept a point size change.
    glPointSize(6.0f);
    glBegin(GL_POINTS);
    for (const auto& p : _wpts)
        glVertex2f(p.first, p.second);
    glEnd();
    if (_wpts.size() == 3) {
        // A unit other than the radians string is shown as degrees; the factor is 180/pi, so
        // 1.5708 reads as 90.0.
        if (_unit == RADIANS_STR)
            _parent->osdRenderText(QStringLiteral("Angle = %1 rad").arg(_theta, 0, 'f', 3));
        else
            _parent->osdRenderText(QStringLiteral("Angle = %1 degrees").arg(_theta * 57.295779524, 0, 'f', 1));
    }
}

} // namespace qv

/*
 * Draws a dot at each fibre centre and writes the fibre count on the display. Switching on
 * requires centres for the whole image and registers the redraw callback; redraw then fetches the
 * points afresh at each paint, preferring the region of interest when one is defined. Colour
 * changes go through setColor, which requests a repaint, and are saved only by store().
 */
#include "plugfibercenters.h"

#include "pluginguifibercenters.h"

#include <libaddonapi/roi.h>
#include <libcontrols/dialogservice.h>

#include <GL/gl.h>
#include <QApplication>

namespace qv {

PlugFiberCenters::PlugFiberCenters(PluginInterface* host)
    : PluginTmpl<PluginGuiFiberCenters>(host), _store(QStringLiteral("fibercenters"))
{}

PlugFiberCenters::~PlugFiberCenters()
{
    if (_gui)
        _gui->unsetPlugin(this);
}

void PlugFiberCenters::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugFiberCenters::getBelongedExclusionList(std::list<QString>& groups)
{
    groups.clear();
    groups.push_back(QStringLiteral("fibers"));
}

void PlugFiberCenters::init()
{
    QColor colour;
    _col = _store.get(QStringLiteral("color"), colour) ? colour : QColor(QStringLiteral("white"));
    setColor(_col);
    registerCallback(PCB_LOADMOVIE, false);
}

void PlugFiberCenters::loadMovie() { activate(false); }

void PlugFiberCenters::setColor(const QColor& c)
{
    // _col is what the GUI and the store read, the floats are what redraw uses, so all four are
    // set together.
    _col = c;
    _r = float(c.red()) / 255.0f;
    _g = float(c.green()) / 255.0f;
    _b = float(c.blue()) / 255.0f;
    _parent->requireRedrawImage();
}

void PlugFiberCenters::store()
{
    _store.set(QStringLiteral("color"), _col);
    _store.save();
}

void PlugFiberCenters::_displayWarning()
{
    DialogService::instance()->warning(QApplication::activeWindow(), tr("Warning!"),
                                       tr("No fiber center data available."), QMessageBox::Ok, QMessageBox::Ok);
}

void PlugFiberCenters::activateImpl(bool on)
{
    if (on) {
        // Tested before PCB_REDRAW is registered, so an image without centres gets a warning and
        // no paint callback.
        if (_parent->getWorldFiberCenters().empty()) {
            _displayWarning();
            activate(false);
            return;
        }
        if (_gui)
            _gui->updateGuiState();
        registerCallback(PCB_REDRAW, false);
    } else {
        removeCallback(PCB_REDRAW);
    }
    _parent->requireRedrawImage();
}

void PlugFiberCenters::redraw()
{
    if (!_parent->isImageLoaded())
        return;
    const RoiManager* roi = _parent->getRoiManager();
    std::vector<float> points;
    // A defined region with no fibres in it is a valid result: nothing is drawn, the count shows 0
    // and the plug-in stays on. Only an image without centres switches it off.
    if (roi && roi->isRoiDefined()) {
        points = roi->getRoiWorldFiberCenters();
    } else {
        points = _parent->getWorldFiberCenters();
        if (points.empty()) {
            activate(false);
            // Shown once the paint pass is over: no modal box inside it.
            QMetaObject::invokeMethod(
                this, [this] { _displayWarning(); }, Qt::QueuedConnection);
            return;
        }
    }
    // The list is flat, x then y for each fibre, so 10 values mean 5 fibres.
    const std::size_t n = points.size() / 2;
    glEnable(GL_POINT_SMOOTH);
    // Smoothed points get their soft edge through alpha, which shows only with blending on.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glPointSize(2.0f);
    glBegin(GL_POINTS);
    glColor3f(_r, _g, _b);
    for (std::size_t i = 0; i < n; ++i)
        glVertex2f(points[2 * i], points[2 * i + 1]);
    glColor3f(1.0f, 1.0f, 1.0f);
    glEnd();
    // GL state outlives this call; left on, smoothing and blending would affect whatever is
    // painted next.
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_BLEND);
    glFlush();
    _parent->osdRenderText(QStringLiteral("Fibers: %1").arg(n));
}

} // namespace qv

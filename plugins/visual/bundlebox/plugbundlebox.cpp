/*
 * Draws an ellipse inside the fibre bundle's bounding box over the image. Switching on checks that
 * a box exists and registers the redraw callback; redraw then asks the host for the box at each
 * paint, so no geometry is cached here. In distortion mode the outline passes through rawColumn
 * before it is turned into world coordinates. The setters change the colour and mode that redraw
 * reads and request a repaint, and loading a movie switches the outline off.
 */
#include "plugbundlebox.h"

#include "pluginguibundlebox.h"

#include <libcontrols/dialogservice.h>

#include <GL/gl.h>
#include <QApplication>
#include <algorithm>
#include <cmath>

namespace qv {

PlugBundleBox::PlugBundleBox(PluginInterface* host)
    : PluginTmpl<PluginGuiBundleBox>(host), _store(QStringLiteral("bundlebox"))
{}

PlugBundleBox::~PlugBundleBox()
{
    if (_gui)
        _gui->unsetPlugin(this);
}

void PlugBundleBox::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugBundleBox::init()
{
    QColor colour;
    _col = _store.get(QStringLiteral("color"), colour) ? colour : QColor(QStringLiteral("white"));
    int disto = 0;
    if (_store.attributeChunk().get(QStringLiteral("disto"), disto))
        _displayWithDistortions = disto != 0;
    setColor(_col);
    registerCallback(PCB_LOADMOVIE, false);
}

void PlugBundleBox::loadMovie() { activate(false); }

void PlugBundleBox::setColor(const QColor& c)
{
    _col = c;
    // The 0 to 1 floats that glColor3f takes; they must change together with _col. A red of 51
    // gives 0.2.
    _r = float(c.red()) / 255.0f;
    _g = float(c.green()) / 255.0f;
    _b = float(c.blue()) / 255.0f;
    _parent->requireRedrawImage();
}

void PlugBundleBox::setDisplayWithDistortions(bool on)
{
    _displayWithDistortions = on;
    _parent->requireRedrawImage();
}

bool PlugBundleBox::expertMode() { return _parent->expertPrivilegesEnabled(); }

void PlugBundleBox::store()
{
    _store.set(QStringLiteral("color"), _col);
    _store.save();
}

void PlugBundleBox::_displayWarning(const QString& msg)
{
    DialogService::instance()->warning(QApplication::activeWindow(), tr("Warning!"), tr(msg.toUtf8().constData()),
                                       QMessageBox::Ok, QMessageBox::Ok);
}

void PlugBundleBox::_warnLater(const QString& msg)
{
    // With this as the context object, Qt drops the queued call if the plug-in is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, msg] { _displayWarning(msg); }, Qt::QueuedConnection);
}

void PlugBundleBox::activateImpl(bool on)
{
    if (on) {
        // Each switch-on picks the mode anew from the context, replacing an earlier choice.
        _displayWithDistortions = _parent->getContext() == ENV_RAW;
        if (_parent->getBundleBboxCoords().empty()) {
            _displayWarning(QStringLiteral("No fiber bundle data available."));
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

float PlugBundleBox::rawColumn(float x, float W, double t0, double t1)
{
    // Image columns are evenly spaced in the sine of the phase, raw columns in the phase itself.
    // With W 101, t0 0 and t1 π/2, column 50 has sine 0.5, so phase π/6 and raw column 33.3. Needs
    // W above 1, t0 different from t1, and phases within ±π/2, the range of asin.
    const double s0 = std::sin(t0);
    // Clamped because rounding can push the sine just past 1, where asin returns NaN.
    const double arg = std::min(1.0, std::max(-1.0, s0 + double(x) / double(W - 1.0f) * (std::sin(t1) - s0)));
    return float((std::asin(arg) - t0) / (t1 - t0) * double(W - 1.0f));
}

void PlugBundleBox::redraw()
{
    if (!_parent->isImageLoaded())
        return;
    float t0 = 0.0f, t1 = 0.0f;
    if (_displayWithDistortions) {
        const bool known = _parent->getDistortions(&t0, &t1);
        // Equal or non-finite phases give no mapping either.
        if (!known || !std::isfinite(t0) || !std::isfinite(t1) || t0 == t1) {
            // Falling back to the plain ellipse also keeps the warning from being queued again at
            // the next paint.
            _displayWithDistortions = false;
            _warnLater(QStringLiteral("No distortion info available"));
        }
    }
    const std::vector<unsigned> box = _parent->getBundleBboxCoords();
    if (box.size() < 4) {
        activate(false);
        _warnLater(QStringLiteral("No fiber bundle data available."));
        return;
    }
    const float W = float(_parent->getImageWidth());
    const float H = float(_parent->getImageHeight());
    GLint savedWidth = 1;
    glGetIntegerv(GL_LINE_WIDTH, &savedWidth);
    glLineWidth(3.0f);
    glEnable(GL_LINE_SMOOTH);
    glBegin(GL_LINE_LOOP);
    glColor3f(_r, _g, _b);
    float Xa = 0, Ya = 0, Xb = 0, Yb = 0;
    _parent->rasterToWorld(0.0f, 0.0f, &Xa, &Ya);
    _parent->rasterToWorld(W - 1.0f, H - 1.0f, &Xb, &Yb);
    const float x0 = float(box[0]), y0 = float(box[1]), x1 = float(box[2]), y1 = float(box[3]);
    float P0x = 0, P0y = 0, P1x = 0, P1y = 0;
    _parent->rasterToWorld(x0, y0, &P0x, &P0y);
    _parent->rasterToWorld(x1, y1, &P1x, &P1y);
    for (int i = 0; i < 100; ++i) {
        // One hundredth of a full turn; GL_LINE_LOOP joins the last point to the first.
        const double theta = i * 0.0628318;
        float X = 0, Y = 0;
        if (!_displayWithDistortions) {
            X = float(0.5 * (P0x + P1x) + 0.5 * std::fabs(P1x - P0x) * std::cos(theta));
            Y = float(0.5 * (P0y + P1y) + 0.5 * std::fabs(P1y - P0y) * std::sin(theta));
        } else {
            float x = float(0.5 * (x0 + x1) + 0.5 * std::fabs(x1 - x0) * std::cos(theta));
            const float y = float(0.5 * (y0 + y1) + 0.5 * std::fabs(y1 - y0) * std::sin(theta));
            // The end columns map to themselves, and a column strictly between them implies W
            // above 1, so rawColumn does not divide by zero.
            if (x > 0.0f && x < W - 1.0f)
                x = rawColumn(x, W, t0, t1);
            _parent->rasterToWorld(x, y, &X, &Y);
        }
        // Keeps the outline within the image. Ya is the upper bound and Yb the lower, as world y
        // is taken to fall while the row number rises.
        glVertex2f(std::min(std::max(X, Xa), Xb), std::min(std::max(Y, Yb), Ya));
    }
    glColor3f(1.0f, 1.0f, 1.0f);
    glEnd();
    glFlush();
    glLineWidth(GLfloat(savedWidth));
}

} // namespace qv

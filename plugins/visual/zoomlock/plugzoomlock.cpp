/*
 * Draws the bar and its length over the image at the end of each redraw while the plug-in is
 * active. activateImpl() registers the callback that leads to finalizeRedraw(), provided the host
 * knows the field of view. The setters keep the chosen colour and corner together with the numbers
 * derived from them and ask for a redraw; store() writes the two choices, init() reads them back.
 * finalizeRedraw() works in world units, converted from micrometres by the field of view and from
 * pixels by the zoom.
 */
#include "plugzoomlock.h"

#include "pluginguizoomlock.h"

#include <libcontrols/dialogservice.h>
#include <libuseraccess/useraccess.h>

#include <GL/gl.h>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <algorithm>
#include <cmath>

namespace qv {

// These texts are shown in the corner box, stored and compared, so a changed one no longer matches
// a corner stored before.
const QString PlugZoomLock::TOP_LEFT = QStringLiteral("Top-left");
const QString PlugZoomLock::BOTTOM_LEFT = QStringLiteral("Bottom-left");
const QString PlugZoomLock::TOP_RIGHT = QStringLiteral("Top-right");
const QString PlugZoomLock::BOTTOM_RIGHT = QStringLiteral("Bottom-right");

PlugZoomLock::PlugZoomLock(PluginInterface* host)
    : PluginTmpl<PluginGuiZoomLock>(host), _store(QStringLiteral("zoomlock"))
{}

PlugZoomLock::~PlugZoomLock()
{
    if (_gui)
        _gui->unsetPlugin(this);
}

void PlugZoomLock::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugZoomLock::init()
{
    QColor colour;
    _col = _store.get(QStringLiteral("color"), colour) ? colour : QColor(QStringLiteral("white"));
    QString corner;
    _corner = _store.attributeChunk().get(QStringLiteral("corner"), corner) ? corner : BOTTOM_RIGHT;
    // Not stored: the text is on again after each init(), so after setDefault() too.
    _displayText = true;
    setDisplayCorner(_corner);
    setColor(_col);
}

void PlugZoomLock::setDisplayCorner(const QString& name)
{
    _corner = name;
    // Fractions of the visible width from the left and of the visible height from the bottom; any
    // other name gets the bottom right pair.
    if (name == TOP_LEFT) {
        _offset_ratio_x = 0.02f;
        _offset_ratio_y = 0.98f;
    } else if (name == BOTTOM_LEFT) {
        _offset_ratio_x = 0.02f;
        _offset_ratio_y = 0.02f;
    } else if (name == TOP_RIGHT) {
        _offset_ratio_x = 0.98f;
        _offset_ratio_y = 0.98f;
    } else {
        _offset_ratio_x = 0.98f;
        _offset_ratio_y = 0.02f;
    }
    _parent->requireRedrawImage();
}

void PlugZoomLock::setColor(const QColor& c)
{
    _col = c;
    _r = float(c.red()) / 255.0f;
    _g = float(c.green()) / 255.0f;
    _b = float(c.blue()) / 255.0f;
    _parent->requireRedrawImage();
}

void PlugZoomLock::store()
{
    _store.set(QStringLiteral("color"), _col);
    _store.attributeChunk().set(QStringLiteral("corner"), _corner);
    _store.save();
}

void PlugZoomLock::setDefault()
{
    activate(false);
    _store.init();
    init();
}

void PlugZoomLock::activateImpl(bool on)
{
    if (on) {
        float fovX = 0.0f, fovY = 0.0f;
        if (!_parent->getFieldOfView(fovX, fovY)) {
            DialogService::instance()->warning(QApplication::activeWindow(), tr("Warning!"),
                                               tr("Scale information not available."), QMessageBox::Ok,
                                               QMessageBox::Ok);
            activate(false);
            return;
        }
        registerCallback(PCB_FINALIZEREDRAW, false);
    } else {
        removeCallback(PCB_FINALIZEREDRAW);
    }
    if (_gui)
        _gui->updateGuiState();
    _parent->requireRedrawImage();
}

float PlugZoomLock::barLength(float visible)
{
    if (visible <= 150.0f)
        return 10.0f;
    if (visible <= 350.1f)
        return 20.0f;
    // Halves round up: 1200 gives 2.4 + 0.5, floored to 2, so 100; 1300 gives 3, so 150. Just
    // above 350.1 the floor is already 1, so 50 is the least from here.
    return 50.0f * std::floor(visible / 500.0f + 0.5f);
}

void PlugZoomLock::finalizeRedraw()
{
    if (!_parent->isImageLoaded())
        return;
    float fovX = 0.0f, fovY = 0.0f;
    if (!_parent->getFieldOfView(fovX, fovY) || fovX == 0.0f)
        return;
    const int W = _parent->getViewerWidth();
    const int H = _parent->getViewerHeight();
    if (W <= 0 || H <= 0)
        return;
    const float IW = _parent->getWorldImageWidth();
    const float IH = _parent->getWorldImageHeight();
    float wx0 = 0, wy0 = 0, wx1 = 0, wy1 = 0;
    _parent->viewerToWorld(0, 0, &wx0, &wy0);
    _parent->viewerToWorld(W, H, &wx1, &wy1);
    const float Dx = wx1 - wx0;
    // World y grows upwards while viewer y grows downwards, hence top minus bottom.
    const float Dy = wy0 - wy1;

    // Visible width in micrometres, at most the whole image. With IW 512, fovX 500 and Dx 256 it
    // is 250, the bar is 20 long and bw is 20.48 world units.
    const float L = std::min(fovX, Dx * fovX / IW);
    const float length = barLength(L);
    if (length == 0.0f)
        return;
    const float bw = length * IW / fovX;

    const QString text = QStringLiteral("%1 %2m").arg(double(length), 0, 'g').arg(QChar(0x00B5));
    const QString measured = QStringLiteral("%1 mm").arg(double(length), 0, 'g');
    QFont font;
    font.setStyleStrategy(QFont::OpenGLCompatible);
    font.setPointSize(18);
    font.setWeight(75);
    const QFontMetrics metrics(font);
    const float tw = float(metrics.boundingRect(measured).width() + 2);
    const float th = float(metrics.height() + 2);

    // World units per viewer pixel. Margins and text sizes in pixels are multiplied by these, so
    // they look the same at each zoom.
    const float ux = Dx / float(W);
    const float uy = Dy / float(H);
    const float twW = tw * ux;
    const float thW = th * uy;
    // A black outline, or a white one if the bar is nearly black: channels of 20 give 0.078, so
    // halo is 1.
    const float halo = std::max({_r, _g, _b}) > 0.1f ? 0.0f : 1.0f;

    const bool left = _corner == TOP_LEFT || _corner == BOTTOM_LEFT;
    const bool bottom = _corner == BOTTOM_RIGHT || _corner == BOTTOM_LEFT;
    float X0 = wx0 + Dx * _offset_ratio_x;
    float X1 = 0.0f;
    if (left) {
        // X0 is the outer end, kept 16 pixels inside the image edge; the bar grows inwards from
        // it.
        X0 = std::max(X0, 16.0f * ux);
        X1 = X0 + bw;
    } else {
        X0 = std::min(X0, IW - 16.0f * ux);
        X1 = X0 - bw;
    }
    float Y = wy1 + Dy * _offset_ratio_y;
    // The text hangs under the bar, so at the bottom the bar is lifted by its height.
    if (bottom)
        Y = std::max(Y + thW - 2.0f * uy, thW - 2.0f * uy);
    else
        Y = std::min(Y, IH - 4.0f * uy);

    GLfloat lineWidth = 1.0f;
    glGetFloatv(GL_LINE_WIDTH, &lineWidth);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_LINE_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(2.0f);
    glColor4f(halo, halo, halo, 0.6f);
    const float d = 1.2f;
    const float offsets[4][2] = {{d, d}, {-d, -d}, {d, -d}, {-d, d}};
    // Four translucent copies, each shifted 1.2 pixels both ways, form the outline; the bar itself
    // is drawn last over them.
    for (const auto& o : offsets) {
        glBegin(GL_LINES);
        glVertex2f(X0 + o[0] * ux, Y + o[1] * uy);
        glVertex2f(X1 + o[0] * ux, Y + o[1] * uy);
        glEnd();
    }
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
    glLineWidth(3.0f);
    glBegin(GL_LINES);
    glColor3f(_r, _g, _b);
    glVertex2f(X0, Y);
    glVertex2f(X1, Y);
    glEnd();
    glLineWidth(lineWidth);

    if (!textShown())
        return;
    float Tx = (X0 + X1) / 2.0f - twW / 2.0f;
    if (Tx + twW > wx1 - 4.0f * ux)
        Tx = wx1 - 4.0f * ux - twW;
    // Tested last, so the left margin wins when the text is wider than the view.
    if (Tx < wx0 + 4.0f * ux)
        Tx = wx0 + 4.0f * ux;
    const float Ty = Y - thW + 3.0f * uy;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(halo, halo, halo, 0.6f);
    _parent->renderTextAtWorld(Tx + ux, Ty + uy, 0.0f, text, font);
    _parent->renderTextAtWorld(Tx - ux, Ty - uy, 0.0f, text, font);
    _parent->renderTextAtWorld(Tx + ux, Ty - uy, 0.0f, text, font);
    _parent->renderTextAtWorld(Tx - ux, Ty + uy, 0.0f, text, font);
    glDisable(GL_BLEND);
    glColor3f(_r, _g, _b);
    _parent->renderTextAtWorld(Tx, Ty, 0.1f, text, font);
}

bool PlugZoomLock::textShown() const
{
    return _displayText || !UserAccess::instance()->loggedUser()->hasRole(ROLE_ZRV);
}

} // namespace qv

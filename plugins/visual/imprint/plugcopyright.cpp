/*
 * Paints one line of text over the viewer image with OpenGL and keeps its two colours in
 * persistent storage. Activation registers a redraw callback and runs the modal dialog, which
 * hands typed text back through setText; finalizeRedraw then measures and paints whatever text is
 * current. Each colour is held twice, as QColor for storage and the pickers and as floats for
 * OpenGL, so changes must go through the setters.
 */
#include "plugcopyright.h"

#include "pluginguicopyright.h"
#include "wtextbox.h"

#include <libaddonapi/configtoolbutton.h>
#include <libcontrols/dialogservice.h>

#include <GL/gl.h>
#include <QFont>
#include <QFontMetrics>
#include <algorithm>

namespace qv {

PlugCopyright::PlugCopyright(PluginInterface* host)
    : PluginTmpl<PluginGuiCopyright>(host), _store(QStringLiteral("copyright"))
{}

PlugCopyright::~PlugCopyright()
{
    if (_gui)
        _gui->unsetPlugin(this);
}

void PlugCopyright::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugCopyright::init()
{
    QColor colour;
    // Both colours are read before either setter runs, because each setter stores the pair:
    // calling setTextColor first would write a still unset background over the saved one.
    _coltext = _store.get(QStringLiteral("colortext"), colour) ? colour : QColor(QStringLiteral("white"));
    _colback = _store.get(QStringLiteral("colorback"), colour) ? colour : QColor(QStringLiteral("black"));
    setTextColor(_coltext);
    setBackColor(_colback);
    if (_gui)
        _gui->updateGuiState();
}

void PlugCopyright::setText(const QString& text, bool doRedraw)
{
    _text = text;
    if (doRedraw)
        _parent->requireRedrawImage();
}

void PlugCopyright::setTextColor(const QColor& c)
{
    _coltext = c;
    _rtext = float(c.red()) / 255.0f;
    _gtext = float(c.green()) / 255.0f;
    _btext = float(c.blue()) / 255.0f;
    _parent->requireRedrawImage();
    store();
}

void PlugCopyright::setBackColor(const QColor& c)
{
    _colback = c;
    _rback = float(c.red()) / 255.0f;
    _gback = float(c.green()) / 255.0f;
    _bback = float(c.blue()) / 255.0f;
    _parent->requireRedrawImage();
    store();
}

void PlugCopyright::store()
{
    _store.set(QStringLiteral("colortext"), _coltext);
    _store.set(QStringLiteral("colorback"), _colback);
    _store.save();
}

bool PlugCopyright::enterText()
{
    WTextBox box(_gui ? _gui->button() : nullptr, this);
    box.setWindowTitle(tr("Text box [") + _parent->movieFileName(true) + QStringLiteral("]"));
    return DialogService::instance()->execDialog(box) == QDialog::Accepted;
}

void PlugCopyright::activateImpl(bool on)
{
    if (on) {
        // Registered ahead of the dialog so that text typed there can already be painted while the
        // dialog is open.
        registerCallback(PCB_FINALIZEREDRAW, false);
        if (!enterText()) {
            activate(false);
            return;
        }
    } else {
        removeCallback(PCB_FINALIZEREDRAW);
    }
    if (_gui)
        _gui->updateGuiState();
    _parent->requireRedrawImage();
}

void PlugCopyright::_drawBackGround(int x1, int y1, int x2, int y2)
{
    // The comparison includes alpha, so opaque black, whose red, green and blue equal those of
    // transparent, still gets its box.
    if (_colback == QColor(Qt::transparent))
        return;
    float wx1 = 0, wy1 = 0, wx2 = 0, wy2 = 0;
    _parent->viewerToWorld(x1, y1, &wx1, &wy1);
    _parent->viewerToWorld(x2, y2, &wx2, &wy2);
    glDisable(GL_BLEND);
    glColor3f(_rback, _gback, _bback);
    glBegin(GL_QUADS);
    glVertex2f(wx1, wy1);
    glVertex2f(wx1, wy2);
    glVertex2f(wx2, wy2);
    glVertex2f(wx2, wy1);
    glEnd();
}

void PlugCopyright::finalizeRedraw()
{
    if (_text.isEmpty())
        return;
    QFont font;
    font.setStyleStrategy(QFont::OpenGLCompatible);
    font.setWeight(75);
    font.setPointSize(18);
    const int W = _parent->getViewerWidth();
    const QString measured = QStringLiteral(" ") + _text;
    // Steps down from 18 points until the text, widened by a leading space, fits the viewer's
    // width; 1 point is the floor.
    while (font.pointSize() > 1 && QFontMetrics(font).horizontalAdvance(measured) > W)
        font.setPointSize(font.pointSize() - 1);
    const QRect r = QFontMetrics(font).boundingRect(_text);
    // Three pixels of padding on each side and a 10 pixel distance from the viewer's edges. In an
    // 800 x 600 viewer, text of 100 x 20 gets a 106 x 26 box at (684, 564) and is rendered at
    // (687, 587).
    const int bw = std::max(r.width(), 0) + 6;
    const int bh = r.height() + 6;
    _xa = W - bw - 10;
    _ya = _parent->getViewerHeight() - bh - 10;
    _drawBackGround(_xa, _ya, _xa + bw, _ya + bh);
    glColor3f(_rtext, _gtext, _btext);
    const QRect again = QFontMetrics(font).boundingRect(_text);
    _parent->renderTextAt(_xa + 3, _ya + 3 + again.height(), _text, font);
}

} // namespace qv

/*
 * Small free functions that the renders share: context handling for cleanup, menu items,
 * coordinate and level conversions, and a few OpenGL calls. They keep no state between calls. The
 * drawing and upload functions work on whichever context is current, so the caller makes its own
 * current first. makePal16Table and uploadPaletteTexture use tables of different sizes, 65,536 and
 * 256 entries, so the output of the first is not input for the second.
 */
#include <libglcanvas/renderhelpers.h>

#include <libaddonapi/plugininterface.h>
#include <libbasics/paldatagenerator.h>
#include <libbasics/qvpalette.h>
#include <libsettings/env.h>

#include <GL/gl.h>

#include <QCoreApplication>
#include <QGLContext>
#include <QGLWidget>
#include <QMenu>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <cmath>

namespace qv {
namespace glcanvas {

void makeCurrentForCleanup(QGLWidget& widget)
{
    widget.makeCurrent();
    // Whether makeCurrent worked is judged by comparing the context that is now current with the
    // widget's own.
    QOpenGLContext* own = widget.context() ? widget.context()->contextHandle() : nullptr;
    if (own && QOpenGLContext::currentContext() == own)
        return;
    if (own) {
        auto* surface = new QOffscreenSurface;
        surface->setFormat(own->format());
        surface->create();
        // The context goes with the widget, before the surface.
        surface->deleteLater();
        if (surface->isValid() && own->makeCurrent(surface))
            return;
    }
    // Better freed nowhere than in another widget's context.
    if (QOpenGLContext* current = QOpenGLContext::currentContext())
        current->doneCurrent();
}

QIcon viewerIcon(const char* name)
{
    return QIcon(Env::getQVar("VOVOVUVU_VIVO") + QStringLiteral("/share/icon/viewers/") + QString::fromLatin1(name));
}

QAction* addCheckableItem(QMenu& menu, const char* icon, const char* context, const char* text, bool checked)
{
    QAction* a = menu.addAction(viewerIcon(icon), QCoreApplication::translate(context, text));
    a->setCheckable(true);
    a->setChecked(checked);
    return a;
}

LevelMapping::LevelMapping(const QvPalette& palette) : _low(0.0f), _span(0.0f)
{
    if (palette._nodes.empty())
        return;
    // Node positions are fractions of the crop range. With a crop of 0 to 1000 and end nodes at
    // 0.2 and 0.8, _low is 200 and _span 600, so level 500 maps to 0.5. An empty palette returns
    // above with a span of 0 and maps every level to 0.
    const float cropMin = static_cast<float>(palette._cropMinInt);
    const float range = static_cast<float>(palette._cropMaxInt) - cropMin;
    _low = cropMin + range * palette._nodes.front()._val;
    _span = cropMin + range * palette._nodes.back()._val - _low;
}

void unitWidgetToWorld(int width, int height, int x, int y, float& wx, float& wy)
{
    wx = static_cast<float>(x) / static_cast<float>(width);
    // Widget rows count downwards and world y upwards: in a height of 200, row 50 gives 0.75.
    wy = 1.0f - static_cast<float>(y) / static_cast<float>(height);
}

void unitWorldToWidget(int width, int height, float wx, float wy, int& x, int& y)
{
    // floor after adding 0.5 also rounds correctly left of or above the widget, where a bare cast
    // would round towards zero: -0.7 becomes -1.
    x = static_cast<int>(std::floor(width * wx + 0.5f));
    y = static_cast<int>(std::floor((1.0f - wy) * height + 0.5f));
}

void drawCubeSquares()
{
    for (float z : {0.0f, 1.0f}) {
        glBegin(GL_LINE_LOOP);
        glVertex3f(0.0f, 0.0f, z);
        glVertex3f(1.0f, 0.0f, z);
        glVertex3f(1.0f, 1.0f, z);
        glVertex3f(0.0f, 1.0f, z);
        glEnd();
    }
}

void uploadPaletteTexture(unsigned texture, const std::vector<unsigned char>& table)
{
    // glTexImage1D reads 256 entries of four bytes whatever the vector holds, so a shorter table
    // would be read past its end.
    if (table.size() != 256 * 4)
        return;
    glBindTexture(GL_TEXTURE_1D, texture);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, table.data());
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

void makePal16Table(const QvPalette& palette, PluginInterface* host, std::vector<unsigned char>& table)
{
    if (host)
        PalDataGenerator<LerpRGBA<IdxSigned16>>()(palette, table, MakeSpecificValueBlack,
                                                  static_cast<std::int16_t>(host->getMaskLevel()));
    else
        PalDataGenerator<LerpRGBA<IdxSigned16>>()(palette, table, MakeMinValueBlack, 0);
}

} // namespace glcanvas
} // namespace qv

#ifndef QV_GLCANVAS_RENDERHELPERS_H
#define QV_GLCANVAS_RENDERHELPERS_H

// Helpers shared by the library's renders; not part of its interface.

#include <QIcon>
#include <QString>
#include <vector>

class QAction;
class QGLWidget;
class QMenu;

namespace qv {

class PluginInterface;
class QvPalette;

namespace glcanvas {

// Makes the widget's context current to free the OpenGL objects it holds, in a destructor.
// Once the window system has destroyed the widget's window (a window manager's close does so
// before the widget is deleted) the widget cannot be made current, and freeing would reach
// whichever context is current: another viewer's, whose objects have the same names. The
// widget's context is then made current on an offscreen surface that outlives it.
void makeCurrentForCleanup(QGLWidget& widget);

// A render menu icon from the viewers' icon folder of the resources.
QIcon viewerIcon(const char* name);

// Adds a checkable item with a viewers' icon and the text translated in `context`.
QAction* addCheckableItem(QMenu& menu, const char* icon, const char* context, const char* text, bool checked);

// Maps levels to graph heights: the palette's first node at 0, its last node at 1, not
// bounded. A palette whose end nodes share one level maps every level to 0.
class LevelMapping
{
public:
    explicit LevelMapping(const QvPalette& palette);
    float operator()(float level) const { return _span != 0.0f ? (level - _low) / _span : 0.0f; }

private:
    float _low;
    float _span;
};

// The 65,536-entry RGBA table of 16-bit frames: the host's masked level black when there
// is a host, else the lowest level.
void makePal16Table(const QvPalette& palette, PluginInterface* host, std::vector<unsigned char>& table);

// Widget pixels to the unit square of the line and 3-D renders (y up) and back, the
// latter rounded half up.
void unitWidgetToWorld(int width, int height, int x, int y, float& wx, float& wy);
void unitWorldToWidget(int width, int height, float wx, float wy, int& x, int& y);

// The 3-D renders' floor and ceiling squares of the unit cube, in the current colour.
void drawCubeSquares();

// Loads a 256-entry RGBA table into the bound-by-name 1-D texture (RGB, linear filters);
// a table of another size leaves the texture as it was. The context must be current.
void uploadPaletteTexture(unsigned texture, const std::vector<unsigned char>& table);

} // namespace glcanvas
} // namespace qv

#endif

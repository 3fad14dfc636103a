/*
 * Joins an image viewer and a palette bar into one widget that can stand in for a plain viewer.
 * Image, coordinate and text calls go straight to the inner viewer, while palette and threshold
 * changes go through the mapper that was given both widgets. Each frame passed to viewImage is
 * also copied, so that a posted event can show it again later.
 */
#include <libglcanvas/glgradviewer.h>

#include <libglcanvas/gradmapper.h>

#include <libjournal/logger.h>

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <cstring>

namespace qv {

namespace {

Logger* glGradViewerLogger() { return Logger::logger("glcanvas.glgradviewer"); }

// viewImage copies this many bytes per pixel from the caller's buffer, so a value larger than the
// real pixel size would read past its end. Types not named here count as 16-bit.
size_t bytesPerPixel(GlivImageType type)
{
    switch (type) {
    case GLIV_2D_RGB: return 3;
    case GLIV_2D_PAL8: return 1;
    default: return 2;
    }
}

} // namespace

// Both widgets are children of the form, which deletes them. At the initial 537 x 388 the viewer
// gets 409 x 366 pixels: the margins take 22 each way, the spacing 6 and the bar 100 of the width.
void Ui_GLgradViewerBase::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("GLgradViewerBase"));
    form->resize(537, 388);
    QFont font;
    font.setPointSize(12);
    hboxLayout = new QHBoxLayout(form);
    hboxLayout->setSpacing(6);
    hboxLayout->setContentsMargins(11, 11, 11, 11);
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    viewer = new GLImageViewer(form, IV_PLAYER, GLIV_2D_PAL16);
    viewer->setObjectName(QStringLiteral("viewer"));
    QSizePolicy policy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    policy.setHeightForWidth(viewer->sizePolicy().hasHeightForWidth());
    viewer->setSizePolicy(policy);
    viewer->setFont(font);
    hboxLayout->addWidget(viewer);
    gradient = new WGradient(form);
    gradient->setObjectName(QStringLiteral("gradient"));
    // Equal minimum and maximum widths fix the bar at 100 pixels, so widening the form widens the
    // viewer alone.
    gradient->setMinimumSize(QSize(100, 0));
    gradient->setMaximumSize(QSize(100, 32767));
    gradient->setFont(font);
    hboxLayout->addWidget(gradient);
    retranslateUi(form);
    // Matches slots to children by object name, so it has to follow the setObjectName calls.
    QMetaObject::connectSlotsByName(form);
}

void Ui_GLgradViewerBase::retranslateUi(QWidget* form)
{
    form->setWindowTitle(QCoreApplication::translate("GLgradViewerBase", "Form1"));
}

GLgradViewer::GLgradViewer(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), ImageViewer(IV_PLAYER)
{
    // Creates viewer and gradient, which are null until then; the mapper needs both.
    setupUi(this);
    _gmapper = new GradMapper(gradient, viewer);
    // Signal to signal: a change reported by the mapper is emitted again as this widget's own.
    connect(_gmapper, &GradMapper::paletteChanged, this, &GLgradViewer::paletteChanged);
}

GLgradViewer::~GLgradViewer()
{
    Logger* log = glGradViewerLogger();
    if (log->isDebugEnabled())
        QV_LOG_DEBUG(log, SOFTWARE, QString(), QStringLiteral("GLGRADVIEWER DESTRUCTOR"));
    // The body of the destructor runs before QWidget deletes the children, so the mapper goes
    // while the viewer and the bar still exist.
    delete _gmapper;
}

// The event counts as handled even when there is no frame to show. The frame goes to the inner
// viewer directly, since this class's viewImage would copy _frameCopy onto itself.
bool GLgradViewer::event(QEvent* e)
{
    if (e->type() != static_cast<QEvent::Type>(ShowLastFrameEvent))
        return QWidget::event(e);
    // The caller's buffer may be gone by now: show the copy taken by viewImage.
    if (_frameData)
        viewer->viewImage(static_cast<int>(_frameWidth), static_cast<int>(_frameHeight), _frameCopy.data());
    return true;
}

// The copy is sized by the viewer's type at the time of the call, so imageType has to be set
// before the frame arrives. A 640 x 480 frame at 16 bits takes 614400 bytes. Null data empties the
// copy and is still passed on.
void GLgradViewer::viewImage(int width, int height, const void* data)
{
    // A negative size becomes 0 here; converted directly to unsigned it would turn into a huge
    // one.
    _frameWidth = static_cast<unsigned>(std::max(width, 0));
    _frameHeight = static_cast<unsigned>(std::max(height, 0));
    // Later used only as a sign that a frame was given, never read through.
    _frameData = data;
    const size_t size = data ? size_t(_frameWidth) * _frameHeight * bytesPerPixel(viewer->imageType()) : 0;
    _frameCopy.resize(size);
    if (size)
        std::memcpy(_frameCopy.data(), data, size);
    viewer->viewImage(width, height, data);
}

// Takes no copy, so the event still shows the last frame given to viewImage.
void GLgradViewer::freeze(int width, int height, const void* data) { viewer->freeze(width, height, data); }
void GLgradViewer::forceImageRatio(float ratio) { viewer->forceImageRatio(ratio); }

// Viewer and mapper have to agree on the type; setting it on the viewer alone would leave the
// mapper with the old one.
void GLgradViewer::imageType(GlivImageType type)
{
    viewer->imageType(type);
    _gmapper->imageType(type);
}

GlivImageType GLgradViewer::imageType() { return viewer->imageType(); }
void GLgradViewer::palette(const QvPalette& p) { _gmapper->palette(p); }
// Points at the object the mapper returns by reference; the caller does not own it.
const QvPalette* GLgradViewer::palette() const { return &_gmapper->palette(); }
void GLgradViewer::cropPal16(short min, short max) { _gmapper->cropPal16(min, max); }
// Thresholds are read from the bar but set through the mapper.
float GLgradViewer::palMin() { return gradient->minThreshold(); }
float GLgradViewer::palMax() { return gradient->maxThreshold(); }
void GLgradViewer::palMin(float v) { _gmapper->palMin(v); }
void GLgradViewer::palMax(float v) { _gmapper->palMax(v); }
void GLgradViewer::repaintImage() { viewer->update(); }
int GLgradViewer::imageWidgetWidth() { return viewer->width(); }
int GLgradViewer::imageWidgetHeight() { return viewer->height(); }
void GLgradViewer::decimator(unsigned int step) { viewer->decimator(step); }
void GLgradViewer::resetViewport() { viewer->resetViewport(); }
int GLgradViewer::imagePixWidth() { return viewer->imagePixWidth(); }
int GLgradViewer::imagePixHeight() { return viewer->imagePixHeight(); }
float GLgradViewer::imageWorldWidth() { return viewer->imageWorldWidth(); }
float GLgradViewer::imageWorldHeight() { return viewer->imageWorldHeight(); }
int GLgradViewer::imagePixMouseX() { return viewer->imagePixMouseX(); }
int GLgradViewer::imagePixMouseY() { return viewer->imagePixMouseY(); }
float GLgradViewer::imageWorldMouseX() { return viewer->imageWorldMouseX(); }
float GLgradViewer::imageWorldMouseY() { return viewer->imageWorldMouseY(); }
int GLgradViewer::imageWidgetMouseX() { return viewer->imageWidgetMouseX(); }
int GLgradViewer::imageWidgetMouseY() { return viewer->imageWidgetMouseY(); }
float GLgradViewer::imagePixValue(unsigned int x, unsigned int y) { return viewer->imagePixValue(x, y); }
unsigned char GLgradViewer::imagePixCharValue(unsigned int x, unsigned int y)
{
    return viewer->imagePixCharValue(x, y);
}
float GLgradViewer::worldPointValue(float wx, float wy) { return viewer->worldPointValue(wx, wy); }
unsigned char GLgradViewer::worldPointCharValue(float wx, float wy) { return viewer->worldPointCharValue(wx, wy); }
void GLgradViewer::setScale(float scale) { viewer->setScale(scale); }
float GLgradViewer::getScale() { return viewer->getScale(); }
void GLgradViewer::coordWidgetToWorld(int x, int y, float& wx, float& wy) { viewer->coordWidgetToWorld(x, y, wx, wy); }
void GLgradViewer::setImageSmooth(bool smooth) { viewer->setImageSmooth(smooth); }
void GLgradViewer::setAccuNbFrames(unsigned int n) { viewer->setAccuNbFrames(n); }

// Only the pointer type changes, no pixels are copied. Where each channel sits in the 32-bit word
// depends on the machine's byte order.
const std::uint32_t* GLgradViewer::imageDataRGBA()
{
    return reinterpret_cast<const std::uint32_t*>(viewer->imageDataRGBA());
}

void GLgradViewer::renderText(int x, int y, const QString& text, const QFont& font)
{
    viewer->renderText(x, y, text, font);
}

void GLgradViewer::renderText(float x, float y, float z, const QString& text, const QFont& font)
{
    viewer->renderText(x, y, z, text, font);
}

} // namespace qv

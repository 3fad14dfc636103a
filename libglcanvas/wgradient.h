#ifndef QV_WGRADIENT_H
#define QV_WGRADIENT_H

#include <libbasics/qvpalette.h>

#include <QGLWidget>
#include <vector>

class QMouseEvent;

namespace qv {

enum GradMarkerType
{
    MRK_LUT = 0,
    MRK_GAMMA = 1
};

// A palette as a vertical colour bar (position 0 at the bottom, 1 at the top) whose
// markers edit the look-up range: the first and last nodes by left drag (kept one raw
// level apart), interior nodes for users with the role ROLE_ZRV, a right click moves the
// range to the black level. Every edit is published through `changed`; `palette` never
// emits it. GUI thread only.
class WGradient : public QGLWidget
{
    Q_OBJECT

public:
    explicit WGradient(QWidget* parent = nullptr);
    ~WGradient() override;

    // Stored only: callers follow it with palette().
    void setBlackLevel(int level) { _blackLevel = level; }
    int getBlackLevel() const { return _blackLevel; }
    // A palette without nodes is refused with a warning.
    void palette(const QvPalette& p);
    const QvPalette& palette() const { return _pal; }
    float minThreshold() const;
    float maxThreshold() const;
    // Puts the first node at the black level (and the last one lutmin levels above it
    // when it was not above), then emits changed.
    void moveToRef();

    // Node picked by a press at bar position v (0 bottom, 1 top).
    int findLutMarker(float v) const;
    bool dragging() const { return _drag; }

public slots:
    virtual void show();

signals:
    void changed(const qv::QvPalette& p);

protected:
    void initializeGL() override {}
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void _calcPalette();
    void _drawQuad(float start, float left, const float* c1, float end, float right, const float* c2);
    void _drawPalMarker(float y);
    void _drawExtremaPalMarker(float y, bool saturation);
    void _drawRefMarker();
    void _drawLabel(float y, const QString& text);
    bool _labelsShown() const;

    GradMarkerType _selMarkerType = MRK_LUT;
    int _lutMarker = 0;
    bool _drag = false;
    QvPalette _pal;
    std::vector<float> _palfloat; // 256 RGB triples, 0..1
    int _blackLevel = 0;
};

} // namespace qv

#endif

#ifndef QV_PLOTCURVEPICKER_H
#define QV_PLOTCURVEPICKER_H

#include <qwt_plot.h>

#include <QVector>

class QwtPlotCurve;
class QwtPlotGrid;

namespace qv {

// A plot whose control points (_curveCtrl) are picked with a press on the canvas and
// dragged with the following mouse moves; the picked point is painted darker. Items are
// attached to, and deleted with, the plot.
class PlotCurvePicker : public QwtPlot
{
    Q_OBJECT
public:
    explicit PlotCurvePicker(QWidget* parent = nullptr);
    ~PlotCurvePicker() override;

    virtual void setData(const QVector<double>& x, const QVector<double>& y);
    // Picks the nearest point when closer than 10 pixels, else none.
    virtual void select(const QPoint& pos);
    // Moves the picked point to the mouse, clamped to the axes' intervals.
    virtual void move(const QPoint& pos);
    virtual void showCursor(bool showIt);

    bool eventFilter(QObject* object, QEvent* event) override;

    int selectedPoint() const { return _selectedPoint; }
    QwtPlotCurve* curveCtrl() const { return _curveCtrl; }
    QwtPlotCurve* curveCtrlLine() const { return _curveCtrlLine; }
    // The picked point's symbol is the darker one since the last showCursor.
    bool cursorShown() const { return _cursorShown; }

    // Canvas pixel of an axis value, and back.
    QPoint toCanvas(double x, double y) const;

protected:
    void _points(QVector<double>& x, QVector<double>& y) const;
    double _clampToAxis(int axis, double v) const;

    QwtPlotCurve* _curveCtrl = nullptr;
    QwtPlotCurve* _curveCtrlLine = nullptr;
    QwtPlotGrid* _grid = nullptr;
    int _selectedPoint = -1;
    bool _cursorShown = false;
};

} // namespace qv

#endif

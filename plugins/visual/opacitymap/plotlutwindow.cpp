/*
 * Edits an intensity window as two handles on a four-point ramp. setData() gives the two middle
 * points to the inherited control curve and all four to the line curve, and move() rebuilds both
 * from the dragged handle. The axis must be set with setXAxesRange() for the drag limits to make
 * sense, as move() reads them from the canvas map.
 */
#include "plotlutwindow.h"

#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>

namespace qv {

namespace {

QwtPlotMarker* handleLabel(const QString& text, const QColor& colour)
{
    auto* m = new QwtPlotMarker;
    QwtText label(text);
    label.setFont(QFont(QStringLiteral("Helvetica"), 14, QFont::Bold));
    label.setColor(colour);
    m->setLabel(label);
    m->setLabelAlignment(Qt::AlignCenter);
    m->setLineStyle(QwtPlotMarker::NoLine);
    m->setValue(0, 0);
    return m;
}

} // namespace

PlotLutWindow::PlotLutWindow(QWidget* parent) : PlotCurvePicker(parent)
{
    _curveCtrl->setPen(QPen(QBrush(Qt::black), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    _curveCtrlLine->setPen(QPen(QBrush(Qt::black), 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    _mrkA = handleLabel(QStringLiteral("A"), QColor(255, 0, 0));
    _mrkA->attach(this);
    _mrkB = handleLabel(QStringLiteral("B"), QColor(0, 255, 0));
    _mrkB->attach(this);
    setTitle(QStringLiteral("Intensity windowing"));
}

PlotLutWindow::~PlotLutWindow() = default;

void PlotLutWindow::setXAxesRange(double min, double max)
{
    setAxisScale(QwtPlot::xBottom, min, max);
    setAxisScale(QwtPlot::yLeft, 0, 1);
    replot();
}

void PlotLutWindow::setData(const QVector<double>& x, const QVector<double>& y)
{
    if (x.size() < 4 || y.size() < 4)
        return;
    _curveCtrl->setSamples(QVector<double> {x[1], x[2]}, QVector<double> {y[1], y[2]});
    _curveCtrlLine->setSamples(x, y);
    // The letters sit at fixed heights, 0.1 and 0.9, and follow their handles in x only.
    _mrkA->setValue(x[1], 0.1);
    _mrkB->setValue(x[2], 0.9);
    replot();
}

void PlotLutWindow::move(const QPoint& pos)
{
    QVector<double> X, Y;
    _points(X, Y);
    // The line must already hold four points, because its samples 0 and 3 are read below as the
    // fixed ends of the ramp.
    if (X.size() < 2 || _curveCtrlLine->dataSize() < 4)
        return;
    const QwtScaleMap map = canvasMap(QwtPlot::xBottom);
    const double s1 = map.s1();
    const double s2 = map.s2();
    if (_selectedPoint >= 0 && _selectedPoint < X.size())
        X[_selectedPoint] = _clampToAxis(QwtPlot::xBottom, invTransform(QwtPlot::xBottom, pos.x()));
    // Acts when A meets or passes B: the dragged handle pushes the other one ahead by one level,
    // unless the axis leaves no room. On an axis 0 to 255 with B at 100, dragging A to 120 puts B
    // at 121; with B at 200, dragging A to 255 leaves no room, so A goes back to 199.
    if (_selectedPoint == 0) {
        if (!(X[0] < X[1])) {
            if (X[0] < s2 - 1)
                X[1] = X[0] + 1;
            else
                X[0] = X[1] - 1;
        }
    } else if (!(X[0] < X[1])) {
        // The mirror case for B: with A at 80 and an axis from 0, B dragged to 50 puts A at 49,
        // while B dragged to 0 becomes 81.
        if (X[1] > s1 + 1)
            X[0] = X[1] - 1;
        else
            X[1] = X[0] + 1;
    }
    _curveCtrl->setSamples(X, Y);
    const QPointF first = _curveCtrlLine->sample(0);
    const QPointF last = _curveCtrlLine->sample(3);
    _curveCtrlLine->setSamples(QVector<double> {first.x(), X[0], X[1], last.x()},
                               QVector<double> {first.y(), Y[0], Y[1], last.y()});
    _mrkA->setValue(X[0], 0.1);
    _mrkB->setValue(X[1], 0.9);
    replot();
    showCursor(true);
    // Sent on each move that gets this far, in axis units, even when no handle is picked.
    emit winChanged(X[0], X[1]);
}

} // namespace qv

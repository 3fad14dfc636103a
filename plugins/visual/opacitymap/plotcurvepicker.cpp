/*
 * Routes canvas input to the control points of a plot. An event filter installed on the canvas
 * turns a press into select() and a mouse move into move(), and both are virtual so that derived
 * plots can change the behaviour. select() leaves an index in _selectedPoint, -1 meaning none, and
 * move() and showCursor() act on that index. The curve's own samples are the only store of the
 * points: move() copies them out, edits one and sets them back.
 */
#include "plotcurvepicker.h"

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_directpainter.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>

#include <QEvent>
#include <QMouseEvent>

#include <algorithm>

namespace qv {

namespace {

QwtSymbol* controlSymbol(bool dark)
{
    // A new symbol on each call, because QwtPlotCurve::setSymbol takes ownership and deletes the
    // previous one; a shared instance would be deleted twice.
    const QColor fill(Qt::gray);
    return new QwtSymbol(QwtSymbol::Ellipse, QBrush(dark ? fill.darker(150) : fill), QPen(Qt::black), QSize(12, 12));
}

} // namespace

PlotCurvePicker::PlotCurvePicker(QWidget* parent) : QwtPlot(parent)
{
    setCanvasBackground(QColor(255, 255, 255));
    _grid = new QwtPlotGrid;
    _grid->setMajorPen(QPen(Qt::lightGray, 0));
    _grid->attach(this);
    _curveCtrl = new QwtPlotCurve;
    _curveCtrl->setSymbol(controlSymbol(false));
    _curveCtrl->attach(this);
    _curveCtrlLine = new QwtPlotCurve;
    _curveCtrlLine->setPen(QPen(Qt::black, 0));
    _curveCtrlLine->attach(this);
    canvas()->installEventFilter(this);
}

PlotCurvePicker::~PlotCurvePicker() = default;

void PlotCurvePicker::setData(const QVector<double>& x, const QVector<double>& y)
{
    _curveCtrl->setSamples(x, y);
    replot();
}

void PlotCurvePicker::_points(QVector<double>& x, QVector<double>& y) const
{
    const int n = int(_curveCtrl->dataSize());
    x.resize(n);
    y.resize(n);
    for (int i = 0; i < n; ++i) {
        const QPointF p = _curveCtrl->sample(std::size_t(i));
        x[i] = p.x();
        y[i] = p.y();
    }
}

// The scale map's ends are sorted first, since s1 is the larger one on an inverted axis.
double PlotCurvePicker::_clampToAxis(int axis, double v) const
{
    const QwtScaleMap map = canvasMap(axis);
    const double lo = std::min(map.s1(), map.s2());
    const double hi = std::max(map.s1(), map.s2());
    return v < lo ? lo : (v > hi ? hi : v);
}

QPoint PlotCurvePicker::toCanvas(double x, double y) const
{
    return QPoint(qRound(transform(QwtPlot::xBottom, x)), qRound(transform(QwtPlot::yLeft, y)));
}

void PlotCurvePicker::select(const QPoint& pos)
{
    double d = 1e300;
    // closestPoint writes the pixel distance into d; with no samples the index is -1 and d keeps
    // its huge start value.
    const int index = _curveCtrl->dataSize() ? _curveCtrl->closestPoint(pos, &d) : -1;
    if (index >= 0 && d < 10) {
        _selectedPoint = index;
        showCursor(true);
    } else {
        _selectedPoint = -1;
        showCursor(false);
    }
}

void PlotCurvePicker::move(const QPoint& pos)
{
    QVector<double> x, y;
    _points(x, y);
    if (_selectedPoint >= 0 && _selectedPoint < x.size()) {
        x[_selectedPoint] = _clampToAxis(QwtPlot::xBottom, invTransform(QwtPlot::xBottom, pos.x()));
        y[_selectedPoint] = _clampToAxis(QwtPlot::yLeft, invTransform(QwtPlot::yLeft, pos.y()));
    }
    _curveCtrl->setSamples(x, y);
    replot();
    showCursor(true);
}

void PlotCurvePicker::showCursor(bool showIt)
{
    // Recorded before the early return, so the flag follows the selection even when the curve is
    // hidden and nothing is painted.
    _cursorShown = showIt && _selectedPoint >= 0;
    if (_selectedPoint < 0 || _selectedPoint >= int(_curveCtrl->dataSize()) || !_curveCtrl->isVisible())
        return;
    // Changing the symbol counts as an item change, which would trigger a full replot if auto
    // replot were on.
    const bool wasAuto = autoReplot();
    setAutoReplot(false);
    _curveCtrl->setSymbol(controlSymbol(showIt));
    QwtPlotDirectPainter painter;
    // Paints just the picked point over the existing canvas. The plain symbol is put back
    // afterwards, so the next full replot draws every point undarkened.
    painter.drawSeries(_curveCtrl, _selectedPoint, _selectedPoint);
    _curveCtrl->setSymbol(controlSymbol(false));
    setAutoReplot(wasAuto);
}

bool PlotCurvePicker::eventFilter(QObject* object, QEvent* event)
{
    if (object != canvas())
        return false;
    switch (event->type()) {
    // Returning true consumes the press and the move; focus events fall through to QwtPlot after
    // the symbol is repainted.
    case QEvent::MouseButtonPress: select(static_cast<QMouseEvent*>(event)->pos()); return true;
    case QEvent::MouseMove: move(static_cast<QMouseEvent*>(event)->pos()); return true;
    case QEvent::FocusIn: showCursor(true); break;
    case QEvent::FocusOut: showCursor(false); break;
    default: break;
    }
    return QwtPlot::eventFilter(object, event);
}

} // namespace qv

/*
 * Draws and edits a transfer curve on the unit square in one of three modes. A drag goes from
 * select() or the event filter to move(), which updates the gamma or sigmoid data object, refills
 * the curves from it through setDataPlot() and emits the mode's signal. The data objects hold the
 * state and the Qwt curves are a view of them, so a change to the data shows up only after
 * setDataPlot() and a replot.
 */
#include "plotopacitymap.h"

#include "curvedata.h"

#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_text.h>

#include <cmath>
#include <cstdio>

namespace qv {

namespace {

QPen solidPen(int width) { return QPen(QBrush(Qt::black), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin); }

QwtPlotMarker* label(const QString& text, const QColor& colour, Qt::Alignment align, double x, double y)
{
    auto* m = new QwtPlotMarker;
    QwtText t(text);
    t.setFont(QFont(QStringLiteral("Helvetica"), 14, QFont::Bold));
    t.setColor(colour);
    m->setLabel(t);
    m->setLabelAlignment(align);
    m->setLineStyle(QwtPlotMarker::NoLine);
    m->setValue(x, y);
    return m;
}

double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

} // namespace

PlotOpacityMap::PlotOpacityMap(QWidget* parent)
    : PlotCurvePicker(parent), _dataGamma(std::make_shared<DataGamma>(100)),
      _dataSigmoid(std::make_shared<DataSigmoid>(100))
{
    _curveCtrl->setPen(solidPen(1));
    _curveCtrlLine->setPen(solidPen(1));
    _mrkA = label(QStringLiteral("A"), QColor(255, 0, 0), Qt::AlignRight | Qt::AlignVCenter, 0, 0.1);
    _mrkA->attach(this);
    _mrkB = label(QStringLiteral("B"), QColor(0, 255, 0), Qt::AlignLeft | Qt::AlignVCenter, 1, 0.9);
    _mrkB->attach(this);
    _mrkG = label(QString(), QColor(0, 0, 0), Qt::AlignBottom | Qt::AlignRight, 0, 1);
    _mrkG->attach(this);
    _curveAlpha = new QwtPlotCurve;
    _curveAlpha->setPen(solidPen(4));
    _curveAlpha->attach(this);
    // Emits linear() while still under construction, when nothing can be connected to this object
    // yet.
    setFunctionType(PTID);
    setTitle(QStringLiteral("Non linear look up table"));
}

PlotOpacityMap::~PlotOpacityMap() = default;

QString PlotOpacityMap::gammaLabel() const
{
    char text[64];
    // Two significant digits: 0.456 reads 0.46, 12.3 reads 12.
    std::snprintf(text, sizeof text, "Gamma=%.2g", _dataGamma->gamma());
    return QString::fromLatin1(text);
}

void PlotOpacityMap::setDataPlot()
{
    switch (_funct) {
    case PTGAMMA: {
        _curveAlpha->setSamples(_dataGamma->xArray(), _dataGamma->yArray());
        _curveCtrl->setSamples(QVector<double> {0.5}, QVector<double> {_dataGamma->value(0.5)});
        // label() returns a copy, so the changed text has to be set back; the font and colour
        // travel with the copy.
        QwtText t = _mrkG->label();
        t.setText(gammaLabel());
        _mrkG->setLabel(t);
        _curveCtrl->show();
        _mrkG->show();
        _curveCtrlLine->hide();
        break;
    }
    case PTSIGMOID: {
        _curveAlpha->setSamples(_dataSigmoid->xArray(), _dataSigmoid->yArray());
        const QVector<double>& xc = _dataSigmoid->sigmoidCtrlX();
        const QVector<double>& yc = _dataSigmoid->sigmoidCtrlY();
        // Of the five control points, indices 1 to 3 can be dragged; the line also joins the two
        // outer ones.
        _curveCtrl->setSamples(xc.mid(1, 3), yc.mid(1, 3));
        _curveCtrlLine->setSamples(xc, yc);
        _mrkG->hide();
        _curveCtrl->show();
        _curveCtrlLine->show();
        break;
    }
    default:
        // The identity needs no data object: a straight segment from (0, 0) to (1, 1), with no
        // handles.
        _curveAlpha->setSamples(QVector<double> {0, 1}, QVector<double> {0, 1});
        _mrkG->hide();
        _curveCtrl->hide();
        _curveCtrlLine->hide();
        break;
    }
}

void PlotOpacityMap::_emitSigmoid() { emit sigmoidChanged(_dataSigmoid->sigmoidCtrlX(), _dataSigmoid->sigmoidCtrlY()); }

void PlotOpacityMap::setFunctionType(PalTransfoType type)
{
    // Set before setDataPlot(), which chooses the curves by _funct.
    _funct = type;
    setDataPlot();
    switch (type) {
    case PTID: emit linear(); break;
    case PTGAMMA: emit gammaChanged(_dataGamma->gamma()); break;
    case PTSIGMOID: _emitSigmoid(); break;
    default: break;
    }
    replot();
}

// Both shapes are replaced, so the one not on display loses its adjustments too. The mode stays,
// and setFunctionType() emits its signal with the initial values.
void PlotOpacityMap::resetFunction()
{
    _dataGamma = std::make_shared<DataGamma>(100);
    _dataSigmoid = std::make_shared<DataSigmoid>(100);
    setFunctionType(_funct);
}

void PlotOpacityMap::select(const QPoint& pos)
{
    double d = 1e300;
    _selectedPoint = _curveCtrl->dataSize() ? _curveCtrl->closestPoint(pos, &d) : -1;
    // The identity has nothing to drag; its control curve is hidden but may still hold samples
    // from an earlier mode.
    if (_funct == PTID)
        return;
    showCursor(true);
    // Unlike the base class, a distant press keeps the nearest point and brings it to the mouse at
    // once.
    if (d > 10)
        move(pos);
}

void PlotOpacityMap::move(const QPoint& pos)
{
    if (_funct == PTGAMMA) {
        _moveGamma(pos);
        // Emitted after the data object is updated, so listeners receive the new value.
        emit gammaChanged(_dataGamma->gamma());
    } else if (_funct == PTSIGMOID) {
        _moveSigmoid(pos);
        _emitSigmoid();
    }
    replot();
    showCursor(true);
}

double PlotOpacityMap::gammaThrough(double x, double y)
{
    const double e = 1e-5;
    // Solves x^g = y, g = ln y / ln x: (0.5, 0.25) gives 2 and (0.25, 0.5) gives 0.5. Values near
    // 0 or 1 are left to the cases below, where a logarithm would be infinite or the divisor zero.
    if (std::fabs(x - 1) > e && std::fabs(x) > e && std::fabs(y - 1) > e && std::fabs(y) > e)
        return std::log(y) / std::log(x);
    if (std::fabs(x) < e && std::fabs(y) < e)
        return 1;
    // On the left edge above 0, a tiny exponent stands in for the limit, a curve that jumps almost
    // at once to 1.
    if (std::fabs(x) < e)
        return 1e-10;
    // On the bottom edge away from x = 0, a huge exponent keeps the curve near 0 until x is close
    // to 1.
    if (std::fabs(y) < e)
        return 1e10;
    if (std::fabs(y - 1) < e)
        return 1e-10;
    // On the right edge with y between 0 and 1: every power of 1 is 1, so no exponent fits and the
    // identity is used.
    return 1;
}

void PlotOpacityMap::_moveGamma(const QPoint& pos)
{
    const double x = clamp01(invTransform(QwtPlot::xBottom, pos.x()));
    const double y = clamp01(invTransform(QwtPlot::yLeft, pos.y()));
    _curveCtrl->setSamples(QVector<double> {x}, QVector<double> {y});
    _dataGamma->setGamma(gammaThrough(x, y));
    setDataPlot();
}

void PlotOpacityMap::_moveSigmoid(const QPoint& pos)
{
    QVector<double> X, Y;
    _points(X, Y);
    if (X.size() < 3)
        return;
    const int sel = _selectedPoint;
    if (sel >= 0 && sel < 3) {
        X[sel] = clamp01(invTransform(QwtPlot::xBottom, pos.x()));
        Y[sel] = clamp01(invTransform(QwtPlot::yLeft, pos.y()));
    }
    // An outer point that passes the other takes it along, one coordinate at a time: P1 dragged to
    // x = 0.7 with P3 at 0.6 moves P3 to 0.7. P1 therefore stays at or below P3 on both axes, and
    // P2 returns to the middle, dropping any earlier slide.
    if (sel == 0 || sel == 2) {
        if (X[0] >= X[2])
            (sel == 0 ? X[2] : X[0]) = X[sel];
        if (Y[0] >= Y[2])
            (sel == 0 ? Y[2] : Y[0]) = Y[sel];
        X[1] = (X[0] + X[2]) * 0.5;
        Y[1] = (Y[0] + Y[2]) * 0.5;
    } else if (sel == 1) {
        // P2 slides on the segment from P1 to P3. The mouse drives the longer side and the other
        // coordinate is derived, which also keeps the divisor above zero. With P1 (0.2, 0.1), P3
        // (0.6, 0.3) and the mouse at x = 0.4, y becomes 0.1 + 0.2 * 0.5 = 0.2.
        const double dx = X[2] - X[0];
        const double dy = Y[2] - Y[0];
        if (dx <= 0 && dy <= 0) {
            // P1 and P3 coincide: no segment to slide on, P2 stays on them.
            X[1] = X[0];
            Y[1] = Y[0];
        } else if (dx > dy) {
            if (X[1] >= X[2])
                X[1] = X[2];
            if (X[0] >= X[1])
                X[1] = X[0];
            Y[1] = Y[0] + (X[1] - X[0]) * (dy / dx);
        } else {
            if (Y[1] >= Y[2])
                Y[1] = Y[2];
            if (Y[0] >= Y[1])
                Y[1] = Y[0];
            X[1] = X[0] + (Y[1] - Y[0]) * (dx / dy);
        }
    }
    _dataSigmoid->setSigmoidInflexion(X, Y);
    setDataPlot();
}

} // namespace qv

#ifndef QV_PLOTOPACITYMAP_H
#define QV_PLOTOPACITYMAP_H

#include "plotcurvepicker.h"

#include <libbasics/qvpalette.h>

#include <memory>

class QwtPlotMarker;

namespace qv {

class DataGamma;
class DataSigmoid;

// The LUT curve inside the window: linear, gamma (one point, kept at x = 0.5) or sigmoid
// (P1, P2, P3). The gamma and the sigmoid survive mode changes.
class PlotOpacityMap : public PlotCurvePicker
{
    Q_OBJECT
public:
    explicit PlotOpacityMap(QWidget* parent = nullptr);
    ~PlotOpacityMap() override;

    // Picks the nearest point at any distance; further than 10 pixels it is dragged there.
    void select(const QPoint& pos) override;
    void move(const QPoint& pos) override;
    virtual void _moveGamma(const QPoint& pos);
    virtual void _moveSigmoid(const QPoint& pos);

    // Fills the curves for the mode; no replot.
    void setDataPlot();
    // Then emits the mode's signal with its current values, and replots.
    void setFunctionType(PalTransfoType type);
    void setFunctionType(int type) { setFunctionType(PalTransfoType(type)); }
    // The mode's curve back to its initial shape.
    void resetFunction();

    PalTransfoType functionType() const { return _funct; }
    QwtPlotCurve* curveAlpha() const { return _curveAlpha; }
    QString gammaLabel() const;

    // The gamma that sends x to y (both in [0, 1]), with the limits of the edges.
    static double gammaThrough(double x, double y);

    std::shared_ptr<DataGamma> _dataGamma;
    std::shared_ptr<DataSigmoid> _dataSigmoid;

signals:
    void gammaChanged(double gamma);
    void sigmoidChanged(const QVector<double>& x, const QVector<double>& y);
    void linear();

private:
    void _emitSigmoid();

    QwtPlotCurve* _curveAlpha = nullptr;
    QwtPlotMarker* _mrkA = nullptr;
    QwtPlotMarker* _mrkB = nullptr;
    QwtPlotMarker* _mrkG = nullptr;
    PalTransfoType _funct = PTID;
};

} // namespace qv

#endif

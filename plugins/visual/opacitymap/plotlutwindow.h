#ifndef QV_PLOTLUTWINDOW_H
#define QV_PLOTLUTWINDOW_H

#include "plotcurvepicker.h"

class QwtPlotMarker;

namespace qv {

// The intensity window over the palette's crop range: handles A (index 0) and B (index 1)
// dragged horizontally, A kept one level left of B.
class PlotLutWindow : public PlotCurvePicker
{
    Q_OBJECT
public:
    explicit PlotLutWindow(QWidget* parent = nullptr);
    ~PlotLutWindow() override;

    // The 4-point ramp (lower bound, 0), (A, 0), (B, 1), (upper bound, 1); shorter input is ignored.
    void setData(const QVector<double>& x, const QVector<double>& y) override;
    void move(const QPoint& pos) override;
    void setXAxesRange(double min, double max);

signals:
    void winChanged(double min, double max);

private:
    QwtPlotMarker* _mrkA = nullptr;
    QwtPlotMarker* _mrkB = nullptr;
};

} // namespace qv

#endif

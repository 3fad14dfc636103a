#ifndef QV_CURVEDATA_H
#define QV_CURVEDATA_H
// Sampled curves of the LUT editor on the unit square: the power curve and the two-segment
// Bezier S-curve through five control points. Sample counts are at least 2 and never change.

#include <qwt_series_data.h>

#include <QPointF>
#include <QVector>

#include <cstddef>
#include <vector>

namespace qv {

class DataGamma : public QwtSeriesData<QPointF>
{
public:
    explicit DataGamma(std::size_t n);
    ~DataGamma() override;

    // A new curve of the same size in the initial state (gamma 1).
    virtual QwtSeriesData<QPointF>* copy() const;
    std::size_t size() const override { return _size; }
    QPointF sample(std::size_t i) const override { return QPointF(_x[int(i)], _y[int(i)]); }
    QRectF boundingRect() const override { return qwtBoundingRect(*this); }
    virtual double x(std::size_t i) const { return _x[int(i)]; }
    virtual double y(std::size_t i) const { return _y[int(i)]; }
    virtual const QVector<double>& xArray() const { return _x; }
    virtual const QVector<double>& yArray() const { return _y; }
    virtual double value(double v) const;
    virtual void setGamma(double g);
    virtual double gamma() const { return _gamma; }

    std::size_t _size;
    double _step;
    double _gamma = 1.0;
    QVector<double> _x;
    QVector<double> _y;
};

class DataSigmoid : public QwtSeriesData<QPointF>
{
public:
    explicit DataSigmoid(unsigned long n);
    ~DataSigmoid() override;

    // A new curve of the same size with the default control points.
    virtual QwtSeriesData<QPointF>* copy() const;
    std::size_t size() const override { return _size; }
    QPointF sample(std::size_t i) const override { return QPointF(_x[int(i)], _y[int(i)]); }
    QRectF boundingRect() const override { return qwtBoundingRect(*this); }
    virtual double x(std::size_t i) const { return _x[int(i)]; }
    virtual double y(std::size_t i) const { return _y[int(i)]; }
    virtual double xc(std::size_t i) const { return _xc[int(i)]; }
    virtual double yc(std::size_t i) const { return _yc[int(i)]; }
    virtual const QVector<double>& xArray() const { return _x; }
    virtual const QVector<double>& yArray() const { return _y; }
    virtual const QVector<double>& sigmoidCtrlX() const { return _xc; }
    virtual const QVector<double>& sigmoidCtrlY() const { return _yc; }
    // The ordinate of the first sample whose abscissa reaches v (no interpolation).
    virtual double value(double v) const;
    // P1..P3 from three values each; P0 and P4 stay. Shorter input is ignored.
    virtual void setSigmoidInflexion(const QVector<double>& x, const QVector<double>& y);
    virtual void setSigmoidInflexion(const std::vector<double>& x, const std::vector<double>& y);
    // P0..P4 from five values each. Shorter input is ignored.
    virtual void setSigmoid(const QVector<double>& x, const QVector<double>& y);
    virtual void setSigmoid(const std::vector<double>& x, const std::vector<double>& y);

    void _computeSigmoid();

    std::size_t _size;
    double _step;
    QVector<double> _xc;
    QVector<double> _yc;
    QVector<double> _x;
    QVector<double> _y;
};

} // namespace qv

#endif

/*
 * Tabulates two curve families on the unit square for plotting and lookup. The power curve keeps
 * its even abscissas, so a new gamma rewrites the ordinates alone; the S-curve recomputes both
 * tables whenever its control points change.
 */
#include "curvedata.h"

#include <cmath>

namespace qv {

// Dividing by n - 1 puts the last abscissa at 1 and is why n must be at least 2.
DataGamma::DataGamma(std::size_t n) : _size(n), _step(1.0 / double(unsigned(n - 1))), _x(int(n)), _y(int(n))
{
    for (std::size_t i = 0; i < n; ++i) {
        _x[int(i)] = double(unsigned(i)) * _step;
        _y[int(i)] = std::pow(_x[int(i)], _gamma);
    }
}

DataGamma::~DataGamma() = default;

QwtSeriesData<QPointF>* DataGamma::copy() const { return new DataGamma(_size); }

double DataGamma::value(double v) const { return std::pow(v, _gamma); }

void DataGamma::setGamma(double g)
{
    _gamma = g;
    for (std::size_t i = 0; i < _size; ++i)
        _y[int(i)] = std::pow(_x[int(i)], g);
}

DataSigmoid::DataSigmoid(unsigned long n)
    : _size(n), _step(1.0 / double(unsigned(n - 1))), _xc(5), _yc(5), _x(int(n)), _y(int(n))
{
    _xc = {0, 0.25, 0.5, 0.75, 1};
    _yc = {0, 0, 0.5, 1, 1};
    _computeSigmoid();
}

DataSigmoid::~DataSigmoid() = default;

QwtSeriesData<QPointF>* DataSigmoid::copy() const { return new DataSigmoid(_size); }

double DataSigmoid::value(double v) const
{
    // Values at or before the first abscissa, and NaN, get the first ordinate; values past the
    // last abscissa get the last one.
    if (!(v > _x[0]))
        return _y[0];
    for (int i = 1; i < int(_size); ++i)
        if (!(_x[i] < v))
            return _y[i];
    return _y[int(_size) - 1];
}

void DataSigmoid::setSigmoidInflexion(const QVector<double>& x, const QVector<double>& y)
{
    if (x.size() < 3 || y.size() < 3)
        return;
    for (int i = 0; i < 3; ++i) {
        // Shifted by one, because entry 0 of the control arrays is the fixed P0.
        _xc[i + 1] = x[i];
        _yc[i + 1] = y[i];
    }
    _computeSigmoid();
}

void DataSigmoid::setSigmoidInflexion(const std::vector<double>& x, const std::vector<double>& y)
{
    setSigmoidInflexion(QVector<double>(x.begin(), x.end()), QVector<double>(y.begin(), y.end()));
}

void DataSigmoid::setSigmoid(const QVector<double>& x, const QVector<double>& y)
{
    if (x.size() < 5 || y.size() < 5)
        return;
    for (int i = 0; i < 5; ++i) {
        _xc[i] = x[i];
        _yc[i] = y[i];
    }
    _computeSigmoid();
}

void DataSigmoid::setSigmoid(const std::vector<double>& x, const std::vector<double>& y)
{
    setSigmoid(QVector<double>(x.begin(), x.end()), QVector<double>(y.begin(), y.end()));
}

// Evaluates two quadratic Bezier segments, P0 P1 P2 and P2 P3 P4, with s running from 0 towards 1
// in each. They share P2, which is the first sample of the upper half. The weights sum to 1; at s
// = 0.5 they are 0.25, 0.5 and 0.25, so the default points give (0.25, 0.125) in the lower
// segment. P1 and P3 only steer the tangents, and the curve generally does not pass through them.
void DataSigmoid::_computeSigmoid()
{
    const std::size_t h = _size / 2;
    for (std::size_t i = 0; i < h; ++i) {
        const double t = double(unsigned(i)) * _step;
        const double s = 2 * t;
        const double a = 1 - s;
        const double w0 = a * a;
        const double w1 = a * (s + s);
        const double w2 = s * s;
        const int lo = int(i);
        const int hi = int(h + i);
        _x[lo] = w0 * _xc[0] + w1 * _xc[1] + w2 * _xc[2];
        _y[lo] = w0 * _yc[0] + w1 * _yc[1] + w2 * _yc[2];
        _x[hi] = w0 * _xc[2] + w1 * _xc[3] + w2 * _xc[4];
        _y[hi] = w0 * _yc[2] + w1 * _yc[3] + w2 * _yc[4];
    }
}

} // namespace qv

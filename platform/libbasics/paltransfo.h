#ifndef QV_PALTRANSFO_H
#define QV_PALTRANSFO_H
// The transfer functions a palette may own: identity, power law and a tabulated S-curve.
// Small value objects without locking; positions are in [0, 1].

#include <libbasics/qvpalette.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace qv {

// Identity: the linear palette.
class FId : public FTransfoBase
{
public:
    FId() = default;
    FId(const FId&) = default;
    FId& operator=(const FId&) = default;
    ~FId() override = default;

    void operator()(const PalColor& in, PalColor& out) const override
    {
        out._r = (*this)(in._r);
        out._g = (*this)(in._g);
        out._b = (*this)(in._b);
    }
    float operator()(float v) const override { return v; }
    int nbParams() const override { return 0; }
    void getParams(std::vector<double>& p) const override { p.clear(); }
    void setParams(const std::vector<double>&) override {}
    FTransfoBase* clone() const override { return new FId(*this); }
    PalTransfoType type() const override { return PTID; }
    bool doCompare(const FTransfoBase&) const override { return true; }
};

// v raised to _gamma, in double precision. A gamma of 0 maps everything, 0 included, to 1.
class FGamma : public FId
{
public:
    explicit FGamma(double gamma) : _gamma(gamma) {}

    using FId::operator();

    float operator()(float v) const override { return float(std::pow(double(v), _gamma)); }
    int nbParams() const override { return 1; }
    void getParams(std::vector<double>& p) const override { p.assign(1, _gamma); }
    // Fewer values than nbParams() leave the object unchanged.
    void setParams(const std::vector<double>& p) override
    {
        if (!p.empty())
            setGamma(p[0]);
    }
    FTransfoBase* clone() const override { return new FGamma(*this); }
    PalTransfoType type() const override { return PTGAMMA; }
    // Exact comparison: a NaN never compares equal.
    bool doCompare(const FTransfoBase& other) const override
    {
        const auto* o = dynamic_cast<const FGamma*>(&other);
        return o && _gamma == o->_gamma;
    }
    virtual void setGamma(double g) { _gamma = g; }

    double _gamma;
};

// S-curve through five control points P0..P4: two quadratic Bezier segments P0-P1-P2 and
// P2-P3-P4, sampled and tabulated on a regular 1024-entry grid. The table takes, for each grid
// x, the y of the first curve sample at or right of x (no interpolation); the search assumes
// non-decreasing control x coordinates.
class FSigmoid : public FId
{
public:
    static constexpr std::size_t kTableSize = 1024;
    static constexpr std::size_t kNbPoints = 5;

    FSigmoid()
    {
        const std::vector<double> p {0., 0.25, 0.5, 0.75, 1.};
        setCtrlPoints(p, p);
    }

    using FId::operator();
    float operator()(float v) const override { return float(_try[_index(v)]); }
    int nbParams() const override { return int(2 * kNbPoints); }
    // x0, y0, x1, y1, ..., x4, y4.
    void getParams(std::vector<double>& p) const override
    {
        p.assign(2 * kNbPoints, 0.);
        for (std::size_t i = 0; i < kNbPoints && i < _xc.size() && i < _yc.size(); ++i) {
            p[2 * i] = _xc[i];
            p[2 * i + 1] = _yc[i];
        }
    }
    // Same layout as getParams; fewer than nbParams() values leave the object unchanged.
    void setParams(const std::vector<double>& p) override
    {
        if (p.size() < 2 * kNbPoints)
            return;
        std::vector<double> xc(kNbPoints), yc(kNbPoints);
        for (std::size_t i = 0; i < kNbPoints; ++i) {
            xc[i] = p[2 * i];
            yc[i] = p[2 * i + 1];
        }
        setCtrlPoints(xc, yc);
    }
    FTransfoBase* clone() const override { return new FSigmoid(*this); }
    PalTransfoType type() const override { return PTSIGMOID; }
    // Control points only, not tables.
    bool doCompare(const FTransfoBase& other) const override
    {
        const auto* o = dynamic_cast<const FSigmoid*>(&other);
        return o && _xc == o->_xc && _yc == o->_yc;
    }

    // Copies both vectors whole and tabulates from their first five entries; shorter vectors
    // leave the object unchanged.
    void setCtrlPoints(const std::vector<double>& xc, const std::vector<double>& yc)
    {
        if (xc.size() < kNbPoints || yc.size() < kNbPoints)
            return;
        _xc = xc;
        _yc = yc;
        _tabulate(kTableSize);
    }

    void _tabulate(unsigned long n)
    {
        if (n < 4)
            n = 4;
        _tx.assign(n, 0.);
        _ty.assign(n, 0.);
        _try.assign(n, 0.);
        const std::size_t h = n / 2;
        const double d = 1. / double(h - 1);
        for (std::size_t k = 0; k < h; ++k) {
            const double t = double(k) * d;
            const double a = (1. - t) * (1. - t);
            const double b = 2. * t * (1. - t);
            const double c = t * t;
            _tx[k] = a * _xc[0] + b * _xc[1] + c * _xc[2];
            _ty[k] = a * _yc[0] + b * _yc[1] + c * _yc[2];
            _tx[h + k] = a * _xc[2] + b * _xc[3] + c * _xc[4];
            _ty[h + k] = a * _yc[2] + b * _yc[3] + c * _yc[4];
        }
        _step = 1.f / float(n - 1);
        for (std::size_t i = 0; i < n; ++i) {
            const float x = float(i) * _step;
            auto it = std::lower_bound(_tx.begin(), _tx.end(), double(x));
            const std::size_t j = it == _tx.end() ? n - 1 : std::size_t(it - _tx.begin());
            _try[i] = _ty[j];
        }
    }

    std::vector<double> _xc;
    std::vector<double> _yc;
    std::vector<double> _tx;
    std::vector<double> _ty;
    std::vector<double> _try;
    float _step = 1.f / float(kTableSize - 1);

private:
    // v / _step rounded half up, as (2a + 0.5) to the nearest integer shifted right by one;
    // clamped to the table (NaN gives 0).
    std::size_t _index(float v) const
    {
        const double a = double(v / _step);
        const double twice = std::nearbyint(2. * a + 0.5);
        const double last = double(_try.size() - 1);
        if (!(twice >= 0.))
            return 0;
        if (twice >= 2. * last + 1.)
            return _try.size() - 1;
        return std::size_t(static_cast<long long>(twice) >> 1);
    }
};

} // namespace qv

#endif

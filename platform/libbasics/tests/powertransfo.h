/*
 * Supplies tests with a simple power curve and a running count of its objects, so that a test can
 * compare the count before and after to find a copy that was leaked or destroyed twice.
 */
#ifndef QV_TESTS_POWERTRANSFO_H
#define QV_TESTS_POWERTRANSFO_H

#include <libbasics/qvpalette.h>

#include <cmath>

namespace qv {
namespace test {

// Transfer function v -> v^exponent that counts its live instances; its type() is chosen by
// the test so that kinds can differ.
class PowerTransfo : public FTransfoBase
{
public:
    explicit PowerTransfo(double exponent, PalTransfoType kind = PTGAMMA) : _exponent(exponent), _kind(kind)
    {
        ++live();
    }
    // clone() comes through here. An implicit copy constructor would not count the new object,
    // while its destructor would still subtract one.
    PowerTransfo(const PowerTransfo& o) : FTransfoBase(), _exponent(o._exponent), _kind(o._kind) { ++live(); }
    ~PowerTransfo() override { --live(); }

    static int& live()
    {
        static int n = 0;
        return n;
    }

    void operator()(const PalColor& in, PalColor& out) const override
    {
        out = PalColor((*this)(in._r), (*this)(in._g), (*this)(in._b));
    }
    // Nothing is clamped: a negative exponent gives infinity at 0.
    float operator()(float v) const override { return float(std::pow(double(v), _exponent)); }
    int nbParams() const override { return 1; }
    void getParams(std::vector<double>& p) const override { p.assign(1, _exponent); }
    // An empty list makes at() throw std::out_of_range.
    void setParams(const std::vector<double>& p) override { _exponent = p.at(0); }
    FTransfoBase* clone() const override { return new PowerTransfo(*this); }
    PalTransfoType type() const override { return _kind; }
    bool doCompare(const FTransfoBase& other) const override
    {
        // The cast is unchecked, so other must be a PowerTransfo. The kind takes no part in the
        // result.
        return _exponent == static_cast<const PowerTransfo&>(other)._exponent;
    }

    double _exponent;
    PalTransfoType _kind;
};

} // namespace test
} // namespace qv

#endif

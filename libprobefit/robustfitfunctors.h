#ifndef QV_LIBPROBEFIT_ROBUSTFITFUNCTORS_H
#define QV_LIBPROBEFIT_ROBUSTFITFUNCTORS_H

#include <vnl/vnl_vector.h>

#include <cstdint>
#include <vector>

namespace qv {

// Objective, check and weight functors of qv::RobustFit for ellipse models. Without suffix
// the parameters are the full conic (A, B, C, D, E, F); with suffix 2 the axis-parallel
// conic (A, C, D, E, F), read as (A, 0, C, D, E, F). Residuals are the algebraic values of
// the unit-norm parameter vector; a threshold t (pixels) becomes the conic value
// τ = min((1 + t/a)² − 1, (1 + t/b)² − 1) of the ellipse the parameters describe.

// Number of residuals with |r| > τ; smaller is better.
struct RansacObjectiveFunc
{
    double _threshold = 0.0;
    double operator()(const std::vector<double>& residuals, const vnl_vector<double>& p) const;
};

struct RansacObjectiveFunc2
{
    double _threshold = 0.0;
    double operator()(const std::vector<double>& residuals, const vnl_vector<double>& p) const;
};

// Weight 1 for |r| ≤ τ, else 0; weights is sized by the caller to the residuals.
struct RansacWeightFunc
{
    double _threshold = 0.0;
    void operator()(const std::vector<double>& residuals, const vnl_vector<double>& p,
                    std::vector<double>& weights) const;
};

struct RansacWeightFunc2
{
    double _threshold = 0.0;
    void operator()(const std::vector<double>& residuals, const vnl_vector<double>& p,
                    std::vector<double>& weights) const;
};

// True exactly when the conic is a real ellipse; the four settings are filled by the fits
// but not read by the rule.
struct EllipseCheckFunc
{
    std::uint32_t _width = 0;
    std::uint32_t _height = 0;
    double _ratioTol = 0.0;
    double _radiusTol = 0.0;
    bool operator()(const vnl_vector<double>& p) const;
};

struct EllipseCheckFunc2
{
    std::uint32_t _width = 0;
    std::uint32_t _height = 0;
    double _ratioTol = 0.0;
    double _radiusTol = 0.0;
    bool operator()(const vnl_vector<double>& p) const;
};

// Upper median of the squared residuals; needs at least one residual.
struct MedianObjectiveFunc
{
    double operator()(const std::vector<double>& residuals, const vnl_vector<double>& p) const;
};

// Weight 0 for residuals farther than 3.7065·MAD·(1 + 5 / (N − 5)) from their median,
// else 1; needs more than five residuals (with five or fewer every weight is 1).
struct MADWeightFunc
{
    void operator()(const std::vector<double>& residuals, const vnl_vector<double>& p,
                    std::vector<double>& weights) const;
};

} // namespace qv

#endif

/*
 * Runs the RANSAC loop as a template over the objective, check and weight functors. Each round
 * draws n - 1 rows, solves them, drops a degenerate or refused candidate and keeps the one with
 * the lowest score. The winner's residuals then decide the row weights for one last solve over the
 * whole matrix.
 */
#ifndef QV_LIBPROBEFIT_ROBUSTFIT_HXX
#define QV_LIBPROBEFIT_ROBUSTFIT_HXX

#include <libprobefit/robustfit.h>

#include <limits>

namespace qv {

template <class TObjective, class TCheck, class TWeight>
bool RobustFit::Estimate(const vnl_matrix<double>& X, vnl_vector<double>& p, TObjective& objective, TCheck& check,
                         TWeight& weight)
{
    // Only the address is kept, also after the return, so X must outlive any later direct call of
    // the sampling, fitting or residual methods.
    _mat = &X;
    const unsigned int n = X.columns();
    const std::size_t N = X.rows();
    p.set_size(n);
    // No rows to sample from, or no model defined up to scale.
    if (N == 0 || n < 2)
        return false;
    const unsigned int s = n - 1;
    const int iterations = _nbIterations(s);
    if (iterations <= 0)
        return false;

    std::vector<int> sample(s);
    vnl_vector<double> candidate(n);
    std::vector<double> residuals(N);
    double best = std::numeric_limits<double>::max();
    bool found = false;
    for (int k = 0; k < iterations; ++k) {
        GenerateSample(sample);
        // A rejected sample still uses up one of the iterations, which bounds the loop on
        // degenerate data.
        if (!FitFromMinimalSet(sample, candidate))
            continue;
        if (!check(candidate))
            continue;
        ComputeResiduals(candidate, residuals);
        const double o = objective(residuals, candidate);
        // The strict comparison keeps the earlier candidate on a tie.
        if (o < best) {
            p = candidate;
            best = o;
            found = true;
        }
    }
    if (!found)
        return false;

    _finalWeights.resize(N, 0.0);
    ComputeResiduals(p, residuals);
    weight(residuals, p, _finalWeights);
    vnl_matrix<double> weighted(N, n);
    // A weight of 0 turns the row into zeros, which add nothing to the solve, so outliers need not
    // be removed from the matrix.
    for (std::size_t i = 0; i < N; ++i)
        for (unsigned int j = 0; j < n; ++j)
            weighted(i, j) = X(i, j) * _finalWeights[i];
    vnl_vector<double> refit(n);
    if (!_nullVector(weighted, refit))
        return false;
    p = refit;
    return true;
}

} // namespace qv

#endif

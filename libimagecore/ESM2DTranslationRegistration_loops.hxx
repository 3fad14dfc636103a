#ifndef QV_ESM2DTRANSLATIONREGISTRATION_LOOPS_HXX
#define QV_ESM2DTRANSLATIONREGISTRATION_LOOPS_HXX

// Solver loops of ESM2DTranslationRegistration: Gauss-Newton with backtracking and Powell's
// dog-leg, each with or without simple bounds. They evaluate translations only through
// _computeMatricesImplPtr and report numerical outcomes as exit states.

#include <libimagecore/ESM2DTranslationRegistration.hxx>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace qv {
namespace esmdetail {

inline void advance(ProgressReporter* reporter, double x)
{
    if (reporter)
        reporter->increment(x);
}

template <class TIndex>
void traceIndexAndValue(const char* indexLabel, const TIndex& cind, const char* valueLabel, double value)
{
    std::cout << indexLabel << cind << std::endl << valueLabel << value << std::endl << std::endl;
}

inline bool isFinite2(const double v[2]) { return std::isfinite(v[0]) && std::isfinite(v[1]); }

} // namespace esmdetail

// A = (JTJ(0,0), JTJ(0,1), JTJ(1,1)), g = minusJTPhi.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
bool ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_solveGaussNewton(const double A[3],
                                                                                         const double g[2],
                                                                                         double dir[2])
{
    const double det = A[0] * A[2] - A[1] * A[1];
    if (!(det > 1e-10))
        return false;
    dir[0] = (A[2] * g[0] - A[1] * g[1]) / det;
    dir[1] = (A[0] * g[1] - A[1] * g[0]) / det;
    return esmdetail::isFinite2(dir);
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
bool ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_solveGaussNewton(const JTJType& J,
                                                                                         const JTPhiType& g,
                                                                                         double dir[2])
{
    const double A[3] = {J(0, 0), J(0, 1), J(1, 1)};
    const double b[2] = {g[0], g[1]};
    return _solveGaussNewton(A, b, dir);
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
typename ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::ExitStatusType
ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_unboundedRegistration(ProgressReporter* reporter)
{
    using esmdetail::advance;
    const float rep_inc = static_cast<float>(1.0 / (static_cast<double>(_maxIter) + 1.0));

    ContinuousIndexType currentContIndex = _initContIndex;
    double current_PSim = _evaluate(currentContIndex);
    _bestPSim = current_PSim;
    _bestContIndex = currentContIndex;

    double update_dir[2];
    if (!_solveGaussNewton(_JTJ, _minusJTPhi, update_dir)) {
        if (_verbosity >= 1)
            std::cout << "NonPositiveJTJ!" << std::endl;
        advance(reporter, 1.0);
        return NonPositiveJTJ;
    }
    if (_verbosity >= 1)
        esmdetail::traceIndexAndValue("Init cind: ", currentContIndex, "Init PSim: ", current_PSim);
    advance(reporter, rep_inc);

    bool too_small_steps = false;
    for (unsigned int iter = 1; iter < _maxIter; ++iter) {
        ++_iterCount;
        const double update_dir_length = std::sqrt(update_dir[0] * update_dir[0] + update_dir[1] * update_dir[1]);
        double alphaDotProd =
            -_ArmijoAlpha * (update_dir[0] * _minusJTPhi[0] + update_dir[1] * _minusJTPhi[1]) * _ArmijoWeight;
        if (alphaDotProd > 0) {
            if (_verbosity >= 1)
                std::cout << "Positive alphaDotProd(" << alphaDotProd << ")! Setting it to zero." << std::endl;
            alphaDotProd = 0;
        }

        bool accepted = false;
        ContinuousIndexType newContIndex;
        double new_PSim = 0.0;
        if (!(update_dir_length < _minUpdateStepLength)) {
            const double threshold = current_PSim + alphaDotProd;
            double lambda = 1.0;
            for (;;) {
                newContIndex[0] = currentContIndex[0] + lambda * update_dir[0];
                newContIndex[1] = currentContIndex[1] + lambda * update_dir[1];
                new_PSim = _evaluate(newContIndex);
                if (new_PSim <= threshold) {
                    accepted = true;
                    break;
                }
                if (new_PSim < _bestPSim) {
                    _bestPSim = new_PSim;
                    _bestContIndex = newContIndex;
                }
                lambda *= 0.5;
                if (!(lambda * update_dir_length >= _minUpdateStepLength))
                    break;
            }
        }

        if (accepted) {
            currentContIndex = newContIndex;
            _bestContIndex = newContIndex;
            _bestPSim = new_PSim;
            if (!_solveGaussNewton(_JTJ, _minusJTPhi, update_dir)) {
                if (_verbosity >= 1)
                    std::cout << "NonPositiveJTJ!" << std::endl;
                advance(reporter, 1.0);
                return NonPositiveJTJ;
            }
            current_PSim = new_PSim;
            too_small_steps = false;
        } else if (too_small_steps) {
            if (_verbosity >= 2)
                std::cout << "Second consecutive time too small step are tried. Stop." << std::endl << std::endl;
            if (_verbosity >= 1)
                esmdetail::traceIndexAndValue("Final cind: ", currentContIndex, "Final PSim: ", current_PSim);
            advance(reporter, 1.0);
            return TooSmallStep;
        } else {
            too_small_steps = true;
            if (_verbosity >= 2)
                std::cout << "Too small step are tried" << std::endl;
        }

        if (_verbosity >= 3)
            esmdetail::traceIndexAndValue("cind: ", currentContIndex, "PSim: ", current_PSim);
        advance(reporter, rep_inc);
    }

    if (_verbosity >= 1)
        esmdetail::traceIndexAndValue("Final cind: ", currentContIndex, "Final PSim: ", current_PSim);
    advance(reporter, 1.0);
    return MaxIterReached;
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
typename ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::ExitStatusType
ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_unboundedRegistrationDogLeg(
    ProgressReporter* reporter)
{
    using esmdetail::advance;
    const float rep_inc = static_cast<float>(1.0 / (static_cast<double>(_maxIter) + 1.0));
    double delta = 10.0;

    ContinuousIndexType currentContIndex = _initContIndex;
    double current_PSim = _evaluate(currentContIndex);
    // g and H of the current translation; a refused trial overwrites the members.
    double H[3] = {_JTJ(0, 0), _JTJ(0, 1), _JTJ(1, 1)};
    double g[2] = {_minusJTPhi[0], _minusJTPhi[1]};
    double currentPSim_gain = 1.0 / _ArmijoWeight;
    const double currentPSim_bias = _simType == MSE ? 0.0 : 1.0;

    double ng_inf = std::max(std::fabs(g[0]), std::fabs(g[1]));
    double ng_2_sq = g[0] * g[0] + g[1] * g[1];
    double ng_2 = std::sqrt(ng_2_sq);
    double nx = std::sqrt(currentContIndex[0] * currentContIndex[0] + currentContIndex[1] * currentContIndex[1]);

    _bestPSim = current_PSim;
    _bestContIndex = currentContIndex;
    if (_verbosity >= 1)
        esmdetail::traceIndexAndValue("Init cind: ", currentContIndex, "Init PSim: ", current_PSim);
    advance(reporter, rep_inc);

    double nu = 2.0;
    bool computeGN = true;
    double update_dir_gn[2] = {0.0, 0.0};
    double nudgn = 0.0;
    for (unsigned int iter = 1; iter < _maxIter; ++iter) {
        ++_iterCount;
        if (ng_inf < _g_tol || delta < _x_tol * (nx + _x_tol)) {
            advance(reporter, 1.0);
            return TooSmallStep;
        }
        if (computeGN) {
            if (!_solveGaussNewton(H, g, update_dir_gn)) {
                if (_verbosity >= 1)
                    std::cout << "NonPositiveJTJ!" << std::endl;
                advance(reporter, 1.0);
                return NonPositiveJTJ;
            }
            nudgn = std::sqrt(update_dir_gn[0] * update_dir_gn[0] + update_dir_gn[1] * update_dir_gn[1]);
            computeGN = false;
        }

        double update_dir[2];
        double nh;
        double dL;
        if (nudgn <= delta) {
            update_dir[0] = update_dir_gn[0];
            update_dir[1] = update_dir_gn[1];
            nh = nudgn;
            dL = (current_PSim + currentPSim_bias) * currentPSim_gain;
        } else {
            const double alpha = ng_2_sq / (g[0] * g[0] * H[0] + 2.0 * H[1] * g[0] * g[1] + g[1] * g[1] * H[2]);
            const double update_dir_sd[2] = {alpha * g[0], alpha * g[1]};
            const double nudsd = alpha * ng_2;
            if (nudsd >= delta) {
                update_dir[0] = (delta / nudsd) * update_dir_sd[0];
                update_dir[1] = (delta / nudsd) * update_dir_sd[1];
                nh = delta;
                dL = delta * (nudsd - 0.5 * delta) / alpha;
            } else {
                const double diff_update_dir[2] = {update_dir_gn[0] - update_dir_sd[0],
                                                   update_dir_gn[1] - update_dir_sd[1]};
                const double c = update_dir_sd[0] * diff_update_dir[0] + update_dir_sd[1] * diff_update_dir[1];
                const double ndiff_sq =
                    diff_update_dir[0] * diff_update_dir[0] + diff_update_dir[1] * diff_update_dir[1];
                const double m = (delta - nudsd) * (delta + nudsd);
                const double s = std::sqrt(c * c + ndiff_sq * m);
                const double beta = c <= 0 ? (s - c) / ndiff_sq : m / (c + s);
                update_dir[0] = update_dir_sd[0] + beta * diff_update_dir[0];
                update_dir[1] = update_dir_sd[1] + beta * diff_update_dir[1];
                nh = delta;
                dL = 0.5 * alpha * (1.0 - beta) * (1.0 - beta) * ng_2_sq +
                     beta * (2.0 - beta) * (current_PSim + currentPSim_bias) * currentPSim_gain;
            }
        }
        if (!esmdetail::isFinite2(update_dir)) {
            if (_verbosity >= 1)
                std::cout << "NonPositiveJTJ!" << std::endl;
            advance(reporter, 1.0);
            return NonPositiveJTJ;
        }
        if (nh <= _x_tol * (nx + _x_tol)) {
            advance(reporter, 1.0);
            return TooSmallStep;
        }

        ContinuousIndexType newContIndex;
        newContIndex[0] = currentContIndex[0] + update_dir[0];
        newContIndex[1] = currentContIndex[1] + update_dir[1];
        const double new_PSim = _evaluate(newContIndex);
        const double dF = (current_PSim - new_PSim) * currentPSim_gain;

        if (dL > 0 && dF > 0) {
            currentContIndex = newContIndex;
            _bestContIndex = newContIndex;
            _bestPSim = new_PSim;
            H[0] = _JTJ(0, 0);
            H[1] = _JTJ(0, 1);
            H[2] = _JTJ(1, 1);
            g[0] = _minusJTPhi[0];
            g[1] = _minusJTPhi[1];
            currentPSim_gain = 1.0 / _ArmijoWeight;
            ng_inf = std::max(std::fabs(g[0]), std::fabs(g[1]));
            ng_2_sq = g[0] * g[0] + g[1] * g[1];
            ng_2 = std::sqrt(ng_2_sq);
            nx = std::sqrt(currentContIndex[0] * currentContIndex[0] + currentContIndex[1] * currentContIndex[1]);
            const double rho = dF / dL;
            if (_verbosity >= 3)
                esmdetail::traceIndexAndValue("accept cind: ", currentContIndex, "accept PSim: ", new_PSim);
            current_PSim = new_PSim;
            computeGN = true;
            if (rho > 0.75) {
                delta = std::max(delta, 3.0 * nh);
                nu = 2.0;
            } else if (rho < 0.25) {
                delta = delta / nu;
                nu = 2.0 * nu;
            }
        } else {
            if (_verbosity >= 4)
                esmdetail::traceIndexAndValue("  refused cind: ", newContIndex, "  refused PSim: ", new_PSim);
            delta = delta / nu;
            nu = 2.0 * nu;
        }
        advance(reporter, rep_inc);
    }

    if (_verbosity >= 1)
        esmdetail::traceIndexAndValue("Final cind: ", currentContIndex, "Final PSim: ", current_PSim);
    advance(reporter, 1.0);
    return MaxIterReached;
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
typename ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::ExitStatusType
ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_boundedRegistration(ProgressReporter* reporter)
{
    using esmdetail::advance;
    const float rep_inc = static_cast<float>(1.0 / (static_cast<double>(_maxIter) + 1.0));

    ContinuousIndexType currentContIndex = _initContIndex;
    double current_PSim = _evaluate(currentContIndex);
    _bestPSim = current_PSim;
    _bestContIndex = currentContIndex;

    double free_update_dir[2];
    if (!_solveGaussNewton(_JTJ, _minusJTPhi, free_update_dir)) {
        if (_verbosity >= 1)
            std::cout << "NonPositiveJTJ!" << std::endl;
        advance(reporter, 1.0);
        return NonPositiveJTJ;
    }
    if (_verbosity >= 1)
        esmdetail::traceIndexAndValue("Init cind: ", currentContIndex, "Init PSim: ", current_PSim);
    advance(reporter, rep_inc);

    auto allBoundsReached = [&]() {
        if (_verbosity >= 1)
            std::cout << "All bounds reached and no possible update step found" << std::endl;
        advance(reporter, 1.0);
        return AllBoundsreached;
    };
    auto nonPositive = [&]() {
        if (_verbosity >= 1)
            std::cout << "NonPositiveJTJ!" << std::endl;
        advance(reporter, 1.0);
        return NonPositiveJTJ;
    };

    bool too_small_steps = false;
    for (unsigned int iter = 1; iter < _maxIter; ++iter) {
        ++_iterCount;
        int naiveIndexesState[2] = {0, 0};
        int guessIndexesState[2] = {0, 0};
        bool bounded = false;
        for (const ESMBoundInfoType& b : _boundsInfo) {
            const unsigned int i = b.parameterIndex;
            if (i > 1)
                continue;
            if (b.useLowerBound && b.lowerBound >= currentContIndex[i]) {
                currentContIndex[i] = b.lowerBound;
                naiveIndexesState[i] = -1;
                if (free_update_dir[i] <= 0) {
                    guessIndexesState[i] = -1;
                    bounded = true;
                }
            }
            if (b.useUpperBound && currentContIndex[i] >= b.upperBound) {
                currentContIndex[i] = b.upperBound;
                naiveIndexesState[i] = 1;
                if (free_update_dir[i] >= 0) {
                    guessIndexesState[i] = 1;
                    bounded = true;
                }
            }
        }

        double update_dir[2] = {free_update_dir[0], free_update_dir[1]};
        if (bounded) {
            for (unsigned int p = 0; p < 2; ++p) {
                if (guessIndexesState[p] != 0)
                    continue;
                // Only parameter p is free: one-dimensional Newton step.
                const double diag = p == 0 ? _JTJ(0, 0) : _JTJ(1, 1);
                if (!(diag > 0))
                    return nonPositive();
                update_dir[p] = _minusJTPhi[p] / diag;
                update_dir[1 - p] = 0.0;
                if (!std::isfinite(update_dir[p]))
                    return nonPositive();
                if ((naiveIndexesState[p] == -1 && update_dir[p] < 0) ||
                    (naiveIndexesState[p] == 1 && update_dir[p] > 0))
                    return allBoundsReached();
                break;
            }
        }

        double lambda = 1.0;
        for (const ESMBoundInfoType& b : _boundsInfo) {
            const unsigned int i = b.parameterIndex;
            if (i > 1)
                continue;
            if (b.useLowerBound && update_dir[i] < 0)
                lambda = std::min(lambda, (b.lowerBound - currentContIndex[i]) / update_dir[i]);
            if (b.useUpperBound && update_dir[i] > 0)
                lambda = std::min(lambda, (b.upperBound - currentContIndex[i]) / update_dir[i]);
        }
        if (lambda <= 0)
            return allBoundsReached();

        const double update_dir_length = std::sqrt(update_dir[0] * update_dir[0] + update_dir[1] * update_dir[1]);
        double alphaDotProd =
            -_ArmijoAlpha * (update_dir[0] * _minusJTPhi[0] + update_dir[1] * _minusJTPhi[1]) * _ArmijoWeight;
        if (alphaDotProd > 0) {
            if (_verbosity >= 1)
                std::cout << "Positive alphaDotProd(" << alphaDotProd << ")! Setting it to zero." << std::endl;
            alphaDotProd = 0;
        }

        bool accepted = false;
        while (update_dir_length * lambda >= _minUpdateStepLength) {
            ContinuousIndexType newContIndex;
            newContIndex[0] = currentContIndex[0] + lambda * update_dir[0];
            newContIndex[1] = currentContIndex[1] + lambda * update_dir[1];
            const double new_PSim = _evaluate(newContIndex);
            if (new_PSim <= current_PSim + alphaDotProd) {
                currentContIndex = newContIndex;
                _bestContIndex = newContIndex;
                _bestPSim = new_PSim;
                if (!_solveGaussNewton(_JTJ, _minusJTPhi, free_update_dir))
                    return nonPositive();
                current_PSim = new_PSim;
                accepted = true;
                break;
            }
            if (new_PSim < _bestPSim) {
                _bestPSim = new_PSim;
                _bestContIndex = newContIndex;
            }
            lambda *= 0.5;
        }

        if (accepted) {
            too_small_steps = false;
        } else if (too_small_steps) {
            if (_verbosity >= 2)
                std::cout << "Second consecutive time too small step are tried. Stop." << std::endl << std::endl;
            if (_verbosity >= 1)
                esmdetail::traceIndexAndValue("Final cind: ", currentContIndex, "Final PSim: ", current_PSim);
            advance(reporter, 1.0);
            return TooSmallStep;
        } else {
            too_small_steps = true;
            if (_verbosity >= 2)
                std::cout << "Too small step are tried" << std::endl;
        }

        if (_verbosity >= 3)
            esmdetail::traceIndexAndValue("cind: ", currentContIndex, "PSim: ", current_PSim);
        advance(reporter, rep_inc);
    }

    if (_verbosity >= 1)
        esmdetail::traceIndexAndValue("Final cind: ", currentContIndex, "Final PSim: ", current_PSim);
    advance(reporter, 1.0);
    return MaxIterReached;
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
typename ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::ExitStatusType
ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_boundedRegistrationDogLeg(ProgressReporter* reporter)
{
    using esmdetail::advance;
    const float rep_inc = static_cast<float>(1.0 / (static_cast<double>(_maxIter) + 1.0));
    ContinuousIndexType currentContIndex = _initContIndex;
    double delta = 10.0;
    double nu = 2.0;

    double current_PSim = _evaluate(currentContIndex);
    // Local quadratic model of the current translation, for the predicted decrease.
    double JTJ[3] = {_JTJ(0, 0), _JTJ(0, 1), _JTJ(1, 1)};
    double minusJTPhi[2] = {_minusJTPhi[0], _minusJTPhi[1]};
    double currentPSim_gain = 1.0 / _ArmijoWeight;
    double ng_inf = std::max(std::fabs(_minusJTPhi[0]), std::fabs(_minusJTPhi[1]));
    double nx = std::sqrt(currentContIndex[0] * currentContIndex[0] + currentContIndex[1] * currentContIndex[1]);
    _bestPSim = current_PSim;
    _bestContIndex = currentContIndex;
    if (_verbosity >= 1)
        esmdetail::traceIndexAndValue("Init cind: ", currentContIndex, "Init PSim: ", current_PSim);
    advance(reporter, rep_inc);

    auto stop = [&](ExitStatusType status) {
        advance(reporter, 1.0);
        return status;
    };
    auto nonPositive = [&]() {
        if (_verbosity >= 1)
            std::cout << "NonPositiveJTJ!" << std::endl;
        return stop(NonPositiveJTJ);
    };

    for (unsigned int iter = 1; iter < _maxIter; ++iter) {
        ++_iterCount;
        if (ng_inf < _g_tol || delta < _x_tol * (nx + _x_tol))
            return stop(TooSmallStep);

        // Active set, from the descent direction of the current translation.
        const JTJType& A = _JTJ;
        const JTPhiType& g = _minusJTPhi;
        int indexesState[2] = {0, 0};
        bool bounded = false;
        for (const ESMBoundInfoType& b : _boundsInfo) {
            const unsigned int p = b.parameterIndex;
            if (p > 1)
                continue;
            if (b.useLowerBound && currentContIndex[p] <= b.lowerBound) {
                currentContIndex[p] = b.lowerBound;
                if (g[p] <= 0) {
                    indexesState[p] = -1;
                    bounded = true;
                }
            }
            if (b.useUpperBound && currentContIndex[p] >= b.upperBound) {
                currentContIndex[p] = b.upperBound;
                if (g[p] >= 0) {
                    indexesState[p] = 1;
                    bounded = true;
                }
            }
        }

        double update_dir_gn[2];
        double update_dir_sd[2];
        if (!bounded) {
            ng_inf = std::max(std::fabs(g[0]), std::fabs(g[1]));
            nx = std::sqrt(currentContIndex[0] * currentContIndex[0] + currentContIndex[1] * currentContIndex[1]);
            if (!_solveGaussNewton(A, g, update_dir_gn))
                return nonPositive();
            const double s =
                (g[0] * g[0] + g[1] * g[1]) / (A(0, 0) * g[0] * g[0] + 2.0 * A(0, 1) * g[0] * g[1] + A(1, 1) * g[1] * g[1]);
            update_dir_sd[0] = s * g[0];
            update_dir_sd[1] = s * g[1];
        } else if (indexesState[0] == 0 || indexesState[1] == 0) {
            const unsigned int p = indexesState[0] == 0 ? 0 : 1;
            const double diag = p == 0 ? A(0, 0) : A(1, 1);
            if (diag <= 0 || !std::isfinite(diag))
                return nonPositive();
            ng_inf = std::fabs(g[p]);
            nx = std::fabs(currentContIndex[p]);
            update_dir_gn[p] = g[p] / diag;
            update_dir_gn[1 - p] = 0.0;
            update_dir_sd[p] = (g[p] * g[p] / (diag * g[p] * g[p])) * g[p];
            update_dir_sd[1 - p] = 0.0;
            if (!std::isfinite(update_dir_gn[p]))
                return nonPositive();
        } else {
            // Both parameters frozen on bounds they are pushed against: no feasible step.
            if (_verbosity >= 1)
                std::cout << "All bounds reached and no possible update step found" << std::endl;
            return stop(AllBoundsreached);
        }

        const double nudgn = std::sqrt(update_dir_gn[0] * update_dir_gn[0] + update_dir_gn[1] * update_dir_gn[1]);
        const double nudsd = std::sqrt(update_dir_sd[0] * update_dir_sd[0] + update_dir_sd[1] * update_dir_sd[1]);
        const double diff_update_dir[2] = {update_dir_gn[0] - update_dir_sd[0], update_dir_gn[1] - update_dir_sd[1]};
        const double c = update_dir_sd[0] * diff_update_dir[0] + update_dir_sd[1] * diff_update_dir[1];
        const double ndiff_sq = diff_update_dir[0] * diff_update_dir[0] + diff_update_dir[1] * diff_update_dir[1];

        for (;;) {
            double update_dir[2];
            double nh;
            if (nudgn <= delta) {
                update_dir[0] = update_dir_gn[0];
                update_dir[1] = update_dir_gn[1];
                nh = nudgn;
            } else if (nudsd >= delta) {
                update_dir[0] = (delta / nudsd) * update_dir_sd[0];
                update_dir[1] = (delta / nudsd) * update_dir_sd[1];
                nh = delta;
            } else {
                const double K = (delta - nudsd) * (delta + nudsd);
                const double root = std::sqrt(c * c + ndiff_sq * K);
                const double beta = c <= 0 ? (root - c) / ndiff_sq : K / (c + root);
                update_dir[0] = update_dir_sd[0] + beta * diff_update_dir[0];
                update_dir[1] = update_dir_sd[1] + beta * diff_update_dir[1];
                nh = delta;
            }
            if (!esmdetail::isFinite2(update_dir))
                return nonPositive();
            const double T = _x_tol * (nx + _x_tol);
            if (nh <= T)
                return stop(TooSmallStep);

            for (const ESMBoundInfoType& b : _boundsInfo) {
                const unsigned int p = b.parameterIndex;
                if (p > 1)
                    continue;
                if (b.useLowerBound && update_dir[p] < 0)
                    update_dir[p] = std::max(update_dir[p], b.lowerBound - currentContIndex[p]);
                if (b.useUpperBound && update_dir[p] > 0)
                    update_dir[p] = std::min(update_dir[p], b.upperBound - currentContIndex[p]);
            }

            ContinuousIndexType newContIndex;
            newContIndex[0] = currentContIndex[0] + update_dir[0];
            newContIndex[1] = currentContIndex[1] + update_dir[1];
            const double new_PSim = _evaluate(newContIndex);
            const double dF = (current_PSim - new_PSim) * currentPSim_gain;
            const double Ju0 = JTJ[0] * update_dir[0] + JTJ[1] * update_dir[1];
            const double Ju1 = JTJ[1] * update_dir[0] + JTJ[2] * update_dir[1];
            const double dL = minusJTPhi[0] * update_dir[0] + minusJTPhi[1] * update_dir[1] -
                              0.5 * (update_dir[0] * Ju0 + update_dir[1] * Ju1);

            double rho;
            bool pos_changed;
            if (dL > 0 && dF > 0) {
                currentContIndex = newContIndex;
                _bestContIndex = newContIndex;
                _bestPSim = new_PSim;
                current_PSim = new_PSim;
                JTJ[0] = _JTJ(0, 0);
                JTJ[1] = _JTJ(0, 1);
                JTJ[2] = _JTJ(1, 1);
                minusJTPhi[0] = _minusJTPhi[0];
                minusJTPhi[1] = _minusJTPhi[1];
                currentPSim_gain = 1.0 / _ArmijoWeight;
                rho = dF / dL;
                pos_changed = true;
                if (_verbosity >= 3)
                    esmdetail::traceIndexAndValue("accept cind: ", currentContIndex, "accept PSim: ", new_PSim);
            } else {
                pos_changed = false;
                if (_verbosity >= 4)
                    esmdetail::traceIndexAndValue("  refused cind: ", newContIndex, "  refused PSim: ", new_PSim);
                rho = -1.0;
            }

            if (rho > 0.75) {
                delta = std::max(delta, 3.0 * nh);
                nu = 2.0;
            } else if (rho < 0.25) {
                delta = delta / nu;
                nu = 2.0 * nu;
                if (delta <= _x_tol * (nx + _x_tol))
                    return stop(TooSmallStep);
            }
            if (pos_changed)
                break;
        }
        advance(reporter, rep_inc);
    }

    if (_verbosity >= 1)
        esmdetail::traceIndexAndValue("Final cind: ", currentContIndex, "Final PSim: ", current_PSim);
    return stop(MaxIterReached);
}

} // namespace qv

#endif

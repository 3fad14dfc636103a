/*
 * Minimises a similarity value over a two-component translation. Each loop evaluates
 * _initContIndex, then repeatedly turns the normal matrix and the right-hand side of that
 * evaluation into a step, tries the moved translation and keeps it only when the value falls
 * enough. The loops communicate through members: _evaluate returns the value and leaves _JTJ,
 * _minusJTPhi and _ArmijoWeight describing the translation evaluated last, accepted or not, so
 * their order relative to the trials matters. The two Gauss-Newton entry points share
 * _gaussNewtonLoop and _backtrack, while the dog-leg entry points have their own loops around
 * _dogLegStep. The result is left in _bestContIndex and _bestPSim, and the returned exit state
 * tells why the loop stopped.
 */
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

// A null reporter is allowed and means that no progress is reported.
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

// False for NaN as well as for infinities, so one test after a division catches both a zero
// divisor and an overflow.
inline bool isFinite2(const double v[2]) { return std::isfinite(v[0]) && std::isfinite(v[1]); }

} // namespace esmdetail

// A = (JTJ(0,0), JTJ(0,1), JTJ(1,1)), g = minusJTPhi.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
bool ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_solveGaussNewton(const double A[3],
                                                                                          const double g[2],
                                                                                          double dir[2])
{
    // Closed-form inverse of the symmetric 2x2 system A * dir = g. For A = (4, 1, 3) and g = (1,
    // 2), det is 11 and dir is (1/11, 7/11).
    const double det = A[0] * A[2] - A[1] * A[1];
    // Written as a negated comparison so that a NaN determinant is refused too; det <= 1e-10 would
    // let it through. The limit is absolute, so it depends on the scale of the matrix entries. On
    // this return dir is left unset.
    if (!(det > 1e-10))
        return false;
    dir[0] = (A[2] * g[0] - A[1] * g[1]) / det;
    dir[1] = (A[0] * g[1] - A[1] * g[0]) / det;
    // A determinant just above the limit can still overflow the quotients, hence the check on the
    // result. Callers must not use dir when this is false.
    return esmdetail::isFinite2(dir);
}

// Unpacks the three distinct entries of the symmetric matrix and forwards to the array overload,
// so that both forms apply the same singularity test.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
bool ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_solveGaussNewton(const JTJType& J,
                                                                                          const JTPhiType& g,
                                                                                          double dir[2])
{
    const double A[3] = {J(0, 0), J(0, 1), J(1, 1)};
    const double b[2] = {g[0], g[1]};
    return _solveGaussNewton(A, b, dir);
}

// Every return of a loop reports the rest of the reporter's range.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
typename ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::ExitStatusType ESM2DTranslationRegistration<
    TInputPixel, TMaskPixel, TWorkPixel>::_finish(ProgressReporter* reporter, ExitStatusType status) const
{
    // Advances by the whole range whatever was reported before, so a return path must come through
    // here once and add nothing afterwards.
    esmdetail::advance(reporter, 1.0);
    return status;
}

// Reached when the iteration counter runs out. It is also the exit for _maxIter of 0 or 1, where
// the loop body is not entered and current is still the initial translation.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
typename ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::ExitStatusType ESM2DTranslationRegistration<
    TInputPixel, TMaskPixel, TWorkPixel>::_maxIterReached(ProgressReporter* reporter,
                                                          const ContinuousIndexType& current, double current_PSim) const
{
    if (_verbosity >= 1)
        esmdetail::traceIndexAndValue("Final cind: ", current, "Final PSim: ", current_PSim);
    return _finish(reporter, MaxIterReached);
}

// Share of the progress range of the start and of each iteration, kept in single precision.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
float ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_progressShare() const
{
    // The start and the _maxIter - 1 iterations take one share each, which leaves one for _finish.
    // With _maxIter = 9 the share is 0.1: 0.1 for the start and 0.8 for eight iterations. Adding
    // 1.0 in double keeps a large _maxIter from wrapping to zero.
    return static_cast<float>(1.0 / (static_cast<double>(_maxIter) + 1.0));
}

// Common exit for a system that gives no usable step: a determinant or diagonal entry that is not
// positive, or a step that is not finite. The best translation recorded so far stays in the
// members.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
typename ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::ExitStatusType ESM2DTranslationRegistration<
    TInputPixel, TMaskPixel, TWorkPixel>::_nonPositiveJTJ(ProgressReporter* reporter) const
{
    if (_verbosity >= 1)
        std::cout << "NonPositiveJTJ!" << std::endl;
    return _finish(reporter, NonPositiveJTJ);
}

// Sufficient decrease demanded of the trials along dir, from the last kernel call; never positive.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_armijoDecrease(const double dir[2]) const
{
    // The product of dir and _minusJTPhi is positive for a descent direction, so the result is
    // negative. With _ArmijoAlpha = 0.001, a product of 2 and a weight of 0.5 it is -0.001. It
    // must be computed before the first trial along dir, because a trial replaces both _minusJTPhi
    // and _ArmijoWeight.
    double alphaDotProd = -_ArmijoAlpha * (dir[0] * _minusJTPhi[0] + dir[1] * _minusJTPhi[1]) * _ArmijoWeight;
    if (alphaDotProd > 0) {
        if (_verbosity >= 1)
            std::cout << "Positive alphaDotProd(" << alphaDotProd << ")! Setting it to zero." << std::endl;
        // Capping at zero keeps the threshold of the caller at or below the current value, so an
        // accepted trial cannot be worse than the current translation.
        alphaDotProd = 0;
    }
    return alphaDotProd;
}

// Trials current + lambda * dir, lambda halving, while the step is at least
// _minUpdateStepLength; the first trial with a value not above threshold is accepted and
// becomes the best. A refused trial strictly better than the best is recorded as best. When
// limitIndex is set, the first trial lands exactly on limitValue in that component.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
bool ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_backtrack(
    const ContinuousIndexType& current, const double dir[2], double lambda, double threshold, int limitIndex,
    double limitValue, ContinuousIndexType& accepted, double& acceptedPSim)
{
    // dir is not normalised, so lambda is a fraction of the step and length * lambda is the
    // distance really moved.
    const double length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    const double firstLambda = lambda;
    // A positive _minUpdateStepLength is what ends the halving. With length 4, lambda 1 and a
    // minimum of 0.5, the trials move by 4, 2, 1 and 0.5, then the loop gives up. A zero or NaN
    // length gives no trial at all.
    while (length * lambda >= _minUpdateStepLength) {
        ContinuousIndexType trial;
        trial[0] = current[0] + lambda * dir[0];
        trial[1] = current[1] + lambda * dir[1];
        // The exact comparison is reliable because lambda is changed only by the halving below.
        // Later trials stop short of the bound and need no correction.
        if (limitIndex >= 0 && lambda == firstLambda)
            trial[limitIndex] = limitValue;
        const double value = _evaluate(trial);
        // A NaN value fails this test and the next one, so it is neither accepted nor recorded and
        // the step is simply halved. On acceptance the trial is also the last evaluation, so _JTJ
        // and _minusJTPhi belong to it, which the caller relies on for its next direction.
        if (value <= threshold) {
            accepted = trial;
            acceptedPSim = value;
            _bestContIndex = trial;
            _bestPSim = value;
            return true;
        }
        if (value < _bestPSim) {
            _bestPSim = value;
            _bestContIndex = trial;
        }
        lambda *= 0.5;
    }
    // accepted and acceptedPSim are untouched here, and the members describe the last refused
    // trial if there was one.
    return false;
}

// An iteration without a step: true (after the final trace) when the previous one had none
// either, so the loop stops with TooSmallStep.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
bool ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_secondTooSmallStep(
    bool& too_small_steps, const ContinuousIndexType& current, double current_PSim) const
{
    // The flag belongs to the calling loop, which clears it after an accepted step, so only
    // failures in direct succession stop the search.
    if (too_small_steps) {
        if (_verbosity >= 2)
            std::cout << "Second consecutive time too small step are tried. Stop." << std::endl << std::endl;
        if (_verbosity >= 1)
            esmdetail::traceIndexAndValue("Final cind: ", current, "Final PSim: ", current_PSim);
        return true;
    }
    too_small_steps = true;
    if (_verbosity >= 2)
        std::cout << "Too small step are tried" << std::endl;
    return false;
}

// Powell's dog-leg step inside the radius delta: the whole Gauss-Newton step when it fits,
// else the steepest-descent step cut to delta when that reaches it, else the point of length
// delta on the segment between the two (beta its position on the segment).
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
typename ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::DogLegStepKind ESM2DTranslationRegistration<
    TInputPixel, TMaskPixel, TWorkPixel>::_dogLegStep(const double gn[2], double nudgn, const double sd[2],
                                                      double nudsd, double delta, double step[2], double& nh,
                                                      double& beta)
{
    // beta has a meaning for DogLegStep only; the zero gives the other two kinds a defined value.
    beta = 0.0;
    // A NaN length fails this test and the next one and runs into the formula below, giving a step
    // that is not finite. Callers therefore check the step before using it.
    if (nudgn <= delta) {
        step[0] = gn[0];
        step[1] = gn[1];
        nh = nudgn;
        return GaussNewtonStep;
    }
    nh = delta;
    // sd is first read here, so a caller may leave it at zero when the Gauss-Newton step fits.
    if (nudsd >= delta) {
        step[0] = (delta / nudsd) * sd[0];
        step[1] = (delta / nudsd) * sd[1];
        return SteepestDescentStep;
    }
    // Here nudsd < delta < nudgn for finite input, so the two end points differ, ndiff_sq is
    // positive and the segment crosses the circle of radius delta exactly once.
    const double diff[2] = {gn[0] - sd[0], gn[1] - sd[1]};
    const double c = sd[0] * diff[0] + sd[1] * diff[1];
    const double ndiff_sq = diff[0] * diff[0] + diff[1] * diff[1];
    // Factored form of delta * delta - nudsd * nudsd, which loses less precision when the two
    // lengths are close.
    const double m = (delta - nudsd) * (delta + nudsd);
    const double root = std::sqrt(c * c + ndiff_sq * m);
    // Positive root of ndiff_sq * beta^2 + 2 * c * beta - m = 0. The two forms are equal in exact
    // arithmetic; the sign of c selects the one that does not subtract nearly equal numbers. For
    // sd = (3, 0), gn = (7, 0) and delta = 5: c = 12, ndiff_sq = 16, m = 16, root = 20, beta = 16
    // / 32 = 0.5 and the step is (5, 0).
    beta = c <= 0 ? (root - c) / ndiff_sq : m / (c + root);
    step[0] = sd[0] + beta * diff[0];
    step[1] = sd[1] + beta * diff[1];
    return DogLegStep;
}

// Without bounds the bounded Gauss-Newton loop is exactly the plain one.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
typename ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::ExitStatusType ESM2DTranslationRegistration<
    TInputPixel, TMaskPixel, TWorkPixel>::_unboundedRegistration(ProgressReporter* reporter)
{
    // With an empty list no parameter is clamped or held and no limit is found, so every line
    // search starts at lambda = 1 with limitIndex = -1.
    return _gaussNewtonLoop(reporter, std::vector<ESMBoundInfoType>());
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
typename ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::ExitStatusType ESM2DTranslationRegistration<
    TInputPixel, TMaskPixel, TWorkPixel>::_boundedRegistration(ProgressReporter* reporter)
{
    return _gaussNewtonLoop(reporter, _boundsInfo);
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
typename ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::ExitStatusType ESM2DTranslationRegistration<
    TInputPixel, TMaskPixel, TWorkPixel>::_unboundedRegistrationDogLeg(ProgressReporter* reporter)
{
    const float rep_inc = _progressShare();
    // Radius of the region in which the quadratic model is trusted, in the units of the
    // translation. It grows and shrinks with the quality of the predictions below.
    double delta = 10.0;

    ContinuousIndexType currentContIndex = _initContIndex;
    double current_PSim = _evaluate(currentContIndex);
    // g and H of the current translation; a refused trial overwrites the members.
    double H[3] = {_JTJ(0, 0), _JTJ(0, 1), _JTJ(1, 1)};
    double g[2] = {_minusJTPhi[0], _minusJTPhi[1]};
    // The cost of the quadratic model is (value + bias) * gain: half the sum of squares.
    double currentPSim_gain = 1.0 / _ArmijoWeight;
    // Shifts the measures other than MSE so that a value of -1 corresponds to zero cost. The shift
    // cancels in the difference dF, which therefore needs the gain alone.
    const double currentPSim_bias = _simType == MSE ? 0.0 : 1.0;

    double ng_inf = std::max(std::fabs(g[0]), std::fabs(g[1]));
    double ng_2_sq = g[0] * g[0] + g[1] * g[1];
    double nx = std::sqrt(currentContIndex[0] * currentContIndex[0] + currentContIndex[1] * currentContIndex[1]);

    _bestPSim = current_PSim;
    _bestContIndex = currentContIndex;
    if (_verbosity >= 1)
        esmdetail::traceIndexAndValue("Init cind: ", currentContIndex, "Init PSim: ", current_PSim);
    esmdetail::advance(reporter, rep_inc);

    // Divisor of the next radius reduction, doubled each time it is used. Three refusals in a row
    // take delta from 10 to 5, 1.25 and 0.15625.
    double nu = 2.0;
    // True when the Gauss-Newton direction must be solved again. A refused trial changes only the
    // radius, so H, g and the direction stay valid.
    bool computeGN = true;
    double update_dir_gn[2] = {0.0, 0.0};
    double nudgn = 0.0;
    for (unsigned int iter = 1; iter < _maxIter; ++iter) {
        ++_iterCount;
        // The step tolerance is relative to the length nx of the translation; the added _x_tol
        // keeps it above zero at the origin. A vanishing gradient is reported with the same exit
        // state as a vanishing radius.
        if (ng_inf < _g_tol || delta < _x_tol * (nx + _x_tol))
            return _finish(reporter, TooSmallStep);
        if (computeGN) {
            if (!_solveGaussNewton(H, g, update_dir_gn))
                return _nonPositiveJTJ(reporter);
            nudgn = std::sqrt(update_dir_gn[0] * update_dir_gn[0] + update_dir_gn[1] * update_dir_gn[1]);
            computeGN = false;
        }

        double alpha = 0.0;
        double update_dir_sd[2] = {0.0, 0.0};
        double nudsd = 0.0;
        // The steepest-descent step is needed only when the Gauss-Newton step leaves the radius;
        // _dogLegStep does not read it otherwise.
        if (nudgn > delta) {
            // Step length that minimises the quadratic model along g, that is g.g / (g.H.g).
            alpha = ng_2_sq / (g[0] * g[0] * H[0] + 2.0 * H[1] * g[0] * g[1] + g[1] * g[1] * H[2]);
            update_dir_sd[0] = alpha * g[0];
            update_dir_sd[1] = alpha * g[1];
            nudsd = alpha * std::sqrt(ng_2_sq);
        }
        double update_dir[2];
        double nh;
        double beta;
        const double cost = (current_PSim + currentPSim_bias) * currentPSim_gain;
        double dL;
        // dL is the cost decrease predicted for the chosen kind of step. A full Gauss-Newton step
        // is credited with the whole cost. For the cut steepest-descent step with g = (2, 0),
        // H(0,0) = 0.5 and delta = 2: alpha = 2, nudsd = 4 and dL = 2 * (4 - 1) / 2 = 3. The
        // dog-leg formula joins the two: beta = 0 gives the decrease of the full steepest-descent
        // step and beta = 1 gives the cost.
        switch (_dogLegStep(update_dir_gn, nudgn, update_dir_sd, nudsd, delta, update_dir, nh, beta)) {
        case GaussNewtonStep: dL = cost; break;
        case SteepestDescentStep: dL = delta * (nudsd - 0.5 * delta) / alpha; break;
        default: dL = 0.5 * alpha * (1.0 - beta) * (1.0 - beta) * ng_2_sq + beta * (2.0 - beta) * cost; break;
        }
        if (!esmdetail::isFinite2(update_dir))
            return _nonPositiveJTJ(reporter);
        if (nh <= _x_tol * (nx + _x_tol))
            return _finish(reporter, TooSmallStep);

        ContinuousIndexType newContIndex;
        newContIndex[0] = currentContIndex[0] + update_dir[0];
        newContIndex[1] = currentContIndex[1] + update_dir[1];
        const double new_PSim = _evaluate(newContIndex);
        // Actual decrease in the same scale as dL. It must use the gain of the current
        // translation, since the evaluation just made may have changed _ArmijoWeight.
        const double dF = (current_PSim - new_PSim) * currentPSim_gain;

        // Both decreases must be strictly positive. A NaN in either makes the test false and the
        // trial is refused, and dL > 0 also guards the division for rho.
        if (dL > 0 && dF > 0) {
            currentContIndex = newContIndex;
            _bestContIndex = newContIndex;
            _bestPSim = new_PSim;
            // The members describe the accepted translation at this point, so the local copies,
            // the gain and the norms are all renewed here, before another trial can overwrite
            // them.
            H[0] = _JTJ(0, 0);
            H[1] = _JTJ(0, 1);
            H[2] = _JTJ(1, 1);
            g[0] = _minusJTPhi[0];
            g[1] = _minusJTPhi[1];
            currentPSim_gain = 1.0 / _ArmijoWeight;
            ng_inf = std::max(std::fabs(g[0]), std::fabs(g[1]));
            ng_2_sq = g[0] * g[0] + g[1] * g[1];
            nx = std::sqrt(currentContIndex[0] * currentContIndex[0] + currentContIndex[1] * currentContIndex[1]);
            const double rho = dF / dL;
            if (_verbosity >= 3)
                esmdetail::traceIndexAndValue("accept cind: ", currentContIndex, "accept PSim: ", new_PSim);
            current_PSim = new_PSim;
            computeGN = true;
            // rho compares the actual decrease with the predicted one. Above 0.75 the radius may
            // grow: with delta = 10, nh = 2 leaves 10 and nh = 4 gives 12. Below 0.25 it shrinks
            // although the trial was accepted, and in between delta and nu are kept.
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
            // A refusal uses up an iteration of this loop; the next one retries from the same
            // translation with a smaller radius.
            delta = delta / nu;
            nu = 2.0 * nu;
        }
        esmdetail::advance(reporter, rep_inc);
    }

    return _maxIterReached(reporter, currentContIndex, current_PSim);
}

// Gauss-Newton with Armijo backtracking, keeping the translation within the bounds by an
// active set. Bound entries name parameter 0 or 1; an entry naming another one is ignored.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
typename ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::ExitStatusType ESM2DTranslationRegistration<
    TInputPixel, TMaskPixel, TWorkPixel>::_gaussNewtonLoop(ProgressReporter* reporter,
                                                           const std::vector<ESMBoundInfoType>& bounds)
{
    const float rep_inc = _progressShare();

    ContinuousIndexType currentContIndex = _initContIndex;
    double current_PSim = _evaluate(currentContIndex);
    _bestPSim = current_PSim;
    _bestContIndex = currentContIndex;

    double free_update_dir[2];
    // The first direction is solved before the loop, because the active set of the first iteration
    // already needs the sign of the free step.
    if (!_solveGaussNewton(_JTJ, _minusJTPhi, free_update_dir))
        return _nonPositiveJTJ(reporter);
    if (_verbosity >= 1)
        esmdetail::traceIndexAndValue("Init cind: ", currentContIndex, "Init PSim: ", current_PSim);
    esmdetail::advance(reporter, rep_inc);

    auto allBoundsReached = [&]() {
        if (_verbosity >= 1)
            std::cout << "All bounds reached and no possible update step found" << std::endl;
        return _finish(reporter, AllBoundsreached);
    };

    bool too_small_steps = false;
    for (unsigned int iter = 1; iter < _maxIter; ++iter) {
        ++_iterCount;
        // Clamp onto the bounds; hold a parameter whose free step pushes it outwards.
        int naiveIndexesState[2] = {0, 0};
        // naiveIndexesState marks a parameter that lies on a bound, guessIndexesState one that is
        // also held there: -1 for lower, 1 for upper. With a lower bound of 0 and a current value
        // of -1, the value becomes 0; a free step of -0.3 holds it, while +0.3 leaves it free to
        // move back inside.
        int guessIndexesState[2] = {0, 0};
        bool bounded = false;
        for (const ESMBoundInfoType& b : bounds) {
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

        // When both parameters are held this direction is kept. A component pushing outwards from
        // its bound then gives lambda = 0 below, which ends the loop.
        double update_dir[2] = {free_update_dir[0], free_update_dir[1]};
        if (bounded) {
            for (unsigned int p = 0; p < 2; ++p) {
                if (guessIndexesState[p] != 0)
                    continue;
                // Only parameter p is free: one-dimensional Newton step.
                const double diag = p == 0 ? _JTJ(0, 0) : _JTJ(1, 1);
                if (!(diag > 0))
                    return _nonPositiveJTJ(reporter);
                // With the other parameter fixed the off-diagonal entry drops out, so the free
                // component of the two-dimensional solution cannot be reused. Its sign can differ
                // too, which is why the bound is tested again below.
                update_dir[p] = _minusJTPhi[p] / diag;
                update_dir[1 - p] = 0.0;
                if (!std::isfinite(update_dir[p]))
                    return _nonPositiveJTJ(reporter);
                // Parameter p lies on a bound and its own step points outwards, while the other
                // parameter is held: no feasible move is left.
                if ((naiveIndexesState[p] == -1 && update_dir[p] < 0) ||
                    (naiveIndexesState[p] == 1 && update_dir[p] > 0))
                    return allBoundsReached();
                break;
            }
        }

        // Step limit; the bound that sets it is remembered so that the first trial lands
        // exactly on it (current + lambda * dir can miss it by a rounding error, and a parameter a
        // hair inside its bound would not be held at the next iteration).
        double lambda = 1.0;
        // A limitIndex of -1 means that no bound shortens the step.
        int limitIndex = -1;
        double limitValue = 0.0;
        auto limit = [&](unsigned int i, double boundValue) {
            // Fraction of the step that reaches the bound. From 3 with a step of 8 and a bound at
            // 5 it is 2 / 8 = 0.25. The callers test the sign of update_dir[i] first, so the
            // divisor is never zero, and the strict comparison keeps the smallest fraction of all
            // bounds.
            const double l = (boundValue - currentContIndex[i]) / update_dir[i];
            if (l < lambda) {
                lambda = l;
                limitIndex = static_cast<int>(i);
                limitValue = boundValue;
            }
        };
        for (const ESMBoundInfoType& b : bounds) {
            const unsigned int i = b.parameterIndex;
            if (i > 1)
                continue;
            if (b.useLowerBound && update_dir[i] < 0)
                limit(i, b.lowerBound);
            if (b.useUpperBound && update_dir[i] > 0)
                limit(i, b.upperBound);
        }
        // Zero means that a component already on its bound still points outwards.
        if (lambda <= 0)
            return allBoundsReached();

        // Uses the direction after the active set was applied, and has to precede _backtrack,
        // whose trials replace the members it reads.
        const double alphaDotProd = _armijoDecrease(update_dir);
        ContinuousIndexType newContIndex;
        double new_PSim = 0.0;
        if (_backtrack(currentContIndex, update_dir, lambda, current_PSim + alphaDotProd, limitIndex, limitValue,
                       newContIndex, new_PSim)) {
            currentContIndex = newContIndex;
            // Relies on the accepted trial being the last evaluation. After a failed search the
            // old direction is kept, in line with the unchanged translation.
            if (!_solveGaussNewton(_JTJ, _minusJTPhi, free_update_dir))
                return _nonPositiveJTJ(reporter);
            current_PSim = new_PSim;
            too_small_steps = false;
        } else if (_secondTooSmallStep(too_small_steps, currentContIndex, current_PSim)) {
            return _finish(reporter, TooSmallStep);
        }

        if (_verbosity >= 3)
            esmdetail::traceIndexAndValue("cind: ", currentContIndex, "PSim: ", current_PSim);
        esmdetail::advance(reporter, rep_inc);
    }

    return _maxIterReached(reporter, currentContIndex, current_PSim);
}

// Bound entries name parameter 0 or 1; an entry naming another parameter is ignored. Both
// parameters held on bounds they are pushed against leave no feasible step: AllBoundsreached.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
typename ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::ExitStatusType ESM2DTranslationRegistration<
    TInputPixel, TMaskPixel, TWorkPixel>::_boundedRegistrationDogLeg(ProgressReporter* reporter)
{
    const float rep_inc = _progressShare();
    ContinuousIndexType currentContIndex = _initContIndex;
    double delta = 10.0;
    double nu = 2.0;

    double current_PSim = _evaluate(currentContIndex);
    // Local quadratic model of the current translation, for the predicted decrease.
    double JTJ[3] = {_JTJ(0, 0), _JTJ(0, 1), _JTJ(1, 1)};
    // Local copies, because the refused trials of the inner loop overwrite the members while the
    // model must stay that of the current translation.
    double minusJTPhi[2] = {_minusJTPhi[0], _minusJTPhi[1]};
    double currentPSim_gain = 1.0 / _ArmijoWeight;
    double ng_inf = std::max(std::fabs(_minusJTPhi[0]), std::fabs(_minusJTPhi[1]));
    double nx = std::sqrt(currentContIndex[0] * currentContIndex[0] + currentContIndex[1] * currentContIndex[1]);
    _bestPSim = current_PSim;
    _bestContIndex = currentContIndex;
    if (_verbosity >= 1)
        esmdetail::traceIndexAndValue("Init cind: ", currentContIndex, "Init PSim: ", current_PSim);
    esmdetail::advance(reporter, rep_inc);

    for (unsigned int iter = 1; iter < _maxIter; ++iter) {
        ++_iterCount;
        if (ng_inf < _g_tol || delta < _x_tol * (nx + _x_tol))
            return _finish(reporter, TooSmallStep);

        // Active set, from the descent direction of the current translation (the last
        // evaluation, since every iteration ends with an accepted trial).
        const JTJType& A = _JTJ;
        // A and g refer to the members themselves, so everything derived from them must be
        // finished before the first _evaluate of the inner loop.
        const JTPhiType& g = _minusJTPhi;
        int indexesState[2] = {0, 0};
        bool bounded = false;
        for (const ESMBoundInfoType& b : _boundsInfo) {
            const unsigned int p = b.parameterIndex;
            if (p > 1)
                continue;
            if (b.useLowerBound && currentContIndex[p] <= b.lowerBound) {
                currentContIndex[p] = b.lowerBound;
                // g points downhill, so a value on the lower bound with g[p] <= 0 would be pushed
                // outside or not moved at all. It is held; a positive g[p] leaves it free.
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
                return _nonPositiveJTJ(reporter);
            const double s = (g[0] * g[0] + g[1] * g[1]) /
                             (A(0, 0) * g[0] * g[0] + 2.0 * A(0, 1) * g[0] * g[1] + A(1, 1) * g[1] * g[1]);
            update_dir_sd[0] = s * g[0];
            update_dir_sd[1] = s * g[1];
        } else if (indexesState[0] == 0 || indexesState[1] == 0) {
            // Exactly one parameter is free here. The gradient norm, the translation length and
            // both directions are restricted to it, so the held one influences neither the steps
            // nor the tolerances.
            const unsigned int p = indexesState[0] == 0 ? 0 : 1;
            const double diag = p == 0 ? A(0, 0) : A(1, 1);
            if (diag <= 0 || !std::isfinite(diag))
                return _nonPositiveJTJ(reporter);
            ng_inf = std::fabs(g[p]);
            nx = std::fabs(currentContIndex[p]);
            update_dir_gn[p] = g[p] / diag;
            update_dir_gn[1 - p] = 0.0;
            // In one dimension this equals the Gauss-Newton step up to rounding: g = 3 and diag =
            // 6 give 9 / 54 * 3 = 0.5, the same as 3 / 6. For g[p] = 0 it is not a number, but the
            // Gauss-Newton length is then 0, fits the radius, and this direction is not used.
            update_dir_sd[p] = (g[p] * g[p] / (diag * g[p] * g[p])) * g[p];
            update_dir_sd[1 - p] = 0.0;
            if (!std::isfinite(update_dir_gn[p]))
                return _nonPositiveJTJ(reporter);
        } else {
            if (_verbosity >= 1)
                std::cout << "All bounds reached and no possible update step found" << std::endl;
            return _finish(reporter, AllBoundsreached);
        }

        const double nudgn = std::sqrt(update_dir_gn[0] * update_dir_gn[0] + update_dir_gn[1] * update_dir_gn[1]);
        const double nudsd = std::sqrt(update_dir_sd[0] * update_dir_sd[0] + update_dir_sd[1] * update_dir_sd[1]);
        // Trials with the same directions and a shrinking radius until one is accepted.
        for (;;) {
            double update_dir[2];
            double nh;
            double beta;
            _dogLegStep(update_dir_gn, nudgn, update_dir_sd, nudsd, delta, update_dir, nh, beta);
            if (!esmdetail::isFinite2(update_dir))
                return _nonPositiveJTJ(reporter);
            if (nh <= _x_tol * (nx + _x_tol))
                return _finish(reporter, TooSmallStep);

            // Clipping; a clipped component lands exactly on its bound.
            bool clipped[2] = {false, false};
            double clippedValue[2] = {0.0, 0.0};
            for (const ESMBoundInfoType& b : _boundsInfo) {
                const unsigned int p = b.parameterIndex;
                if (p > 1)
                    continue;
                // Each component is cut on its own, which can change the direction of the step.
                // With a lower bound of 0, a current value of 1.5 and a step of -4, the step
                // becomes -1.5 and the new value is exactly 0.
                if (b.useLowerBound && update_dir[p] < 0 && update_dir[p] < b.lowerBound - currentContIndex[p]) {
                    update_dir[p] = b.lowerBound - currentContIndex[p];
                    clipped[p] = true;
                    clippedValue[p] = b.lowerBound;
                }
                if (b.useUpperBound && update_dir[p] > 0 && update_dir[p] > b.upperBound - currentContIndex[p]) {
                    update_dir[p] = b.upperBound - currentContIndex[p];
                    clipped[p] = true;
                    clippedValue[p] = b.upperBound;
                }
            }

            ContinuousIndexType newContIndex;
            for (unsigned int p = 0; p < 2; ++p)
                newContIndex[p] = clipped[p] ? clippedValue[p] : currentContIndex[p] + update_dir[p];
            const double new_PSim = _evaluate(newContIndex);
            const double dF = (current_PSim - new_PSim) * currentPSim_gain;
            const double Ju0 = JTJ[0] * update_dir[0] + JTJ[1] * update_dir[1];
            const double Ju1 = JTJ[1] * update_dir[0] + JTJ[2] * update_dir[1];
            // Decrease of the quadratic model, g.h - h.JTJ.h / 2, for the step h really taken. The
            // closed forms for each kind of step would not hold after clipping. With g = (2, 0),
            // JTJ(0,0) = 0.5 and h = (2, 0) it is 4 - 1 = 3.
            const double dL = minusJTPhi[0] * update_dir[0] + minusJTPhi[1] * update_dir[1] -
                              0.5 * (update_dir[0] * Ju0 + update_dir[1] * Ju1);

            const bool pos_changed = dL > 0 && dF > 0;
            // The negative start value sends a refused trial into the shrinking branch below.
            double rho = -1.0;
            if (pos_changed) {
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
                if (_verbosity >= 3)
                    esmdetail::traceIndexAndValue("accept cind: ", currentContIndex, "accept PSim: ", new_PSim);
            } else if (_verbosity >= 4) {
                esmdetail::traceIndexAndValue("  refused cind: ", newContIndex, "  refused PSim: ", new_PSim);
            }

            if (rho > 0.75) {
                // nh is the length before clipping, so a step shortened by a bound does not hold
                // back the growth of the radius.
                delta = std::max(delta, 3.0 * nh);
                nu = 2.0;
            } else if (rho < 0.25) {
                delta = delta / nu;
                nu = 2.0 * nu;
                // This can also end the loop right after an accepted trial with a poor rho; the
                // trial is already stored as the best by then.
                if (delta <= _x_tol * (nx + _x_tol))
                    return _finish(reporter, TooSmallStep);
            }
            if (pos_changed)
                break;
        }
        esmdetail::advance(reporter, rep_inc);
    }

    return _maxIterReached(reporter, currentContIndex, current_PSim);
}

} // namespace qv

#endif

/*
 * Alternates between weighting residuals and refitting parameters until the objective settles or
 * the refit limit is reached. The setters store options and starting values; estimate() fills in
 * whichever starting value is not marked as initialized, then loops over scale, objective value,
 * weights and fit. It leaves both marks set, so a later call continues from the last parameters
 * and scale unless they are reset.
 */
#include <librobustfit/rrel_irls.h>

#include <librobustfit/rrel_estimation_problem.h>
#include <librobustfit/rrel_util.h>
#include <librobustfit/rrel_wls_obj.h>

#include <algorithm>
#include <cmath>
#include <limits>

rrel_irls::rrel_irls(int max_iterations)
    : max_iterations_(max_iterations), test_converge_(true), convergence_tol_(1e-4), est_scale_(true),
      iterations_for_scale_est_(2), use_weighted_scale_(false), has_lower_bound_(false), scale_lower_bound_(0.0),
      trace_level_(0), params_initialized_(false), scale_initialized_(false), scale_(0.0), iterations_(0),
      converged_(false)
{}

void rrel_irls::set_est_scale(int iterations_for_scale, bool use_weighted_scale)
{
    est_scale_ = true;
    iterations_for_scale_est_ = iterations_for_scale;
    use_weighted_scale_ = use_weighted_scale;
}

void rrel_irls::set_no_scale_est() { est_scale_ = false; }

void rrel_irls::set_scale_lower_bound(double lower_scale)
{
    has_lower_bound_ = true;
    scale_lower_bound_ = lower_scale;
}

void rrel_irls::initialize_scale(double scale)
{
    scale_ = scale;
    scale_initialized_ = true;
}

// The old value stays readable through scale() until the next estimate() replaces it.
void rrel_irls::reset_scale() { scale_initialized_ = false; }

void rrel_irls::set_max_iterations(int max_iterations) { max_iterations_ = max_iterations; }

void rrel_irls::set_convergence_test(double tol)
{
    test_converge_ = true;
    convergence_tol_ = tol;
}

void rrel_irls::set_no_convergence_test() { test_converge_ = false; }

void rrel_irls::initialize_params(const vnl_vector<double>& init_params)
{
    params_ = init_params;
    params_initialized_ = true;
}

void rrel_irls::reset_params() { params_initialized_ = false; }

bool rrel_irls::estimate(const rrel_estimation_problem* problem, const rrel_wls_obj* obj)
{
    iterations_ = 0;
    converged_ = false;
    const std::vector<double>& prior = problem->prior_weights();
    // Prior weights whose count differs from the number of samples are left out, and the starting
    // fit is then unweighted.
    const std::vector<double>* priorPtr = prior.size() == problem->num_samples() ? &prior : nullptr;
    std::vector<double> residuals;

    // Convergence is only tested once a fit has been made from weights.
    bool allowConvergenceTest = params_initialized_ && scale_initialized_;
    if (!params_initialized_) {
        if (!problem->weighted_least_squares_fit(params_, cofact_, priorPtr))
            return false;
        params_initialized_ = true;
    }
    problem->compute_residuals(params_, residuals);
    if (!scale_initialized_) {
        scale_ = problem->scale_type() == rrel_estimation_problem::SINGLE
                     ? problem->prior_scale()
                     : rrel_util_median_abs_dev_scale(residuals, problem->param_dof());
        scale_initialized_ = true;
    }

    // With both starting values given, the first pass compares against 0, so it converges only if
    // the objective value is itself 0.
    double previous = 0.0;
    for (;;) {
        // With the default of 2, the scale is estimated on the passes after 0 and 1 refits,
        // replacing even a scale given by initialize_scale(), and then stays fixed. Without
        // earlier weights the median estimate stands in for the weighted one.
        if (est_scale_ && iterations_ < iterations_for_scale_est_) {
            if (use_weighted_scale_ && !weights_.empty())
                scale_ = rrel_util_weighted_scale(residuals, weights_, problem->param_dof());
            else
                scale_ = rrel_util_median_abs_dev_scale(residuals, problem->param_dof());
        }
        // A NaN scale slips past this comparison but is caught by the negated one below.
        if (has_lower_bound_ && scale_ < scale_lower_bound_)
            scale_ = scale_lower_bound_;
        // An exact fit of most samples leaves no spread: keep the weights finite.
        if (!(scale_ > 0.0))
            scale_ = std::numeric_limits<double>::min();

        const double value = obj->fcn(residuals.begin(), residuals.end(), scale_, &params_);
        // The change is relative: with a tolerance of 1e-4 and a previous value of 50, a change of
        // up to 0.005 converges.
        if (allowConvergenceTest && test_converge_ &&
            std::abs(value - previous) <= convergence_tol_ * std::abs(previous)) {
            converged_ = true;
            break;
        }
        previous = value;
        // Checked after the convergence test so that the last permitted refit can still count as
        // converged. A limit of 0 keeps the starting parameters.
        if (iterations_ >= max_iterations_)
            break;

        problem->compute_weights(residuals, obj, scale_, weights_);
        // Fitting into copies keeps params_ and cofact_ from the last good fit on failure;
        // weights_ has already changed by then.
        vnl_vector<double> fitted = params_;
        vnl_matrix<double> cofact;
        if (!problem->weighted_least_squares_fit(fitted, cofact, &weights_))
            return false;
        params_ = fitted;
        cofact_ = cofact;
        ++iterations_;
        allowConvergenceTest = true;
        problem->compute_residuals(params_, residuals);
    }
    // The weights from the loop belong to residuals before the last refit, so they are computed
    // again.
    problem->compute_weights(residuals, obj, scale_, weights_);
    return true;
}

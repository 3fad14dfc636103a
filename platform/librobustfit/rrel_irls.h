#ifndef QV_RREL_IRLS_H
#define QV_RREL_IRLS_H

#include <vnl/vnl_matrix.h>
#include <vnl/vnl_vector.h>

#include <vector>

class rrel_estimation_problem;
class rrel_wls_obj;

// Iteratively reweighted least squares. Starting parameters are those given to
// initialize_params or, after reset_params, a fit with the prior weights; the starting
// scale is the one given to initialize_scale or, after reset_scale, the problem's prior
// scale or else the median absolute deviation of the starting residuals. Each
// iteration re-estimates the scale while fewer than `iterations_for_scale` iterations
// have run (median absolute deviation, or the weighted root mean square with
// use_weighted_scale), never below the scale lower bound, weighs the residuals with the
// objective and the prior weights, and refits. It stops when the objective changes by
// at most tol times its previous value (when the test is on) or after max_iterations
// refits. Copyable; the state (parameters, scale, bound) carries over between calls.
class rrel_irls
{
public:
    explicit rrel_irls(int max_iterations = 25);

    void set_est_scale(int iterations_for_scale = 2, bool use_weighted_scale = false);
    void set_no_scale_est();
    void set_scale_lower_bound(double lower_scale);
    void initialize_scale(double scale);
    void reset_scale();

    void set_max_iterations(int max_iterations);
    void set_convergence_test(double tol = 1e-4);
    void set_no_convergence_test();

    void initialize_params(const vnl_vector<double>& init_params);
    void reset_params();

    void set_trace_level(int level) { trace_level_ = level; }

    // False when a weighted fit fails (the parameters of the last good fit are kept).
    bool estimate(const rrel_estimation_problem* problem, const rrel_wls_obj* obj);

    const vnl_vector<double>& params() const { return params_; }
    double scale() const { return scale_; }
    const vnl_matrix<double>& cofactor() const { return cofact_; }
    // Weights of the final residuals at the final scale, prior weights included.
    const std::vector<double>& weights() const { return weights_; }
    bool converged() const { return converged_; }
    int iterations_used() const { return iterations_; }

private:
    int max_iterations_;
    bool test_converge_;
    double convergence_tol_;
    bool est_scale_;
    int iterations_for_scale_est_;
    bool use_weighted_scale_;
    bool has_lower_bound_;
    double scale_lower_bound_;
    int trace_level_;

    bool params_initialized_;
    bool scale_initialized_;
    vnl_vector<double> params_;
    double scale_;
    vnl_matrix<double> cofact_;
    std::vector<double> weights_;
    int iterations_;
    bool converged_;
};

#endif

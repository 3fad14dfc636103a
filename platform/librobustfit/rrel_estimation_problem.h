#ifndef QV_RREL_ESTIMATION_PROBLEM_H
#define QV_RREL_ESTIMATION_PROBLEM_H

#include <vnl/vnl_matrix.h>
#include <vnl/vnl_vector.h>

#include <vector>

class rrel_wls_obj;

// A robust estimation problem: samples, a parameter vector with param_dof() degrees of
// freedom, residuals of the samples for given parameters and a weighted least-squares
// fit. Optional prior weights (one per sample) multiply the objective's weights; an
// optional prior scale is used when the estimator does not estimate its own.
class rrel_estimation_problem
{
public:
    enum scale_t
    {
        NONE = 0,
        SINGLE = 1
    };

    rrel_estimation_problem(unsigned int param_dof, unsigned int num_samples_for_fit);
    virtual ~rrel_estimation_problem();

    virtual unsigned int num_samples() const = 0;
    unsigned int param_dof() const { return dof_; }
    unsigned int num_samples_to_instantiate() const { return num_samples_for_fit_; }

    virtual void compute_residuals(const vnl_vector<double>& params, std::vector<double>& residuals) const = 0;

    // Fits the parameters with the given weights (all 1 when null); `norm_covar` receives
    // the normalised covariance of the fit. False when the weighted samples do not
    // determine the parameters.
    virtual bool weighted_least_squares_fit(vnl_vector<double>& params, vnl_matrix<double>& norm_covar,
                                            const std::vector<double>* weights = nullptr) const = 0;

    // Parameters from the num_samples_to_instantiate() samples of point_indices (a random
    // sampling search's minimal set); false when they do not determine the parameters. By
    // default a weighted fit with weight 1 on those samples and 0 elsewhere.
    virtual bool fit_from_minimal_set(const std::vector<int>& point_indices, vnl_vector<double>& params) const;

    // weights[i] = obj weight of residuals[i] at the scale, times the prior weight.
    virtual void compute_weights(const std::vector<double>& residuals, const rrel_wls_obj* obj, double scale,
                                 std::vector<double>& weights) const;

    scale_t scale_type() const { return scale_type_; }
    double prior_scale() const { return prior_scale_; }
    void set_prior_scale(double scale);
    void set_no_prior_scale();

    // One non-negative weight per sample; an empty vector removes them.
    void set_prior_weights(const std::vector<double>& weights);
    const std::vector<double>& prior_weights() const { return prior_weights_; }

protected:
    unsigned int dof_;
    unsigned int num_samples_for_fit_;
    scale_t scale_type_;
    double prior_scale_;
    std::vector<double> prior_weights_;
};

#endif

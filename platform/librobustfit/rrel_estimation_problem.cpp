/*
 * Supplies the default behaviour shared by estimation problems: a minimal-set fit expressed as a
 * weighted fit, objective weights combined with prior weights, and the prior scale kept in step
 * with its type flag.
 */
#include <librobustfit/rrel_estimation_problem.h>

#include <librobustfit/rrel_wls_obj.h>

rrel_estimation_problem::rrel_estimation_problem(unsigned int param_dof, unsigned int num_samples_for_fit)
    : dof_(param_dof), num_samples_for_fit_(num_samples_for_fit), scale_type_(NONE), prior_scale_(0.0)
{}

rrel_estimation_problem::~rrel_estimation_problem() = default;

bool rrel_estimation_problem::fit_from_minimal_set(const std::vector<int>& point_indices,
                                                   vnl_vector<double>& params) const
{
    std::vector<double> weights(num_samples(), 0.0);
    for (int i : point_indices) {
        if (i < 0 || unsigned(i) >= weights.size())
            return false;
        // Assigned rather than added, so a duplicate index counts once: {3, 3, 5} fits from two
        // samples.
        weights[i] = 1.0;
    }
    vnl_matrix<double> covar;
    return weighted_least_squares_fit(params, covar, &weights);
}

void rrel_estimation_problem::compute_weights(const std::vector<double>& residuals, const rrel_wls_obj* obj,
                                              double scale, std::vector<double>& weights) const
{
    // The objective writes through an iterator, so the vector must have its full size first.
    weights.resize(residuals.size());
    obj->wgt(residuals.begin(), residuals.end(), scale, weights.begin());
    // Prior weights of another length, including none, are ignored.
    if (prior_weights_.size() == weights.size())
        for (std::size_t i = 0; i < weights.size(); ++i)
            weights[i] *= prior_weights_[i];
}

void rrel_estimation_problem::set_prior_scale(double scale)
{
    prior_scale_ = scale;
    scale_type_ = SINGLE;
}

void rrel_estimation_problem::set_no_prior_scale()
{
    prior_scale_ = 0.0;
    scale_type_ = NONE;
}

void rrel_estimation_problem::set_prior_weights(const std::vector<double>& weights) { prior_weights_ = weights; }

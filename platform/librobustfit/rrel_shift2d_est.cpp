/*
 * Fits a pure shift to matched points and measures the distance left after applying it. The fit is
 * the weighted mean of to - from, found in one pass, and fails when no weight is positive.
 */
#include <librobustfit/rrel_shift2d_est.h>

#include "rrel_point_match.h"

#include <cmath>

rrel_shift2d_est::rrel_shift2d_est(const std::vector<vnl_vector<double>>& from_pts,
                                   const std::vector<vnl_vector<double>>& to_pts)
    : rrel_estimation_problem(2, 1), from_(from_pts), to_(to_pts)
{
    rrel_point_match::checkPoints(from_, to_);
}

rrel_shift2d_est::~rrel_shift2d_est() = default;

unsigned int rrel_shift2d_est::num_samples() const { return unsigned(from_.size()); }

void rrel_shift2d_est::compute_residuals(const vnl_vector<double>& params, std::vector<double>& residuals) const
{
    residuals.resize(from_.size());
    for (std::size_t i = 0; i < from_.size(); ++i)
        residuals[i] = std::hypot(from_[i][0] + params[0] - to_[i][0], from_[i][1] + params[1] - to_[i][1]);
}

bool rrel_shift2d_est::weighted_least_squares_fit(vnl_vector<double>& params, vnl_matrix<double>& norm_covar,
                                                  const std::vector<double>* weights) const
{
    // A list of the wrong length is refused before weightOf indexes it.
    if (weights && weights->size() != from_.size())
        return false;
    double sw = 0.0, sx = 0.0, sy = 0.0;
    for (std::size_t i = 0; i < from_.size(); ++i) {
        const double w = rrel_point_match::weightOf(weights, i);
        if (!(w > 0.0))
            continue;
        sw += w;
        sx += w * (to_[i][0] - from_[i][0]);
        sy += w * (to_[i][1] - from_[i][1]);
    }
    // Catches an empty set and an infinite weight sum before the divisions.
    if (!(sw > 0.0) || !std::isfinite(sw))
        return false;
    params.set_size(2);
    params[0] = sx / sw;
    params[1] = sy / sw;
    norm_covar.set_size(2, 2);
    norm_covar.fill(0.0);
    // Both axes share the weight sum: weights 1 and 3 give 0.25 on the diagonal.
    norm_covar(0, 0) = norm_covar(1, 1) = 1.0 / sw;
    return true;
}

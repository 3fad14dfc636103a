/*
 * Fits a rotation by theta followed by a shift to matched 2-D points, and measures how far each
 * moved point lands from its match. The fit is closed form in three passes: weighted centroids,
 * then the angle from the centred points, then the matrix behind norm_covar. Each pass skips the
 * same pairs, those without a positive weight, so the sums stay consistent.
 */
#include <librobustfit/rrel_rigid2d_est.h>

#include "rrel_point_match.h"

#include <vnl/algo/vnl_matrix_inverse.h>

#include <cmath>

// Three parameters, and two pairs as the minimal set: one pair leaves the angle open.
rrel_rigid2d_est::rrel_rigid2d_est(const std::vector<vnl_vector<double>>& from_pts,
                                   const std::vector<vnl_vector<double>>& to_pts)
    : rrel_estimation_problem(3, 2), from_(from_pts), to_(to_pts)
{
    rrel_point_match::checkPoints(from_, to_);
}

rrel_rigid2d_est::~rrel_rigid2d_est() = default;

unsigned int rrel_rigid2d_est::num_samples() const { return unsigned(from_.size()); }

void rrel_rigid2d_est::compute_residuals(const vnl_vector<double>& params, std::vector<double>& residuals) const
{
    const double c = std::cos(params[0]), s = std::sin(params[0]);
    residuals.resize(from_.size());
    for (std::size_t i = 0; i < from_.size(); ++i) {
        const double x = c * from_[i][0] - s * from_[i][1] + params[1];
        const double y = s * from_[i][0] + c * from_[i][1] + params[2];
        residuals[i] = std::hypot(x - to_[i][0], y - to_[i][1]);
    }
}

bool rrel_rigid2d_est::weighted_least_squares_fit(vnl_vector<double>& params, vnl_matrix<double>& norm_covar,
                                                  const std::vector<double>* weights) const
{
    if (weights && weights->size() != from_.size())
        return false;
    double sw = 0.0, fx = 0.0, fy = 0.0, tx = 0.0, ty = 0.0;
    for (std::size_t i = 0; i < from_.size(); ++i) {
        const double w = rrel_point_match::weightOf(weights, i);
        // Written negated so that a NaN weight is skipped too.
        if (!(w > 0.0))
            continue;
        sw += w;
        fx += w * from_[i][0], fy += w * from_[i][1];
        tx += w * to_[i][0], ty += w * to_[i][1];
    }
    if (!(sw > 0.0) || !std::isfinite(sw))
        return false;
    fx /= sw, fy /= sw, tx /= sw, ty /= sw;
    // Angle maximising sum w (R a) . b over the centred points.
    double dot = 0.0, cross = 0.0, spread = 0.0;
    for (std::size_t i = 0; i < from_.size(); ++i) {
        const double w = rrel_point_match::weightOf(weights, i);
        if (!(w > 0.0))
            continue;
        const double ax = from_[i][0] - fx, ay = from_[i][1] - fy;
        const double bx = to_[i][0] - tx, by = to_[i][1] - ty;
        dot += w * (ax * bx + ay * by);
        cross += w * (ax * by - ay * bx);
        spread += w * (ax * ax + ay * ay);
    }
    // Zero spread means the weighted from points coincide, as with a single pair, and no angle can
    // be found.
    if (!(spread > 0.0) || !std::isfinite(spread))
        return false;
    // For a = (1, 0) and b = (0, 1), dot = 0 and cross = 1, giving pi / 2.
    const double theta = std::atan2(cross, dot);
    const double c = std::cos(theta), s = std::sin(theta);
    params.set_size(3);
    params[0] = theta;
    // The shift takes the rotated from centroid onto the to centroid, so it needs theta first.
    params[1] = tx - (c * fx - s * fy);
    params[2] = ty - (s * fx + c * fy);

    // J^T W J of the residual vector (x, y) with respect to (theta, tx, ty).
    vnl_matrix<double> jtj(3, 3, 0.0);
    for (std::size_t i = 0; i < from_.size(); ++i) {
        const double w = rrel_point_match::weightOf(weights, i);
        if (!(w > 0.0))
            continue;
        // Derivatives of x and y by theta at the uncentred from point, matching the model in
        // compute_residuals.
        const double dx = -s * from_[i][0] - c * from_[i][1];
        const double dy = c * from_[i][0] - s * from_[i][1];
        const double rows[2][3] = {{dx, 1.0, 0.0}, {dy, 0.0, 1.0}};
        for (const auto& r : rows)
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    jtj(a, b) += w * r[a] * r[b];
    }
    norm_covar = vnl_matrix_inverse<double>(jtj).as_matrix();
    return true;
}

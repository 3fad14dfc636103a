/*
 * Estimates scale from sorted absolute residuals by comparing growing prefixes with what a unit
 * normal would give, keeping the smallest ratio and optionally refining it over the inliers. The
 * objective value is that same scale, so a lower value means a tighter fit.
 */
#include <librobustfit/rrel_muset_obj.h>

#include <boost/math/special_functions/erf.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

rrel_muset_obj::rrel_muset_obj(int max_n, bool use_sk_refine)
    : max_n_(max_n), use_sk_refine_(use_sk_refine), min_frac_(0.25), max_frac_(0.95), frac_inc_(0.05)
{}

rrel_muset_obj::~rrel_muset_obj() = default;

double rrel_muset_obj::fcn(vect_const_iter res_begin, vect_const_iter res_end, double /*scale*/,
                           const vnl_vector<double>* /*params*/) const
{
    return scale(res_begin, res_end);
}

double rrel_muset_obj::scale(vect_const_iter res_begin, vect_const_iter res_end) const
{
    const std::size_t n = std::size_t(res_end - res_begin);
    if (n == 0)
        return std::numeric_limits<double>::max();
    std::vector<double> a(res_begin, res_end);
    // NaN becomes infinity so that sorting stays valid; a prefix that reaches an infinite residual
    // cannot lower the best estimate.
    for (double& r : a)
        r = std::isnan(r) ? std::numeric_limits<double>::infinity() : std::abs(r);
    std::sort(a.begin(), a.end());
    // Expected squared order statistics of |N(0, 1)|, approximated at the quantiles
    // (i + 0.5) / n of the absolute value, accumulated.
    double best = std::numeric_limits<double>::max();
    double sumR2 = 0.0, sumE2 = 0.0;
    // Carried across fractions, so each residual enters the running sums once. With 10 residuals
    // the first fraction, 0.25, takes ceil(2.5) = 3 of them.
    std::size_t next = 0;
    // An increment of zero or less would keep the loop from ending.
    const double step = frac_inc_ > 0.0 ? frac_inc_ : 1.0;
    // The small margin keeps the maximum fraction included despite rounding in the repeated
    // additions.
    for (double f = min_frac_; f <= max_frac_ + 1e-12; f += step) {
        const std::size_t k = std::min(n, std::max<std::size_t>(1, std::size_t(std::ceil(f * double(n)))));
        for (; next < k; ++next) {
            const double q = std::sqrt(2.0) * boost::math::erf_inv((double(next) + 0.5) / double(n));
            sumR2 += a[next] * a[next];
            sumE2 += q * q;
        }
        if (sumE2 > 0.0)
            best = std::min(best, std::sqrt(sumR2 / sumE2));
    }
    if (use_sk_refine_ && best > 0.0 && best < std::numeric_limits<double>::max()) {
        // Refit over the residuals that the estimate calls inliers (within 2.5 scales), with
        // the truncated-normal correction of the second moment at 2.5.
        double s2 = 0.0;
        std::size_t m = 0;
        for (double r : a)
            if (r < 2.5 * best) {
                s2 += r * r;
                ++m;
            }
        if (m > 0)
            best = std::sqrt(s2 / (double(m) * 0.9167));
    }
    return best;
}

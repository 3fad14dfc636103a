/*
 * Scores a fit by one order statistic of its squared residuals, which ignores the size of larger
 * ones, and turns that statistic into a scale.
 */
#include <librobustfit/rrel_lms_obj.h>

#include <algorithm>
#include <cmath>
#include <limits>

rrel_lms_obj::rrel_lms_obj(unsigned int num_sam_inst, double inlier_frac)
    : num_sam_inst_(num_sam_inst), inlier_frac_(inlier_frac)
{}

rrel_lms_obj::~rrel_lms_obj() = default;

double rrel_lms_obj::fcn(vect_const_iter res_begin, vect_const_iter res_end, double /*scale*/,
                         const vnl_vector<double>* /*params*/) const
{
    const std::size_t n = std::size_t(res_end - res_begin);
    if (n < num_sam_inst_ || n == 0)
        return std::numeric_limits<double>::max();
    std::vector<double> sq(res_begin, res_end);
    // NaN would break the ordering that nth_element needs; as infinity it ranks last.
    for (double& r : sq)
        r = std::isnan(r) ? std::numeric_limits<double>::infinity() : r * r;
    // With 20 residuals, 2 instantiating samples and fraction 0.5, k is 9 + 2 = 11, so the
    // zero-based index is 10.
    std::size_t k = std::size_t(double(n - num_sam_inst_) * inlier_frac_) + num_sam_inst_;
    k = std::min(std::max<std::size_t>(k, 1), n) - 1;
    std::nth_element(sq.begin(), sq.begin() + std::ptrdiff_t(k), sq.end());
    return sq[k];
}

double rrel_lms_obj::scale(vect_const_iter res_begin, vect_const_iter res_end) const
{
    const std::size_t n = std::size_t(res_end - res_begin);
    // Also keeps the divisor below from being zero.
    if (n <= num_sam_inst_)
        return 0.0;
    // 1.4826 makes the median absolute value of a unit normal 1; the second factor is the
    // small-sample correction of Rousseeuw and Leroy.
    return 1.4826 * (1.0 + 5.0 / double(n - num_sam_inst_)) * std::sqrt(fcn(res_begin, res_end, 0.0));
}

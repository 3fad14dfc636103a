#ifndef QV_RREL_UTIL_H
#define QV_RREL_UTIL_H

#include <vector>

// Robust scale from the median absolute residual, with the small-sample correction
// 1.4826 (1 + 5 / (n - dof)) (the correction is dropped when n <= dof). 0 for no residual.
double rrel_util_median_abs_dev_scale(const std::vector<double>& residuals, unsigned int dof);

// sqrt(sum w r^2 / (sum w - dof)); falls back to sum w when that is not above dof;
// 0 when every weight is 0.
double rrel_util_weighted_scale(const std::vector<double>& residuals, const std::vector<double>& weights,
                                unsigned int dof);

#endif

/*
 * Estimates the spread of residuals, from the median of their sizes or from a weighted sum of
 * squares.
 */
#include <librobustfit/rrel_util.h>

#include <algorithm>
#include <cmath>

double rrel_util_median_abs_dev_scale(const std::vector<double>& residuals, unsigned int dof)
{
    const std::size_t n = residuals.size();
    if (n == 0)
        return 0.0;
    std::vector<double> abs(n);
    std::transform(residuals.begin(), residuals.end(), abs.begin(), [](double r) { return std::abs(r); });
    auto mid = abs.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(abs.begin(), mid, abs.end());
    double median = *mid;
    // An even count has two middle values; nth_element left the lower one as the largest before
    // mid. Sizes 1, 2, 4, 10 give (2 + 4) / 2 = 3.
    if (n % 2 == 0)
        median = 0.5 * (median + *std::max_element(abs.begin(), mid));
    // The test also keeps the unsigned n - dof from wrapping.
    const double correction = n > dof ? 1.0 + 5.0 / static_cast<double>(n - dof) : 1.0;
    return 1.4826 * correction * median;
}

double rrel_util_weighted_scale(const std::vector<double>& residuals, const std::vector<double>& weights,
                                unsigned int dof)
{
    double sumW = 0.0, sumWR2 = 0.0;
    for (std::size_t i = 0; i < residuals.size() && i < weights.size(); ++i) {
        sumW += weights[i];
        sumWR2 += weights[i] * residuals[i] * residuals[i];
    }
    if (sumW <= 0.0)
        return 0.0;
    const double denominator = sumW > dof ? sumW - dof : sumW;
    return std::sqrt(sumWR2 / denominator);
}

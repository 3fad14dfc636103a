/*
 * Judges ellipse candidates for the RANSAC loop. The ellipse functors turn the parameter vector
 * into an EllipseDescription, derive a tolerance from its axes and the pixel threshold, and count
 * or mask the residuals against it. Given equal thresholds, the weight functor keeps the rows that
 * the objective did not count as outliers. The tolerance divides by the axes, so the check has to
 * accept a candidate before it is scored. The median and MAD functors ignore the parameters and
 * take their scale from the residuals alone.
 */
#include <libprobefit/robustfitfunctors.h>

#include <libprobefit/ellipsedescription.h>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

EllipseDescription fullConic(const vnl_vector<double>& p)
{
    return EllipseDescription(p[0], p[1], p[2], p[3], p[4], p[5]);
}

EllipseDescription parallelConic(const vnl_vector<double>& p)
{
    // The second coefficient is fixed at 0, so the remaining five values shift by one place: p[1]
    // becomes the third coefficient and p[4] the sixth.
    return EllipseDescription(p[0], 0.0, p[1], p[2], p[3], p[4]);
}

// Conic value at the distance t outside the ellipse along its shorter-reaching axis.
double conicTolerance(const EllipseDescription& e, double t)
{
    // For a = 100, b = 50 and t = 2 the values are 1.02² - 1 = 0.0404 and 1.04² - 1 = 0.0816. The
    // smaller one, from the longer axis, is returned; on the shorter axis it is reached after only
    // 1 pixel.
    const double ta = (1.0 + t / e._a) * (1.0 + t / e._a) - 1.0;
    const double tb = (1.0 + t / e._b) * (1.0 + t / e._b) - 1.0;
    return std::min(ta, tb);
}

double countOutliers(const std::vector<double>& residuals, double tau)
{
    double n = 0.0;
    for (double r : residuals)
        if (std::fabs(r) > tau)
            n += 1.0;
    return n;
}

void inlierWeights(const std::vector<double>& residuals, double tau, std::vector<double>& weights)
{
    // A residual equal to tau is kept here and not counted in countOutliers, so both agree on the
    // boundary.
    for (std::size_t i = 0; i < residuals.size(); ++i)
        weights[i] = std::fabs(residuals[i]) <= tau ? 1.0 : 0.0;
}

} // namespace

double RansacObjectiveFunc::operator()(const std::vector<double>& residuals, const vnl_vector<double>& p) const
{
    return countOutliers(residuals, conicTolerance(fullConic(p), _threshold));
}

double RansacObjectiveFunc2::operator()(const std::vector<double>& residuals, const vnl_vector<double>& p) const
{
    return countOutliers(residuals, conicTolerance(parallelConic(p), _threshold));
}

void RansacWeightFunc::operator()(const std::vector<double>& residuals, const vnl_vector<double>& p,
                                  std::vector<double>& weights) const
{
    inlierWeights(residuals, conicTolerance(fullConic(p), _threshold), weights);
}

void RansacWeightFunc2::operator()(const std::vector<double>& residuals, const vnl_vector<double>& p,
                                   std::vector<double>& weights) const
{
    inlierWeights(residuals, conicTolerance(parallelConic(p), _threshold), weights);
}

bool EllipseCheckFunc::operator()(const vnl_vector<double>& p) const { return fullConic(p)._valid; }

bool EllipseCheckFunc2::operator()(const vnl_vector<double>& p) const { return parallelConic(p)._valid; }

double MedianObjectiveFunc::operator()(const std::vector<double>& residuals, const vnl_vector<double>&) const
{
    // Works on a copy, since nth_element reorders its input while the caller's residuals are in
    // row order.
    std::vector<double> sq(residuals);
    for (double& r : sq)
        r *= r;
    // With 4 values this is index 2, the third smallest.
    const std::size_t mid = sq.size() / 2;
    std::nth_element(sq.begin(), sq.begin() + mid, sq.end());
    return sq[mid];
}

void MADWeightFunc::operator()(const std::vector<double>& residuals, const vnl_vector<double>&,
                               std::vector<double>& weights) const
{
    const std::size_t n = residuals.size();
    // Also protects the divisor n - 5 below, which would be 0 for n = 5 and wrap around for fewer,
    // n being unsigned.
    if (n <= 5) {
        std::fill(weights.begin(), weights.begin() + n, 1.0);
        return;
    }
    const std::size_t mid = n / 2;
    std::vector<double> work(residuals);
    std::nth_element(work.begin(), work.begin() + mid, work.end());
    const double m = work[mid];
    // Reads from residuals because work has been reordered; its old contents are no longer needed
    // once m is taken.
    for (std::size_t i = 0; i < n; ++i)
        work[i] = std::fabs(residuals[i] - m);
    std::nth_element(work.begin(), work.begin() + mid, work.end());
    const double mad = work[mid];
    const double tau = 3.7065 * mad * (1.0 + static_cast<double>(5 / (n - 5)));
    // When more than half of the residuals are equal, mad and tau are 0 and only values equal to
    // the median keep weight 1.
    for (std::size_t i = 0; i < n; ++i)
        weights[i] = std::fabs(residuals[i] - m) > tau ? 0.0 : 1.0;
}

} // namespace qv

/*
 * Scores a fit by counting the residuals outside a band of scale_mult_ * scale, so lower is
 * better.
 */
#include <librobustfit/rrel_ransac_obj.h>

#include <cmath>

rrel_ransac_obj::rrel_ransac_obj(double scale_mult) : scale_mult_(scale_mult) {}

rrel_ransac_obj::~rrel_ransac_obj() = default;

double rrel_ransac_obj::fcn(vect_const_iter res_begin, vect_const_iter res_end, double scale,
                            const vnl_vector<double>* /*params*/) const
{
    const double bound = scale_mult_ * scale;
    double outliers = 0.0;
    // Negated so that a NaN residual counts as an outlier.
    for (auto r = res_begin; r != res_end; ++r)
        if (!(std::abs(*r) < bound))
            outliers += 1.0;
    return outliers;
}

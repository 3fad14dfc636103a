/*
 * Holds the summing and weighing loops shared by the M-estimators, which divide each residual by
 * the scale and call the derived class's one-argument rho and wgt, and the biweight's own two
 * curves.
 */
#include <librobustfit/rrel_tukey_obj.h>

#include <cmath>

rrel_wls_obj::~rrel_wls_obj() = default;

double rrel_m_est_obj::fcn(vect_const_iter res_begin, vect_const_iter res_end, double scale,
                           const vnl_vector<double>* /*params*/) const
{
    double sum = 0.0;
    for (auto r = res_begin; r != res_end; ++r)
        sum += rho(*r, scale);
    return sum;
}

void rrel_m_est_obj::wgt(vect_const_iter res_begin, vect_const_iter res_end, double scale, vect_iter wgt_begin) const
{
    for (auto r = res_begin; r != res_end; ++r, ++wgt_begin)
        *wgt_begin = wgt(*r, scale);
}

rrel_tukey_obj::rrel_tukey_obj(double B) : B_(B) {}

double rrel_tukey_obj::rho(double u) const
{
    // The negated test sends NaN here too, so it costs as much as a far outlier.
    if (!(std::abs(u) < B_))
        return 1.0;
    const double t = 1.0 - (u / B_) * (u / B_);
    return 1.0 - t * t * t;
}

double rrel_tukey_obj::wgt(double u) const
{
    if (!(std::abs(u) < B_))
        return 0.0;
    const double t = 1.0 - (u / B_) * (u / B_);
    return t * t;
}

#ifndef QV_RREL_TUKEY_OBJ_H
#define QV_RREL_TUKEY_OBJ_H

#include <librobustfit/rrel_wls_obj.h>

// Tukey's biweight with tuning constant B: for |u| < B, rho(u) = 1 - (1 - (u/B)^2)^3 and
// wgt(u) = (1 - (u/B)^2)^2; beyond, rho = 1 and wgt = 0.
class rrel_tukey_obj : public rrel_m_est_obj
{
public:
    explicit rrel_tukey_obj(double B);

    using rrel_m_est_obj::rho;
    using rrel_m_est_obj::wgt;
    double rho(double u) const override;
    double wgt(double u) const override;

private:
    double B_;
};

#endif

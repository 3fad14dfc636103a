#ifndef QV_RREL_TRUNC_QUAD_OBJ_H
#define QV_RREL_TRUNC_QUAD_OBJ_H

#include <librobustfit/rrel_wls_obj.h>

// Truncated quadratic (MSAC): rho(u) = u^2 for |u| < T, T^2 beyond, T = scale_mult; weight
// 1 inside, 0 beyond. Evaluated at the prior scale.
class rrel_trunc_quad_obj : public rrel_m_est_obj
{
public:
    explicit rrel_trunc_quad_obj(double scale_mult = 2.0);
    ~rrel_trunc_quad_obj() override;

    using rrel_m_est_obj::rho;
    using rrel_m_est_obj::wgt;
    double rho(double u) const override;
    double wgt(double u) const override;
    bool requires_prior_scale() const override { return true; }

private:
    double T_;
};

#endif

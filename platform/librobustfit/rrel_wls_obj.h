#ifndef QV_RREL_WLS_OBJ_H
#define QV_RREL_WLS_OBJ_H

#include <librobustfit/rrel_objective.h>

#include <vector>

// Objective of a weighted least-squares (IRLS) estimation: an objective that also weighs
// each residual.
class rrel_wls_obj : public rrel_objective
{
public:
    ~rrel_wls_obj() override;

    // Writes one weight per residual from wgt_begin on.
    virtual void wgt(vect_const_iter res_begin, vect_const_iter res_end, double scale, vect_iter wgt_begin) const = 0;
};

// M-estimator: the value is the sum of rho(r / scale), the weight of a residual
// wgt(r / scale) (weights are relative: only their ratios matter to a fit).
class rrel_m_est_obj : public rrel_wls_obj
{
public:
    virtual double rho(double u) const = 0;
    virtual double wgt(double u) const = 0;
    double rho(double r, double s) const { return rho(r / s); }
    double wgt(double r, double s) const { return wgt(r / s); }

    double fcn(vect_const_iter res_begin, vect_const_iter res_end, double scale,
               const vnl_vector<double>* params = nullptr) const override;
    void wgt(vect_const_iter res_begin, vect_const_iter res_end, double scale, vect_iter wgt_begin) const override;
};

#endif

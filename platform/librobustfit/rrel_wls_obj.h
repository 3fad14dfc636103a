#ifndef QV_RREL_WLS_OBJ_H
#define QV_RREL_WLS_OBJ_H

#include <vnl/vnl_vector.h>

#include <vector>

// Objective of a weighted least-squares (IRLS) estimation: its value over residuals at a
// scale and a weight per residual. By default an objective cannot estimate a scale and
// its scale is 0.
class rrel_wls_obj
{
public:
    using vect_const_iter = std::vector<double>::const_iterator;
    using vect_iter = std::vector<double>::iterator;

    virtual ~rrel_wls_obj();

    virtual double fcn(vect_const_iter res_begin, vect_const_iter res_end, double scale,
                       const vnl_vector<double>* params = nullptr) const = 0;
    // Writes one weight per residual from wgt_begin on.
    virtual void wgt(vect_const_iter res_begin, vect_const_iter res_end, double scale, vect_iter wgt_begin) const = 0;

    virtual bool can_estimate_scale() const { return false; }
    virtual double scale(vect_const_iter /*res_begin*/, vect_const_iter /*res_end*/) const { return 0.0; }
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

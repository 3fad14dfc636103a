#ifndef QV_RREL_RANSAC_OBJ_H
#define QV_RREL_RANSAC_OBJ_H

#include <librobustfit/rrel_objective.h>

// RANSAC: the value is the number of residuals at or beyond scale_mult times the prior
// scale (the outliers).
class rrel_ransac_obj : public rrel_objective
{
public:
    explicit rrel_ransac_obj(double scale_mult = 2.0);
    ~rrel_ransac_obj() override;

    double fcn(vect_const_iter res_begin, vect_const_iter res_end, double scale,
               const vnl_vector<double>* params = nullptr) const override;
    bool requires_prior_scale() const override { return true; }

private:
    double scale_mult_;
};

#endif

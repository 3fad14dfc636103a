#ifndef QV_RREL_LMS_OBJ_H
#define QV_RREL_LMS_OBJ_H

#include <librobustfit/rrel_objective.h>

// Least median of squares, generalised to an inlier fraction: the value is the k-th smallest
// squared residual, k - 1 = num_sam_inst - 1 + floor((n - num_sam_inst) * inlier_frac) (the
// median for 0.5); it estimates the scale from that order statistic.
class rrel_lms_obj : public rrel_objective
{
public:
    explicit rrel_lms_obj(unsigned int num_sam_inst, double inlier_frac = 0.5);
    ~rrel_lms_obj() override;

    // The largest double when there are fewer residuals than num_sam_inst.
    double fcn(vect_const_iter res_begin, vect_const_iter res_end, double scale,
               const vnl_vector<double>* params = nullptr) const override;
    bool can_estimate_scale() const override { return true; }
    double scale(vect_const_iter res_begin, vect_const_iter res_end) const override;

private:
    unsigned int num_sam_inst_;
    double inlier_frac_;
};

#endif

#ifndef QV_RREL_MUSET_OBJ_H
#define QV_RREL_MUSET_OBJ_H

#include <librobustfit/rrel_objective.h>

// MUSE (minimum unbiased scale estimate): for each inlier fraction f from the minimum to the
// maximum fraction, in steps, the k = ceil(f n) smallest absolute residuals give a scale
// estimate sqrt(sum r^2 / sum of the expected squared order statistics of a unit normal);
// the value, and the scale, is the smallest of them. It needs no prior scale.
class rrel_muset_obj : public rrel_objective
{
public:
    // max_n bounds the number of residuals the objective is meant for (kept for the
    // interface; any count works). use_sk_refine: the chosen fraction's scale is refined
    // over the residuals within 2.5 of it.
    explicit rrel_muset_obj(int max_n, bool use_sk_refine = true);
    ~rrel_muset_obj() override;

    void set_min_inlier_fraction(double min_frac = 0.25) { min_frac_ = min_frac; }
    void set_max_inlier_fraction(double max_frac = 0.95) { max_frac_ = max_frac; }
    void set_inlier_fraction_increment(double frac_inc = 0.05) { frac_inc_ = frac_inc; }

    double fcn(vect_const_iter res_begin, vect_const_iter res_end, double scale,
               const vnl_vector<double>* params = nullptr) const override;
    bool can_estimate_scale() const override { return true; }
    double scale(vect_const_iter res_begin, vect_const_iter res_end) const override;

    int max_n_;
    bool use_sk_refine_;
    double min_frac_;
    double max_frac_;
    double frac_inc_;
};

#endif

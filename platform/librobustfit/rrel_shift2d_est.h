#ifndef QV_RREL_SHIFT2D_EST_H
#define QV_RREL_SHIFT2D_EST_H

#include <librobustfit/rrel_estimation_problem.h>

#include <vector>

// 2-D transforms from point matches: samples are pairs (from[i], to[i]), the residual of a
// pair its distance |T(from) - to|. Weighted fits skip pairs of weight 0 or less.

// Translation (tx, ty): to = from + t. One pair instantiates it.
class rrel_shift2d_est : public rrel_estimation_problem
{
public:
    // Points of two elements; from and to of the same length.
    rrel_shift2d_est(const std::vector<vnl_vector<double>>& from_pts, const std::vector<vnl_vector<double>>& to_pts);
    ~rrel_shift2d_est() override;

    unsigned int num_samples() const override;
    void compute_residuals(const vnl_vector<double>& params, std::vector<double>& residuals) const override;
    // The weighted mean shift; norm_covar = I / (sum of weights).
    bool weighted_least_squares_fit(vnl_vector<double>& params, vnl_matrix<double>& norm_covar,
                                    const std::vector<double>* weights = nullptr) const override;

private:
    std::vector<vnl_vector<double>> from_;
    std::vector<vnl_vector<double>> to_;
};

#endif

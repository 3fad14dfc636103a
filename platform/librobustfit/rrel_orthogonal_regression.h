#ifndef QV_RREL_ORTHOGONAL_REGRESSION_H
#define QV_RREL_ORTHOGONAL_REGRESSION_H

#include <librobustfit/rrel_estimation_problem.h>

// Total least squares fit of a hyperplane a . x + c = 0 (|a| = 1) to the rows of an
// n x d matrix: parameters (a_1 .. a_d, c), residuals the signed orthogonal distances.
// For d = 2 the parameters are the line (a, b, c) of a x + b y + c = 0. The fit goes
// through the weighted centroid along the eigenvector of the smallest eigenvalue of the
// weighted scatter matrix; `norm_covar` is the pseudo-inverse of that scatter matrix.
class rrel_orthogonal_regression : public rrel_estimation_problem
{
public:
    explicit rrel_orthogonal_regression(const vnl_matrix<double>& pts);
    ~rrel_orthogonal_regression() override;

    unsigned int num_samples() const override;
    void compute_residuals(const vnl_vector<double>& params, std::vector<double>& residuals) const override;
    bool weighted_least_squares_fit(vnl_vector<double>& params, vnl_matrix<double>& norm_covar,
                                    const std::vector<double>* weights = nullptr) const override;

private:
    vnl_matrix<double> vars_;
};

#endif

/*
 * Fits a hyperplane to points, one per matrix row, by minimising weighted squared perpendicular
 * distances. The fit takes the weighted centroid, builds the scatter matrix around it and uses the
 * eigenvector of the smallest eigenvalue as the normal. Parameters are the d normal components
 * followed by the offset, the layout that the residuals rely on.
 */
#include <librobustfit/rrel_orthogonal_regression.h>

#include <vnl/algo/vnl_symmetric_eigensystem.h>

#include <cmath>

// The d + 1 parameters have d degrees of freedom because the normal has unit length.
rrel_orthogonal_regression::rrel_orthogonal_regression(const vnl_matrix<double>& pts)
    : rrel_estimation_problem(pts.cols(), pts.cols()), vars_(pts)
{}

rrel_orthogonal_regression::~rrel_orthogonal_regression() = default;

unsigned int rrel_orthogonal_regression::num_samples() const { return vars_.rows(); }

void rrel_orthogonal_regression::compute_residuals(const vnl_vector<double>& params,
                                                   std::vector<double>& residuals) const
{
    const unsigned int d = vars_.cols();
    residuals.resize(vars_.rows());
    for (unsigned int i = 0; i < vars_.rows(); ++i) {
        // With a unit normal this is a signed distance: parameters (0.6, 0.8, -5) give the point
        // (6, 8) the residual 3.6 + 6.4 - 5 = 5.
        double r = params[d];
        for (unsigned int k = 0; k < d; ++k)
            r += params[k] * vars_(i, k);
        residuals[i] = r;
    }
}

bool rrel_orthogonal_regression::weighted_least_squares_fit(vnl_vector<double>& params, vnl_matrix<double>& norm_covar,
                                                            const std::vector<double>* weights) const
{
    const unsigned int n = vars_.rows(), d = vars_.cols();
    if (d == 0 || (weights && weights->size() != n))
        return false;
    double sumW = 0.0;
    unsigned int used = 0;
    vnl_vector<double> centre(d, 0.0);
    for (unsigned int i = 0; i < n; ++i) {
        const double w = weights ? (*weights)[i] : 1.0;
        // The negated comparison skips NaN weights as well as zero and negative ones; the scatter
        // loop must skip the same samples.
        if (!(w > 0.0))
            continue;
        ++used;
        sumW += w;
        for (unsigned int k = 0; k < d; ++k)
            centre[k] += w * vars_(i, k);
    }
    if (used < d || !(sumW > 0.0))
        return false;
    centre /= sumW;

    vnl_matrix<double> scatter(d, d, 0.0);
    for (unsigned int i = 0; i < n; ++i) {
        const double w = weights ? (*weights)[i] : 1.0;
        if (!(w > 0.0))
            continue;
        for (unsigned int a = 0; a < d; ++a)
            for (unsigned int b = a; b < d; ++b)
                scatter(a, b) += w * (vars_(i, a) - centre[a]) * (vars_(i, b) - centre[b]);
    }
    for (unsigned int a = 0; a < d; ++a)
        for (unsigned int b = 0; b < a; ++b)
            scatter(a, b) = scatter(b, a);

    // Eigenvalues come in ascending order; the plane needs the d - 1 largest to be non-zero.
    const vnl_symmetric_eigensystem<double> eig(scatter);
    // If the second smallest eigenvalue also vanishes, the normal is not unique, as for collinear
    // points in three dimensions. The threshold is relative to the largest eigenvalue, so the
    // units of the points do not matter.
    const double largest = eig.get_eigenvalue(d - 1);
    if (!std::isfinite(largest) || (d > 1 && !(eig.get_eigenvalue(1) > 1e-12 * largest)) || !(largest > 0.0))
        return false;

    params.set_size(d + 1);
    double offset = 0.0;
    for (unsigned int k = 0; k < d; ++k) {
        params[k] = eig.V(k, 0);
        // Makes the plane pass through the weighted centroid.
        offset -= params[k] * centre[k];
    }
    params[d] = offset;

    norm_covar.set_size(d, d);
    norm_covar.fill(0.0);
    for (unsigned int e = 0; e < d; ++e) {
        const double lambda = eig.get_eigenvalue(e);
        // Builds a pseudo-inverse of the scatter matrix: an exact fit has a smallest eigenvalue
        // near zero, and dividing by it would swamp the result.
        if (!(lambda > 1e-12 * largest))
            continue;
        for (unsigned int a = 0; a < d; ++a)
            for (unsigned int b = 0; b < d; ++b)
                norm_covar(a, b) += eig.V(a, e) * eig.V(b, e) / lambda;
    }
    return true;
}

/*
 * Supplies the steps that the RANSAC loop of Estimate is built from: the iteration count, the
 * drawing of row indices, the null-vector solve and the residuals. Sampling, fitting and residuals
 * read the matrix through _mat, so it has to be set before they are called; Estimate does this
 * first. The explicit instantiations at the end match the extern declarations in the header, and
 * any other set of functors needs the .hxx included.
 */
#include <libprobefit/robustfit.hxx>

#include <vnl/algo/vnl_svd.h>

#include <cmath>
#include <cstdlib>
#include <limits>

static_assert(RAND_MAX == 2147483647, "the default sample source needs rand() over 0 .. 2^31 - 1");

namespace qv {

namespace {

const double kRankTolerance = 1e-8;

} // namespace

RobustFit::RobustFit() : _random([] { return static_cast<std::int32_t>(std::rand()); }) {}

void RobustFit::setRandomSource(RandomSource source) { _random = std::move(source); }

int RobustFit::_nbIterations(unsigned int s) const
{
    // Smallest k for which at least one of k samples is free of outliers with the desired
    // probability. With the defaults and s = 5, a clean sample has probability 0.5^5 = 0.03125,
    // and log(0.01) / log(0.96875) = 145.05 gives 146.
    const double k = std::ceil(std::log(1.0 - _desiredProbGood) /
                               std::log(1.0 - std::pow(1.0 - _maxOutlierFrac, static_cast<double>(s))));
    // Written as a negation so that NaN, for which every comparison is false, also ends up here.
    if (!(k >= 1.0))
        return 0;
    // Outlier fractions close to 1 make k huge, and converting a double beyond the int range is
    // undefined.
    if (k >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(k);
}

void RobustFit::GenerateSample(std::vector<int>& sample)
{
    const double N = static_cast<double>(_mat->rows());
    for (int& index : sample) {
        const double u = static_cast<double>(_random());
        // With N = 10, u = 2^30 gives row 5, and the largest u, 2^31 - 1, still gives 9.
        const double index0 = std::floor(N * u / 2147483648.0);
        // A source outside its contract must not index outside the matrix.
        index = index0 < 0.0 ? 0 : (index0 >= N ? static_cast<int>(N) - 1 : static_cast<int>(index0));
    }
}

bool RobustFit::_nullVector(const vnl_matrix<double>& m, vnl_vector<double>& p)
{
    if (m.rows() == 0)
        return false;
    // A positive tolerance is absolute: singular values not above it do not count.
    const vnl_svd<double> svd(m, kRankTolerance);
    // A direction unique up to scale needs rank n - 1, so 6 columns need rank 5. Full rank passes
    // too, as noisy rows produce it; the vector is then the one with the smallest singular value,
    // the least-squares solution.
    if (svd.rank() + 1 < m.columns())
        return false;
    p = svd.nullvector();
    return true;
}

bool RobustFit::FitFromMinimalSet(const std::vector<int>& sample, vnl_vector<double>& p) const
{
    const unsigned int n = _mat->columns();
    vnl_matrix<double> rows(static_cast<unsigned int>(sample.size()), n);
    for (std::size_t i = 0; i < sample.size(); ++i)
        rows.set_row(static_cast<unsigned int>(i), _mat->get_row(static_cast<unsigned int>(sample[i])));
    // A row drawn twice adds no rank, so a sample of n - 1 rows with a repeat is rejected here.
    return _nullVector(rows, p);
}

void RobustFit::ComputeResiduals(const vnl_vector<double>& p, std::vector<double>& residuals) const
{
    const unsigned int N = _mat->rows();
    const unsigned int n = _mat->columns();
    residuals.resize(N);
    for (unsigned int i = 0; i < N; ++i) {
        const double* row = (*_mat)[i];
        double r = 0.0;
        for (unsigned int j = 0; j < n; ++j)
            r += row[j] * p[j];
        residuals[i] = r;
    }
}

template bool RobustFit::Estimate<RansacObjectiveFunc, EllipseCheckFunc, RansacWeightFunc>(
    const vnl_matrix<double>&, vnl_vector<double>&, RansacObjectiveFunc&, EllipseCheckFunc&, RansacWeightFunc&);
template bool RobustFit::Estimate<RansacObjectiveFunc2, EllipseCheckFunc2, RansacWeightFunc2>(
    const vnl_matrix<double>&, vnl_vector<double>&, RansacObjectiveFunc2&, EllipseCheckFunc2&, RansacWeightFunc2&);

} // namespace qv

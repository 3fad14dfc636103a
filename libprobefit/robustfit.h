#ifndef QV_LIBPROBEFIT_ROBUSTFIT_H
#define QV_LIBPROBEFIT_ROBUSTFIT_H

#include <libprobefit/robustfitfunctors.h>

#include <vnl/vnl_matrix.h>
#include <vnl/vnl_vector.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace qv {

// RANSAC for homogeneous linear models: an inlier row r of the data matrix satisfies
// r · p = 0, p being defined up to scale (unit norm). Minimal samples of n − 1 rows are
// solved by SVD, scored by the objective, filtered by the check, and the best candidate is
// refitted on the rows the weight functor keeps.
//
// Samples draw from a source of uniform integers 0 … 2^31 − 1. By default that is the C
// library's rand, one process-wide sequence that nothing seeds and that is not safe
// against concurrent use; setRandomSource replaces it for this estimator.
class RobustFit
{
public:
    using RandomSource = std::function<std::int32_t()>;

    RobustFit();

    // True when a final model was found; p (resized to the column count) then holds it.
    // On a rank-deficient refit the result is false and p keeps the best candidate.
    template <class TObjective, class TCheck, class TWeight>
    bool Estimate(const vnl_matrix<double>& X, vnl_vector<double>& p, TObjective& objective, TCheck& check,
                  TWeight& weight);

    // Row indices ⌊N·u·2^−31⌋ of _mat, one per element of sample; indices may repeat.
    void GenerateSample(std::vector<int>& sample);
    // Null vector of the sampled rows; false when their rank is below n − 1.
    bool FitFromMinimalSet(const std::vector<int>& sample, vnl_vector<double>& p) const;
    // Algebraic residual of every row of _mat: row · p.
    void ComputeResiduals(const vnl_vector<double>& p, std::vector<double>& residuals) const;

    void setRandomSource(RandomSource source);

    const vnl_matrix<double>* _mat = nullptr; // not owned; set by Estimate
    double _maxOutlierFrac = 0.5;
    double _desiredProbGood = 0.99;
    std::vector<double> _finalWeights; // one per row, for the final model

private:
    // Iterations needed for _desiredProbGood with samples of s rows; 0 when none can run.
    int _nbIterations(unsigned int s) const;
    // Null vector of m when its rank (singular values above 1e-8) is at least n − 1.
    static bool _nullVector(const vnl_matrix<double>& m, vnl_vector<double>& p);

    RandomSource _random;
};

extern template bool RobustFit::Estimate<RansacObjectiveFunc, EllipseCheckFunc, RansacWeightFunc>(
    const vnl_matrix<double>&, vnl_vector<double>&, RansacObjectiveFunc&, EllipseCheckFunc&, RansacWeightFunc&);
extern template bool RobustFit::Estimate<RansacObjectiveFunc2, EllipseCheckFunc2, RansacWeightFunc2>(
    const vnl_matrix<double>&, vnl_vector<double>&, RansacObjectiveFunc2&, EllipseCheckFunc2&, RansacWeightFunc2&);

} // namespace qv

#endif

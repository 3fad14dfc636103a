#ifndef QV_RREL_RAN_SAM_SEARCH_H
#define QV_RREL_RAN_SAM_SEARCH_H

#include <vnl/vnl_vector.h>

#include <random>
#include <vector>

class rrel_estimation_problem;
class rrel_objective;

// Random sampling search: draws minimal sample sets of the problem, fits each, scores the
// fit with the objective over all residuals (at the problem's prior scale when the objective
// needs one) and keeps the best. The number of samples gives a good sample (all inliers) with
// the desired probability for the given outlier fraction and populations; when the problem
// has no more distinct sets than that, every set is tried. The generator is seeded (a fixed
// seed by default), so results are reproducible.
class rrel_ran_sam_search
{
public:
    rrel_ran_sam_search();
    explicit rrel_ran_sam_search(int seed);

    void set_sampling_params(double max_outlier_frac = 0.5, double desired_prob_good = 0.99,
                             unsigned int max_populations_expected = 1, unsigned int min_samples = 0);
    void set_trace_level(int level) { trace_level_ = level; }

    // False when the problem has fewer samples than a minimal set, when the objective needs
    // a prior scale the problem lacks, or when no sample could be fitted.
    bool estimate(const rrel_estimation_problem* problem, const rrel_objective* obj);

    const vnl_vector<double>& params() const { return params_; }
    // The objective's scale estimate of the best fit, or the prior scale.
    double scale() const { return scale_; }
    unsigned int samples_tested() const { return samples_tested_; }

private:
    unsigned int _samplesToTake(unsigned int n, unsigned int m) const;

    std::mt19937 generator_;
    double max_outlier_frac_;
    double desired_prob_good_;
    unsigned int max_populations_expected_;
    unsigned int min_samples_;
    int trace_level_;
    vnl_vector<double> params_;
    double scale_;
    unsigned int samples_tested_;
};

#endif

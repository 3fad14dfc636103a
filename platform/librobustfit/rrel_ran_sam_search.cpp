/*
 * Finds model parameters by fitting small sample sets and keeping the one whose residuals the
 * objective values lowest. estimate() first rejects unusable input, asks _samplesToTake for a
 * count and compares it with the number of distinct subsets, then either walks them in order with
 * nextSubset or draws at random. The winner's parameters stay in params_ and its scale in scale_
 * for the accessors.
 */
#include <librobustfit/rrel_ran_sam_search.h>

#include <librobustfit/rrel_estimation_problem.h>
#include <librobustfit/rrel_objective.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace {

// C(n, m), saturated at the largest double.
double combinations(unsigned int n, unsigned int m)
{
    double c = 1.0;
    // Multiplying before dividing keeps each step a whole binomial: C(5, 2) runs 5 / 1 = 5, then 5
    // * 4 / 2 = 10.
    for (unsigned int i = 0; i < m; ++i)
        c = c * double(n - i) / double(i + 1);
    return c;
}

// Next m-subset of 0..n-1 in lexicographic order; false after the last.
bool nextSubset(std::vector<int>& s, unsigned int n)
{
    const int m = int(s.size());
    // Finds the rightmost index with room to grow, then packs the rest tightly after it: for n =
    // 5, {0, 1, 4} becomes {0, 2, 3}.
    for (int i = m - 1; i >= 0; --i)
        if (s[i] < int(n) - m + i) {
            ++s[i];
            for (int j = i + 1; j < m; ++j)
                s[j] = s[j - 1] + 1;
            return true;
        }
    return false;
}

} // namespace

rrel_ran_sam_search::rrel_ran_sam_search() : rrel_ran_sam_search(9667566) {}

// The generator is seeded here and not in estimate(), so a second random search on one object
// continues the sequence.
rrel_ran_sam_search::rrel_ran_sam_search(int seed)
    : generator_(std::mt19937::result_type(seed)), max_outlier_frac_(0.5), desired_prob_good_(0.99),
      max_populations_expected_(1), min_samples_(0), trace_level_(0), scale_(0.0), samples_tested_(0)
{}

void rrel_ran_sam_search::set_sampling_params(double max_outlier_frac, double desired_prob_good,
                                              unsigned int max_populations_expected, unsigned int min_samples)
{
    max_outlier_frac_ = max_outlier_frac;
    desired_prob_good_ = desired_prob_good;
    max_populations_expected_ = std::max(1u, max_populations_expected);
    min_samples_ = min_samples;
}

unsigned int rrel_ran_sam_search::_samplesToTake(unsigned int n, unsigned int m) const
{
    // Inliers are taken as split evenly among the populations. With the defaults and m = 2, good =
    // 0.25 and log(0.01) / log(0.75) = 16.01, so 17 samples.
    const double inlier = (1.0 - max_outlier_frac_) / double(max_populations_expected_);
    const double good = double(max_populations_expected_) * std::pow(inlier, double(m));
    double samples = 1.0;
    // A zero chance of a good sample, or a wanted certainty, has no finite count, so the number of
    // subsets is used.
    if (good >= 1.0)
        samples = 1.0;
    else if (good > 0.0 && desired_prob_good_ < 1.0)
        samples = std::ceil(std::log(1.0 - desired_prob_good_) / std::log(1.0 - good));
    else
        samples = combinations(n, m);
    samples = std::max(samples, double(min_samples_));
    // The cap also keeps the conversion to unsigned in range.
    return unsigned(std::min(samples, 1e7));
}

bool rrel_ran_sam_search::estimate(const rrel_estimation_problem* problem, const rrel_objective* obj)
{
    samples_tested_ = 0;
    const unsigned int n = problem->num_samples();
    const unsigned int m = problem->num_samples_to_instantiate();
    if (m == 0 || n < m)
        return false;
    if (obj->requires_prior_scale() && problem->scale_type() == rrel_estimation_problem::NONE)
        return false;
    const double priorScale = problem->scale_type() == rrel_estimation_problem::NONE ? 0.0 : problem->prior_scale();

    unsigned int samples = _samplesToTake(n, m);
    const bool exhaustive = combinations(n, m) <= double(samples);
    if (exhaustive)
        samples = unsigned(combinations(n, m));

    std::vector<int> subset(m);
    for (unsigned int i = 0; i < m; ++i)
        subset[i] = int(i);
    double best = std::numeric_limits<double>::infinity();
    bool found = false;
    vnl_vector<double> candidate;
    std::vector<double> residuals, bestResiduals;
    for (unsigned int s = 0; s < samples; ++s) {
        if (exhaustive) {
            // The first pass tests the starting subset 0..m-1 itself.
            if (s > 0 && !nextSubset(subset, n))
                break;
        } else {
            // m distinct indices, drawn uniformly.
            for (unsigned int i = 0; i < m; ++i) {
                int pick;
                // Redraws repeats; distinct picks exist because n >= m was checked above.
                do {
                    pick = int(std::uniform_int_distribution<unsigned int>(0, n - 1)(generator_));
                } while (std::find(subset.begin(), subset.begin() + i, pick) != subset.begin() + i);
                subset[i] = pick;
            }
        }
        ++samples_tested_;
        if (!problem->fit_from_minimal_set(subset, candidate))
            continue;
        problem->compute_residuals(candidate, residuals);
        const double value = obj->fcn(residuals.begin(), residuals.end(), priorScale, &candidate);
        if (trace_level_ > 0)
            std::cout << "sample " << s << ": " << candidate << " objective " << value << std::endl;
        // The found test lets the first fit win even at an infinite value; ties keep the earlier
        // fit.
        if (!found || value < best) {
            found = true;
            best = value;
            params_ = candidate;
            bestResiduals = residuals;
        }
    }
    if (!found)
        return false;
    scale_ = obj->can_estimate_scale() ? obj->scale(bestResiduals.begin(), bestResiduals.end()) : priorScale;
    return true;
}

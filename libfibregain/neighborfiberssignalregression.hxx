/*
 * Fits a line to the paired signals of each fibre edge, spreading the edges over tasks. estimate
 * optionally sorts a copy of the history, then visits the regressor variant, so that the threaded
 * function and its worker are compiled for the concrete regressor type. Each task owns a regressor
 * copy and a slice of the results, gathers the usable pairs of an edge and hands them to the
 * regressor. History, noise and edges are shared by reference and only read, which is why the
 * threaded function waits for all tasks before it returns.
 */
#ifndef QV_LIBFIBREGAIN_NEIGHBORFIBERSSIGNALREGRESSION_HXX
#define QV_LIBFIBREGAIN_NEIGHBORFIBERSSIGNALREGRESSION_HXX

#include <libfibregain/neighborfiberssignalregression.h>
#include <libfibregain/statutils.h>
#include <libutilkit/simpletaskmanager.h>

#include <librobustfit/rrel_orthogonal_regression.h>

#include <boost/range/begin.hpp>
#include <boost/range/end.hpp>
#include <boost/range/iterator_range.hpp>
#include <boost/range/size.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <unordered_map>

namespace qv {

namespace detail {

// Raises qv::ExRice for a thread count of 0 (the edges would be cut into no chunk).
void checkRegressionThreadCount(unsigned long nthreads);

// Clears the line and its quality but leaves res.scale as it was; the two median fits do not write
// that field at all.
inline void setSingular(RegressionResult& res)
{
    res.outcome = RegressionResult::Outcome::Singular;
    res.a = res.b = res.c = 0.0;
    res.goodnessOfFit = 0.0;
    res.numIterations = 0;
}

// Element of rank ⌊n/2⌋ of data (n > 0), reordering it.
inline double upperMedian(std::vector<double>& data)
{
    // For {4, 1, 3, 2} the index is 2, which selects 3, the upper of the two middle values.
    const auto mid = data.begin() + std::ptrdiff_t(data.size() / 2);
    std::nth_element(data.begin(), mid, data.end());
    return *mid;
}

// The pairs of fibres i and j over the stored frames, oldest first, without the frames
// tagged DiscardedFrame and without pairs holding a NaN.
template <class History, class Value>
void gatherUsablePairs(const History& history, unsigned long i, unsigned long j, std::vector<Value>& xs,
                       std::vector<Value>& ys)
{
    // Clearing keeps the capacity, so the worker's reserved buffers are reused from edge to edge.
    xs.clear();
    ys.clear();
    const auto walk = [&](const auto& xr, const auto& yr, const auto& tags) {
        auto x = boost::begin(xr);
        auto y = boost::begin(yr);
        // The three iterators advance together even over a skipped frame, otherwise x, y and tag
        // would no longer belong to the same frame.
        for (auto t = boost::begin(tags); t != boost::end(tags); ++t, ++x, ++y) {
            const Value xv = *x, yv = *y;
            if (!std::isnan(xv) && !std::isnan(yv) && *t != DiscardedFrame) {
                xs.push_back(xv);
                ys.push_back(yv);
            }
        }
    };
    // The history is a ring stored in two parts; walking part 1 before part 2 gives the frame
    // order.
    walk(history.valueHistoryPart1(i), history.valueHistoryPart1(j), history.attributeHistoryPart1());
    walk(history.valueHistoryPart2(i), history.valueHistoryPart2(j), history.attributeHistoryPart2());
}

// Visitor for the regressor variant. It holds references only, so it must not outlive the call
// that fills it in.
template <class History, class NoiseStd, class Edges, class Results>
struct RegressorDispatcher
{
    const History& m_history;
    const NoiseStd& m_noiseStd;
    const Edges& m_edges;
    Results& m_results;
    unsigned long m_nthreads;
    bool m_robustInit;

    // Being a template, it receives the concrete regressor type, which the worker needs for its
    // compile-time choice of the robust path.
    template <class Regressor>
    void operator()(const Regressor& regressor) const
    {
        threadedNeighborFibersSignalRegression(m_history, m_noiseStd, m_edges, m_results, regressor, m_nthreads,
                                               m_robustInit);
    }
};

} // namespace detail

// The unnamed last parameter is the scale floor, which a median has no use for; it is there so
// that the worker can call all regressors alike.
template <class RX, class RY>
void LmsSlopeRegression::estimate(const RX& xval, const RY& yval, RegressionResult& res, double)
{
    const std::size_t n = std::size_t(boost::size(xval));
    if (n == 0) {
        detail::setSingular(res);
        return;
    }
    m_data.resize(n);
    auto y = boost::begin(yval);
    std::size_t k = 0;
    // Quotient in the precision of the samples, kept as double.
    for (auto x = boost::begin(xval); x != boost::end(xval); ++x, ++y)
        m_data[k++] = double(*y / *x);
    // Writes y = s·x as a·x + b·y = 0 with a² + b² = 1. A median ratio of 0.75 gives norm 1.25, a
    // = 0.6 and b = −0.8, and −a / b returns the slope.
    const double s = detail::upperMedian(m_data);
    const double norm = std::sqrt(s * s + 1.0);
    res.outcome = RegressionResult::Outcome::ConvergedToTol;
    res.numIterations = 0;
    res.a = s / norm;
    res.b = -1.0 / norm;
    res.c = 0.0;
    res.goodnessOfFit = correlationCoefficient(xval, yval);
}

template <class RX, class RY>
void LmsInterceptRegression::estimate(const RX& xval, const RY& yval, RegressionResult& res, double)
{
    const std::size_t n = std::size_t(boost::size(xval));
    if (n == 0) {
        detail::setSingular(res);
        return;
    }
    m_data.resize(n);
    auto y = boost::begin(yval);
    std::size_t k = 0;
    for (auto x = boost::begin(xval); x != boost::end(xval); ++x, ++y)
        m_data[k++] = double(*y - *x);
    // Differences of 2, 5 and 3 give c = 3, so x − y + 3 = 0. Unlike the slope fit, (a, b) is not
    // scaled to length 1 here, so c is the offset itself.
    res.c = detail::upperMedian(m_data);
    res.a = 1.0;
    res.b = -1.0;
    res.outcome = RegressionResult::Outcome::ConvergedToTol;
    res.numIterations = 0;
    res.goodnessOfFit = correlationCoefficient(xval, yval);
}

template <class RX, class RY>
void IrlsOrthogonalRegression::estimate(const RX& xval, const RY& yval, RegressionResult& res, double scaleLowerBound)
{
    const std::size_t n = std::size_t(boost::size(xval));
    // One point does not fix a line. a, b and c are not cleared in this branch, so the outcome
    // must be checked before they are used.
    if (n <= 1) {
        res.outcome = RegressionResult::Outcome::Singular;
        res.numIterations = 0;
        res.goodnessOfFit = 0.0;
        res.scale = 0.0;
        return;
    }
    // The floor is set on the estimator itself, and reset_scale and the start parameters are
    // handled separately below.
    if (scaleLowerBound > 0.0)
        m_irls.set_scale_lower_bound(scaleLowerBound);

    vnl_matrix<double> pts(unsigned(n), 2);
    std::vector<double> weights;
    if (m_optimizeRelativeError)
        weights.reserve(n);
    auto y = boost::begin(yval);
    unsigned row = 0;
    for (auto x = boost::begin(xval); x != boost::end(xval); ++x, ++y, ++row) {
        pts(row, 0) = double(*x);
        pts(row, 1) = double(*y);
        // A pair (30, 50) gets weight 1/80, so bright pairs do not dominate the fit through their
        // larger absolute errors.
        if (m_optimizeRelativeError)
            weights.push_back(1.0 / (pts(row, 0) + pts(row, 1)));
    }

    rrel_orthogonal_regression problem(pts);
    // The estimator is reused for the next edge, so the scale found for the previous one must be
    // dropped first.
    m_irls.reset_scale();
    // On entry the outcome is an input: it says whether a, b and c hold a start line. A caller
    // passing old results has to set it deliberately, as the worker does.
    if (res.outcome == RegressionResult::Outcome::ConvergedToTol) {
        vnl_vector<double> init(3);
        init[0] = res.a;
        init[1] = res.b;
        init[2] = res.c;
        m_irls.initialize_params(init);
    } else {
        m_irls.reset_params();
    }
    // n is at least 2 here, so the vector is empty exactly when relative weighting is off.
    if (!weights.empty())
        problem.set_prior_weights(weights);

    // Failure to estimate gives Singular, and a, b and c then still hold what they held on entry.
    // Running out of iterations is not a failure: the line is stored and only the outcome differs.
    if (m_irls.estimate(&problem, &m_mestFun)) {
        const vnl_vector<double>& p = m_irls.params();
        res.a = p[0];
        res.b = p[1];
        res.c = p[2];
        res.scale = m_irls.scale();
        res.outcome = m_irls.converged() ? RegressionResult::Outcome::ConvergedToTol
                                         : RegressionResult::Outcome::IterationLimitReached;
        res.numIterations = std::uint32_t(m_irls.iterations_used());
        // Uses the estimator's final weights, so pairs that the fit has weighted down count just
        // as little in the quality figure.
        const double r = weightedCorrelationCoefficient(xval, yval, m_irls.weights());
        res.goodnessOfFit = r * r;
    } else {
        res.outcome = RegressionResult::Outcome::Singular;
        res.goodnessOfFit = 0.0;
        res.scale = 0.0;
        res.numIterations = std::uint32_t(m_irls.iterations_used());
    }
}

template <class History, class NoiseStd, class EdgeRange, class ResultRange, class Regressor>
void neighborFibersSignalRegressionWorker(const History& history, const NoiseStd& noiseStd, const EdgeRange& edges,
                                          const ResultRange& results, Regressor& regressor, bool robustInit)
{
    // Buffers use the sample type of the history, so the regressors compute ratios and differences
    // in that precision.
    typedef std::decay_t<decltype(*boost::begin(history.valueHistoryPart1(0)))> Value;
    constexpr bool robust = std::is_same<Regressor, IrlsOrthogonalRegression>::value;

    std::vector<Value> xs, ys;
    // An edge cannot yield more pairs than there are stored frames, so the buffers do not grow
    // inside the loop.
    xs.reserve(history.historySize());
    ys.reserve(history.historySize());
    // Quartiles (Q1, median, Q3) of a fibre, from the first edge of the task it appeared in.
    std::unordered_map<int, std::array<double, 3>> quantilesMap;
    const double probabilities[3] = {0.25, 0.5, 0.75};

    // Results advance in step with the edges, so the result slice must be at least as long as the
    // edge slice.
    auto res = boost::begin(results);
    for (auto e = boost::begin(edges); e != boost::end(edges); ++e, ++res) {
        const int i = e->first, j = e->second;
        detail::gatherUsablePairs(history, (unsigned long)i, (unsigned long)j, xs, ys);
        double scaleLowerBound = 0.0;
        if (robust) {
            if (robustInit) {
                // A fibre usually belongs to several edges; the map saves recomputing its
                // quartiles for each of them within this task.
                auto qi = quantilesMap.find(i);
                if (qi == quantilesMap.end()) {
                    std::array<double, 3> q;
                    quantiles(xs, probabilities, q);
                    qi = quantilesMap.emplace(i, q).first;
                }
                auto qj = quantilesMap.find(j);
                if (qj == quantilesMap.end()) {
                    std::array<double, 3> q;
                    quantiles(ys, probabilities, q);
                    qj = quantilesMap.emplace(j, q).first;
                }
                const std::array<double, 3>& Qi = qi->second;
                const std::array<double, 3>& Qj = qj->second;
                // The slope is the ratio of the interquartile ranges, and the line passes through
                // both medians. Quartiles (10, 20, 30) and (25, 40, 55) give s0 = 30 / 20 = 1.5
                // and an offset of 40 − 1.5 · 20 = 10, before division by norm.
                const double s0 = (Qj[2] - Qj[0]) / (Qi[2] - Qi[0]);
                const double norm = std::sqrt(s0 * s0 + 1.0);
                res->a = s0 / norm;
                res->b = -1.0 / norm;
                res->c = (Qj[1] - s0 * Qi[1]) / norm;
                // Marks the line just written as a start line; without this the regressor would
                // ignore it.
                res->outcome = RegressionResult::Outcome::ConvergedToTol;
            } else {
                // Overwrites whatever outcome the caller's element held, so that an old line is
                // not taken as the start.
                res->outcome = RegressionResult::Outcome::Singular;
            }
            // Root mean square of the two fibres' noise.
            const double ni = double(noiseStd[i]), nj = double(noiseStd[j]);
            // Noise values of 3 and 4 give √12.5, about 3.54.
            scaleLowerBound = std::sqrt((ni * ni + nj * nj) * 0.5);
        }
        // For the median fits, res is pure output and the floor stays 0.
        regressor.estimate(xs, ys, *res, scaleLowerBound);
    }
}

template <class History, class NoiseStd, class Edges, class Results, class Regressor>
void threadedNeighborFibersSignalRegression(const History& history, const NoiseStd& noiseStd, const Edges& edges,
                                            Results& results, const Regressor& regressor, unsigned long nthreads,
                                            bool robustInit)
{
    // Must come before the chunk size is computed, which divides by nthreads.
    detail::checkRegressionThreadCount(nthreads);
    SimpleTaskManager taskMgr(nullptr);
    // Clamped before the cast, because the limit is an int and a larger count would not fit.
    taskMgr.setThreadLimit(int(std::min<unsigned long>(nthreads, INT_MAX)));

    const std::size_t nEdges = std::size_t(boost::size(edges));
    // E / nthreads rounded to nearest, at least 1.
    std::size_t chunk = std::size_t((nthreads / 2 + nEdges) / nthreads);
    // One edge on 4 threads gives (2 + 1) / 4 = 0, and a chunk of 0 would keep the loop below from
    // advancing.
    if (chunk == 0)
        chunk = 1;
    const auto edgeBegin = boost::begin(edges);
    const auto resultBegin = boost::begin(results);
    for (std::size_t t = 0; t < nEdges;) {
        // 10 edges on 4 threads give chunks of 3, 3, 3 and 1. 9 edges give 2, 2, 2, 2 and 1, one
        // chunk more than threads, and the thread limit holds the fifth back.
        const std::size_t end = std::min(t + chunk, nEdges);
        const auto edgeSlice =
            boost::make_iterator_range(edgeBegin + std::ptrdiff_t(t), edgeBegin + std::ptrdiff_t(end));
        const auto resultSlice =
            boost::make_iterator_range(resultBegin + std::ptrdiff_t(t), resultBegin + std::ptrdiff_t(end));
        // The slices and the regressor are captured by value, since they change with each pass or
        // carry state; mutable lets the task modify its copy. The result slices do not overlap, so
        // the tasks write without a lock.
        taskMgr.queueTask([&history, &noiseStd, edgeSlice, resultSlice, taskRegressor = Regressor(regressor),
                           robustInit]() mutable {
            neighborFibersSignalRegressionWorker(history, noiseStd, edgeSlice, resultSlice, taskRegressor, robustInit);
        });
        t = end;
    }
    // A task that failed left its slice unwritten: its exception is the caller's.
    taskMgr.waitCompletion();
    // Comes after the wait, because throwing earlier would unwind the referenced arguments while
    // tasks still read them.
    taskMgr.rethrowCaughtExceptions();
}

template <class History, class NoiseStd, class Edges, class Results>
void NeighborFibersSignalRegression::estimate(const History& history, const NoiseStd& noiseStd, const Edges& edges,
                                              Results& results) const
{
    // The unsorted path reads the caller's history directly and makes no copy.
    if (!m_config.sortData) {
        const detail::RegressorDispatcher<History, NoiseStd, Edges, Results> dispatcher {
            history, noiseStd, edges, results, m_config.numberOfThreads, m_config.robustInitialization};
        std::visit(dispatcher, m_regressor);
        return;
    }

    // Every fibre's values sorted on their own, so the k-th smallest values of two fibres
    // pair up; the tags stay in frame order. NaN values sort last.
    const unsigned long nFrames = history.historySize();
    // The argument is const and must stay unchanged, so sorting works on a copy exactly as deep as
    // the stored frames.
    History sorted(nFrames, history.vectorizedDataSize());
    for (unsigned long k = 0; k < nFrames; ++k)
        sorted.push_back(history.vectorData(k), history.attribute(k));
    for (unsigned long v = 0; v < sorted.vectorizedDataSize(); ++v) {
        // A history filled exactly to its depth holds every frame in its first ring part.
        const auto values = sorted.valueHistoryPart1(v);
        // Ranks NaN above every number. With plain < a NaN would compare as equivalent to all
        // values, which breaks the ordering std::sort requires.
        std::sort(boost::begin(values), boost::end(values),
                  [](auto a, auto b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
    }
    // The dispatcher refers to the local copy; this holds because visit returns only after all
    // tasks have ended.
    const detail::RegressorDispatcher<History, NoiseStd, Edges, Results> dispatcher {
        sorted, noiseStd, edges, results, m_config.numberOfThreads, m_config.robustInitialization};
    std::visit(dispatcher, m_regressor);
}

} // namespace qv

#endif

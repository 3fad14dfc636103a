/*
 * Sets up the neighbour fibre regression: the constructor checks the thread count and turns the
 * configured method into one of the regressors held in a variant. That regressor is a prototype,
 * since each task later fits with its own copy. The templates that do the fitting call the thread
 * check again.
 */
#include <libfibregain/neighborfiberssignalregression.h>

#include <libfibregain/exrice.h>
#include <libjournal/logger.h>
#include <libjournal/logthrow.h>

namespace qv {

namespace {

Logger* const regressionLogger = Logger::logger("rice.neighborfiberssignalregression");

} // namespace

namespace detail {

void checkRegressionThreadCount(unsigned long nthreads)
{
    if (nthreads == 0)
        QV_THROW(ExRice, regressionLogger, IMPROCESS, QString(),
                 QStringLiteral("The neighbour fibre regression needs at least 1 thread."), QString());
}

} // namespace detail

// Loads the estimator with settings that stay the same for all edges; the scale, start line and
// scale floor are set edge by edge in estimate.
IrlsOrthogonalRegression::IrlsOrthogonalRegression(double tuningConstant, unsigned maximumIterations,
                                                   unsigned niterBeforeScaleEstimation, double convergenceTolerance,
                                                   bool optimizeRelativeError)
    : m_mestFun(tuningConstant), m_irls(int(maximumIterations)), m_optimizeRelativeError(optimizeRelativeError)
{
    m_irls.set_est_scale(int(niterBeforeScaleEstimation), false);
    m_irls.set_convergence_test(convergenceTolerance);
}

NeighborFibersSignalRegression::NeighborFibersSignalRegression(const NeighborFibersSignalRegressionConfig& config)
    : m_config(config)
{
    // Checked first, so a count of 0 is reported even if the method is also unsupported.
    detail::checkRegressionThreadCount(config.numberOfThreads);
    typedef NeighborFibersSignalRegressionConfig::EstimationMethod Method;
    // Until a case assigns it, the variant holds its first alternative, LmsSlopeRegression, which
    // is what the default branch leaves in place.
    switch (int(config.method)) {
    case Method::GainOnly_LMS: m_regressor = LmsSlopeRegression(); break;
    case Method::OffsetOnly_LMS: m_regressor = LmsInterceptRegression(); break;
    case Method::Affine_IRLS_TLS:
        m_regressor = IrlsOrthogonalRegression(config.mestimatorTuningConstant, config.maximumIterations,
                                               config.niterBeforeScaleEstimation, config.convergenceTolerance,
                                               config.optimizeRelativeError);
        break;
    case Method::Affine_LMS:
        // Not logged: the caller's estimation pass reports it.
        throw ExRice(QStringLiteral("Affine_LMS not implemented yet"), IMPROCESS, QString(), QString(),
                     LocationInfo::locationUnavailable);
    default: break;
    }
}

} // namespace qv

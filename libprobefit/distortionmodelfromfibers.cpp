/*
 * Estimates two scan angles by matching a sine model to the spread of fibre positions. The
 * constructor does all the work in sequence: it reads interleaved fibre coordinates, keeps the
 * first of each pair, bins them into a histogram, turns that into a normalised cumulative curve
 * and lets Levenberg-Marquardt adjust the angles. CostFunction supplies the residuals and reads
 * the curve through a pointer, so the curve must be complete before the fit and outlive it.
 * getParameters only hands back the stored result.
 */
#include <libprobefit/distortionmodelfromfibers.h>

#include <libbasics/processingexception.h>
#include <libjournal/logthrow.h>
#include <libmoviestore/imagereader.h>

#include <vnl/algo/vnl_levenberg_marquardt.h>
#include <vnl/vnl_least_squares_function.h>
#include <vnl/vnl_vector.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

namespace qv {

namespace {

Logger* const distortionModelFromFibersLogger = Logger::logger("calibration.DistortionModelFromFibers");

constexpr int kBins = 2000;
const double kPi = 3.14159265358979323846;

// Residuals of the direct distortion curve at n evenly spaced points of [0, 1] against the
// measured cumulative distribution.
class CostFunction : public vnl_least_squares_function
{
public:
    // Two unknowns and one residual per sample; no_gradient goes with the
    // minimize_without_gradient call. The vector is borrowed, not copied.
    explicit CostFunction(const std::vector<double>* data)
        : vnl_least_squares_function(2, static_cast<unsigned int>(data->size()), no_gradient), _data(data)
    {}

    // The model is 0 at the first sample and 1 at the last whatever the angles, matching the
    // normalised data. With p = (-pi/3, pi/3) and 2001 samples, i = 500 gives angle -pi/6 and
    // (-0.5 + 0.866) / 1.732 = 0.211.
    void f(const vnl_vector<double>& p, vnl_vector<double>& y) override
    {
        const std::size_t n = _data->size();
        if (n == 0)
            return;
        const double sin0 = std::sin(p[0]);
        const double den = std::sin(p[1]) - sin0;
        const double last = n > 1 ? static_cast<double>(n - 1) : 1.0;
        for (std::size_t i = 0; i < n; ++i)
            y[i] = (std::sin(p[0] + (static_cast<double>(i) / last) * (p[1] - p[0])) - sin0) / den - (*_data)[i];
    }

private:
    const std::vector<double>* _data;
};

[[noreturn]] void throwNoFibers()
{
    QV_THROW(ProcessingException, distortionModelFromFibersLogger, IMPROCESS, QStringLiteral("NOFIBERS"), QStringLiteral("No fibers"),
             QString());
}

QString outcomeText(vnl_levenberg_marquardt& lm, const vnl_vector<double>& x)
{
    std::ostringstream os;
    lm.diagnose_outcome(os);
    os << "\n, Result=" << x;
    return QString::fromStdString(os.str());
}

} // namespace

DistortionModelFromFibers::DistortionModelFromFibers(const char* filename) : _t0(0.0), _t1(0.0)
{
    std::vector<float> fibers;
    {
        ImageReader reader(QString::fromLocal8Bit(filename));
        reader.getRasterFiberContinuousIndexes(fibers, ImageReader::BundleBoundingBoxFiberFiltering);
    }
    const std::size_t nfib = fibers.size() / 2;
    if (nfib == 0)
        throwNoFibers();
    // Compacting in place works because the read index 2i is never behind the write index i: {10,
    // 1, 12, 5} becomes {10, 12}.
    for (std::size_t i = 0; i < nfib; ++i)
        fibers[i] = fibers[2 * i];
    fibers.resize(nfib);
    const auto range = std::minmax_element(fibers.begin(), fibers.end());
    const double vmin = *range.first;
    const double vmax = *range.second;
    // All fibres in one column give no distribution to fit.
    if (!(vmax > vmin))
        throwNoFibers();

    std::vector<double> histo(kBins, 0.0);
    for (float x : fibers) {
        // Maps vmin to bin 0 and vmax to bin 1999, rounding to the nearest bin: for a range of 100
        // to 500, x = 300 gives 999.5 and lands in bin 1000.
        const double v = (static_cast<double>(x) - vmin) / (vmax - vmin) * (kBins - 1);
        const int k = std::clamp(static_cast<int>(std::floor(v + 0.5)), 0, kBins - 1);
        histo[k] += 1.0;
    }
    // The extra leading entry stays 0, so cs[k] counts the fibres in the bins below k.
    std::vector<double> cs(kBins + 1, 0.0);
    for (int k = 0; k < kBins; ++k)
        cs[k + 1] = cs[k] + histo[k];
    // Copied out first, because the loop also divides cs[kBins] itself.
    const double total = cs[kBins];
    for (double& c : cs)
        c /= total;

    CostFunction cost(&cs);
    vnl_vector<double> x0(2);
    // Negating both angles leaves the residuals unchanged, so the data cannot settle the sign; the
    // start has t0 below t1. Equal start angles would make the model 0/0.
    x0[0] = -kPi / 3.0;
    x0[1] = kPi / 3.0;
    vnl_levenberg_marquardt lm(cost);
    lm.set_g_tolerance(1e-8);
    if (distortionModelFromFibersLogger->isDebugEnabled()) {
        lm.set_trace(true);
        lm.set_verbose(true);
    }
    // x0 is overwritten with the solution, which the messages and the stored angles then use.
    if (!lm.minimize_without_gradient(x0)) {
        QV_THROW(ProcessingException, distortionModelFromFibersLogger, IMPROCESS, QStringLiteral("BADDISTOFIT"),
                 QStringLiteral("Distortion optimization failed to converge: %1").arg(outcomeText(lm, x0)), QString());
    }
    if (distortionModelFromFibersLogger->isDebugEnabled())
        distortionModelFromFibersLogger->forceLog(LogLevel::getDebug(), IMPROCESS, QString(),
                          QStringLiteral("Optimization output: %1").arg(outcomeText(lm, x0)), QV_LOCATION);
    if (distortionModelFromFibersLogger->isInfoEnabled())
        distortionModelFromFibersLogger->forceLog(LogLevel::getInfo(), IMPROCESS, QString(),
                          QStringLiteral("Distortions estimation RMS error: %1").arg(lm.get_end_error()), QV_LOCATION);
    _t0 = x0[0];
    _t1 = x0[1];
}

void DistortionModelFromFibers::getParameters(double& t0, double& t1) const
{
    t0 = _t0;
    t1 = _t1;
}

} // namespace qv

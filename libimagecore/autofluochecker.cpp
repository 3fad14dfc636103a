/*
 * Turns each usable frame into one mean value, appends it to a series and judges at intervals
 * whether the decay has levelled off. processFrame samples the window, restarts the series on a
 * jump and calls estimate when a fit is due; estimate turns to failed when the solver gives up.
 * All state lives in Imp: the settings, the series, the parameters that start the next fit, the
 * failure count and the last slope. Sample i stands for time i * check_interval, so no timestamps
 * are kept.
 */
#include <libimagecore/autofluochecker.h>

#include <libjournal/logger.h>

#include <vnl/algo/vnl_levenberg_marquardt.h>
#include <vnl/vnl_least_squares_function.h>
#include <vnl/vnl_vector.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace qv {

namespace {

Logger* logger()
{
    static Logger* const log = Logger::logger("processing.autofluochecker");
    return log;
}

// Callers build the message before the level is tested, so a disabled level saves only the
// forwarding.
void log(const LogLevel& level, const QString& message)
{
    if (logger()->isEnabledFor(level))
        logger()->forceLog(level, IMPROCESS, QString(), message, QV_LOCATION);
}

QString number(double v) { return QString::number(v); }

// Residual i: model at t_i = i * dt (accumulated) minus sample i.
class CostFunction : public vnl_least_squares_function
{
public:
    // With no_gradient the solver estimates derivatives by finite differences. The series is
    // borrowed and its length fixed as the residual count, so it must not change during a fit.
    CostFunction(const std::vector<double>* samples, double dt)
        : vnl_least_squares_function(5, static_cast<unsigned int>(samples->size()), no_gradient), _samples(samples),
          _dt(dt)
    {}

    void f(const vnl_vector<double>& p, vnl_vector<double>& r) override
    {
        double t = 0;
        for (std::size_t i = 0; i < _samples->size(); ++i) {
            r[static_cast<unsigned int>(i)] =
                p[0] + p[1] * std::exp(-t / p[2]) + p[3] * std::exp(-t / p[4]) - (*_samples)[i];
            t += _dt;
        }
    }

private:
    const std::vector<double>* _samples;
    double _dt;
};

double slope(const vnl_vector<double>& p, double t)
{
    return -(p[1] / p[2]) * std::exp(-t / p[2]) - (p[3] / p[4]) * std::exp(-t / p[4]);
}

// The negated conjunction rejects NaN too; both bounds are exclusive.
bool inRange(const vnl_vector<double>& p)
{
    for (unsigned int i = 0; i < p.size(); ++i)
        if (!(p[i] > 0 && p[i] < 100000))
            return false;
    return true;
}

} // namespace

struct AutoFluoChecker::Imp
{
    ConfigAutoFluoCheck _config;
    std::vector<double> _samples;
    // Empty when no accepted model is held, which makes estimate build a starting guess.
    vnl_vector<double> _x0;
    unsigned int _nfailures = 0;
    double _lastDer = 0;

    bool sample(const raw_type* frame, std::size_t width, std::size_t height, double& mean) const;
    Result estimate();
    Result failed(const vnl_vector<double>& p);
};

// The central window: w columns from (width - w) / 2, rows (height - w) / 2 to
// (height + w) / 2 inclusive, cut to the frame.
bool AutoFluoChecker::Imp::sample(const raw_type* frame, std::size_t width, std::size_t height, double& mean) const
{
    const std::size_t w = _config._value_window_size > 0 ? std::size_t(_config._value_window_size) : 0;
    if (!frame || width == 0 || height == 0 || w == 0)
        return false;
    const std::size_t firstRow = height > w ? (height - w) / 2 : 0;
    const std::size_t lastRow = std::min((height + w) / 2, height - 1);
    const std::size_t firstCol = width > w ? (width - w) / 2 : 0;
    const std::size_t cols = std::min(w, width - firstCol);
    long double sum = 0;
    for (std::size_t y = firstRow; y <= lastRow; ++y) {
        const raw_type* p = frame + y * width + firstCol;
        for (std::size_t x = 0; x < cols; ++x)
            sum += p[x];
    }
    // Height 100 and w 20 give rows 40 to 60, 21 in all, so the mean divides by the counted rows,
    // not by w.
    mean = static_cast<double>(sum / static_cast<long double>((lastRow - firstRow + 1) * cols));
    return true;
}

AutoFluoChecker::Result AutoFluoChecker::Imp::estimate()
{
    const double dt = _config._value_check_interval;
    CostFunction cost(&_samples, dt);
    vnl_levenberg_marquardt solver(cost);
    solver.set_g_tolerance(1e-8);
    vnl_vector<double> p(_x0);
    if (p.empty()) {
        // The guess meets the first sample at t = 0: with first 1000 and last 400, the level is
        // 200 and the amplitudes are 400 each. front() and back() need a non-empty series, which
        // processFrame ensures by appending before it calls.
        const double first = _samples.front(), last = _samples.back();
        p.set_size(5);
        p[0] = last - 200.0;
        p[1] = (first - p[0]) * 0.5;
        p[2] = 10.0;
        p[3] = (first - p[0]) * 0.5;
        p[4] = 100.0;
    }
    if (!solver.minimize(p))
        return failed(p);

    if (logger()->isDebugEnabled()) {
        std::ostringstream report;
        solver.diagnose_outcome(report);
        report << "\n, Result=" << p;
        log(LogLevel::getDebug(), QStringLiteral("Optimization output: %1").arg(QString::fromStdString(report.str())));
    }
    _nfailures = 0;
    // Parameters outside the range are not kept as the next start, but their slope is still judged
    // below.
    if (inRange(p))
        _x0 = p;
    else
        _x0.clear();
    _lastDer = slope(p, static_cast<double>(_samples.size()) * dt);
    log(LogLevel::getDebug(), QStringLiteral("Autofluo derivative: %1").arg(number(_lastDer)));
    // With a threshold of -0.5, a slope of -0.2 settles, while -0.8 and 0.1 do not.
    if (_config._value_derivative_threshold < _lastDer && _lastDer < 0) {
        log(LogLevel::getInfo(),
            QStringLiteral("Autofluo stabilized, derivative: %1, model params: [%2 %3 %4 %5 %6]")
                .arg(number(_lastDer), number(p[0]), number(p[1]), number(p[2]), number(p[3]), number(p[4])));
        return Stabilized;
    }
    return DerivativeTooHigh;
}

AutoFluoChecker::Result AutoFluoChecker::Imp::failed(const vnl_vector<double>& p)
{
    log(LogLevel::getDebug(), QStringLiteral("Optimization failure (params=[ %1 %2 %3 %4 %5])")
                                  .arg(number(p[0]), number(p[1]), number(p[2]), number(p[3]), number(p[4])));
    ++_nfailures;
    _x0.clear();
    // The count runs since the last successful fit or buffer reset. It is at least 1 here, so a
    // limit of 0 or less never matches and failures then never empty the series.
    if (static_cast<long long>(_nfailures) == _config._value_max_failures_before_reset) {
        log(LogLevel::getDebug(), QStringLiteral("Too many optimization failures, resetting buffer"));
        _nfailures = 0;
        _samples.clear();
        return OptimizationFailure;
    }
    // Mean of the five newest samples against the five that were newest min_nsamples
    // frames ago; fewer than five samples per end are never read.
    const std::size_t m = static_cast<std::size_t>(std::max(_config._value_min_nsamples, 5));
    const std::size_t n = _samples.size();
    if (n < m)
        return OptimizationFailure;
    double a = 0, b = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        // With n = 30 and m = 20 this reads samples 25 to 29 into a and 10 to 14 into b.
        a += _samples[n - 5 + i];
        b += _samples[n - m + i];
    }
    const double derivative = (a / 5 - b / 5) / (static_cast<double>(m) * _config._value_check_interval);
    log(LogLevel::getDebug(), QStringLiteral("Simple derivative: %1").arg(number(derivative)));
    // Only a lower bound applies here, unlike in estimate, so under a negative threshold a flat or
    // rising series counts as settled.
    if (derivative > _config._value_derivative_threshold) {
        log(LogLevel::getInfo(),
            QStringLiteral("Autofluo stabilized (simple check), derivative:%1").arg(number(derivative)));
        return Stabilized;
    }
    return OptimizationFailure;
}

AutoFluoChecker::AutoFluoChecker() : _pimp(new Imp) {}

AutoFluoChecker::~AutoFluoChecker() = default;

AutoFluoChecker::Result AutoFluoChecker::processFrame(const raw_type* frame, std::size_t width, std::size_t height)
{
    Imp& d = *_pimp;
    double mean = 0;
    if (!d.sample(frame, width, height, mean))
        return NotEnoughSamples;
    log(LogLevel::getDebug(), QStringLiteral("Fluo check, mean: %1").arg(number(mean)));

    const double threshold = d._config._value_discontinuity_detection_threshold;
    if (!d._samples.empty()) {
        const double jump = std::fabs(mean - d._samples.back());
        if (jump > threshold) {
            log(LogLevel::getDebug(), QStringLiteral("Fluo check, discontinuity detected: %1 (thresh=%2)")
                                          .arg(number(jump), number(threshold)));
            // The mean that jumped becomes the first sample of the new series; _x0 stays and
            // starts the next fit.
            d._samples.clear();
            d._samples.push_back(mean);
            return DiscontinuityDetected;
        }
    }
    d._samples.push_back(mean);
    const long long n = static_cast<long long>(d._samples.size());
    if (n < d._config._value_min_nsamples)
        return NotEnoughSamples;
    // An interval below 1 fits at every frame.
    const long long interval = std::max(d._config._value_model_estimation_interval, 1);
    // Counted on the series length: with min_nsamples 20 and interval 8 the first fit comes at 24
    // samples. Frames in between report DerivativeTooHigh without a fit.
    if (n % interval != 0)
        return DerivativeTooHigh;
    return d.estimate();
}

double AutoFluoChecker::lastDerivative() const { return _pimp->_lastDer; }

void AutoFluoChecker::lastModelParameters(std::vector<double>& out) const
{
    const vnl_vector<double>& x0 = _pimp->_x0;
    out.resize(x0.size(), 0.0);
    std::copy(x0.begin(), x0.end(), out.begin());
}

ConfigAutoFluoCheck& AutoFluoChecker::config() { return _pimp->_config; }

} // namespace qv

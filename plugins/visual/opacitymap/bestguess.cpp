/*
 * Guesses display settings from sampled pixel levels. getMinMax fills _tab and the window [_min,
 * _max], which both fits then read through _computeCdf: it bins the samples, smooths the bins and
 * accumulates them into a distribution. getBestGamma fits a power curve to it in closed form,
 * while getBestSigmoid lets an optimizer move two control points until SigmoidCost is smallest.
 * Without a preceding getMinMax the window is empty and the fits see a straight line.
 */
#include "bestguess.h"

#include "curvedata.h"

#include <libaddonapi/plugininterface.h>
#include <libbasics/singleton.h>
#include <libsettings/configmgr.h>
#include <libutilkit/lutsamples.h>

#include <itkImage.h>
#include <itkImageRegionConstIterator.h>
#include <itkLBFGSBOptimizer.h>
#include <itkRecursiveGaussianImageFilter.h>
#include <libitkextras/itkFRPRPatchOptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace qv {

namespace {

// Rounds at twice the scale and halves with a shift: 2.4 gives 5.3, 5 and then 2, while 2.5 gives
// 5.5, 6 and then 3. Plain lrint would take 2.5 to the even 2; here a tie always lies above an odd
// number, so rounding to even goes up.
int roundHalfUp(double a) { return int(std::lrint(2 * a + 0.5) >> 1); }

void printPosition(const char* label, const itk::Array<double>& p)
{
    std::printf("Final opt %s(%f,%f) (%f,%f) \n", label, p[0], p[1], p[2], p[3]);
}

void printFailure(const itk::ExceptionObject& e)
{
    std::cout << "Exception thrown ! " << std::endl;
    std::cout << "An error ocurred during Optimization" << std::endl;
    std::cout << "Location    = " << e.GetLocation() << std::endl;
    std::cout << "Description = " << e.GetDescription() << std::endl;
}

} // namespace

BestGuess::BestGuess(PluginInterface* host) : _parent(host) {}

void BestGuess::_fillTab()
{
    std::vector<std::uint32_t> positions;
    lutsamples::choosePositions(_parent->getRasterFiberIndexes(), _parent->getImageWidth(), _parent->getImageHeight(),
                                positions);
    // The positions are a flat list of coordinate pairs, hence half as many samples as entries.
    _tab.resize(positions.size() / 2);
    for (std::size_t i = 0; i < _tab.size(); ++i)
        _tab[i] = lutsamples::level(_parent->getNormalizedPixelValue(positions[2 * i], positions[2 * i + 1]));
}

int BestGuess::_quantile(float factor)
{
    if (_tab.empty())
        return 0;
    const float product = float(_tab.size()) * factor;
    std::size_t i = std::size_t(product);
    i = std::min(i, _tab.size() - 1);
    std::nth_element(_tab.begin(), _tab.begin() + std::ptrdiff_t(i), _tab.end());
    return _tab[i];
}

int BestGuess::_getMinValue() { return _quantile(0.001f); }

int BestGuess::_getMaxValue() { return _quantile(0.995f); }

void BestGuess::getMinMax(int& min, int& max)
{
    _fillTab();
    min = _getMinValue();
    max = _getMaxValue();
    _min = min;
    _max = max;
}

void BestGuess::_computeCdf(std::vector<double>& cdf)
{
    const std::size_t n = cdf.size();
    if (n < 2)
        return;
    // Without a window or samples inside it, the straight line: the identity LUT.
    auto straight = [&] {
        for (std::size_t i = 0; i < n; ++i)
            cdf[i] = double(i) / double(n - 1);
    };
    if (!(_max > _min)) {
        straight();
        return;
    }
    // Maps _min to the first bin and _max to the last. With 200 bins and a window of 0 to 100 the
    // scale is 1.99, so level 25 lands at 49.75 and goes to bin 50. Samples outside the window are
    // dropped rather than clamped, which keeps the tails from piling up in the end bins.
    const double s = double(n - 1) / (_max - _min);
    std::vector<int> bins(n, 0);
    for (int v : _tab)
        if (v >= _min && v <= _max)
            ++bins[std::size_t(roundHalfUp((v - _min) * s))];

    using ImageType = itk::Image<double, 1>;
    auto image = ImageType::New();
    ImageType::RegionType region;
    region.SetIndex(0, 0);
    region.SetSize(0, n);
    image->SetRegions(region);
    const double origin[1] = {0.0};
    image->SetOrigin(origin);
    const double spacing[1] = {1.0};
    image->SetSpacing(spacing);
    image->Allocate();
    double* buffer = image->GetBufferPointer();
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = bins[i];

    using FilterType = itk::RecursiveGaussianImageFilter<ImageType, ImageType>;
    auto filter = FilterType::New();
    filter->SetInput(image);
    filter->SetDirection(0);
    // With a spacing of 1 the sigma counts in bins; scaling it by n gives the same relative
    // smoothing for 200 and 400 entries.
    filter->SetSigma(double(n) * double(SimpleSingleton<ConfigMgr>::instance()->lumAuto.opacityMapSigma()));
    filter->Update();
    const double* o = filter->GetOutput()->GetBufferPointer();

    cdf[0] = o[0];
    for (std::size_t i = 1; i < n; ++i)
        cdf[i] = cdf[i - 1] + o[i];
    const double total = cdf[n - 1];
    // No sample inside the window leaves nothing to normalise by; the negated test also catches a
    // NaN sum.
    if (!(total > 0)) {
        straight();
        return;
    }
    for (double& c : cdf)
        c /= total;
}

// A power curve cdf = x^g becomes ln cdf = g ln x, a line through the origin whose least-squares
// slope is the sum of a*b over the sum of a*a. If every entry were x squared, each b would be 2a
// and the result 2.
double BestGuess::getBestGamma()
{
    std::vector<double> cdf(200, 0.0);
    _computeCdf(cdf);
    double ab = 0, aa = 0;
    // Index 0 is left out because ln 0 is not finite, and index 199 because it is the end
    // normalised to 1.
    for (int k = 1; k <= 198; ++k) {
        // The logarithm needs a positive entry; others carry no information on the slope.
        if (!(cdf[std::size_t(k)] > 0))
            continue;
        const double a = std::log(k / 200.0);
        ab += a * std::log(cdf[std::size_t(k)]);
        aa += a * a;
    }
    return aa > 0 ? ab / aa : 1.0;
}

void BestGuess::getBestSigmoid(std::vector<double>& xs, std::vector<double>& ys)
{
    std::vector<double> cdf(400, 0.0);
    _computeCdf(cdf);
    itk::Array<double> start(4), result(4);
    // Both points lie on the diagonal, which makes the starting curve the identity.
    start[0] = 0.25;
    start[1] = 0.25;
    start[2] = 0.75;
    start[3] = 0.75;
    _optimizeLBFGSB(cdf, start, result);
    xs.resize(3);
    ys.resize(3);
    // Applies the same clamping and ordering as the cost function, so the returned points describe
    // the curve that was actually scored. The arrays need their three entries beforehand.
    SigmoidCost::New()->positionToCoods(result, xs, ys);
    std::printf("Final opt  (%f,%f) (%f,%f) \n", xs[0], ys[0], xs[2], ys[2]);
}

bool BestGuess::_optimizeLBFGSB(std::vector<double>& cdf, itk::Array<double>& start, itk::Array<double>& result)
{
    auto cost = SigmoidCost::New();
    cost->_cdf = cdf;
    auto optimizer = itk::LBFGSBOptimizer::New();
    optimizer->SetCostFunction(cost);
    optimizer->SetCostFunctionConvergenceFactor(1e7);
    optimizer->SetProjectedGradientTolerance(1e-5);
    optimizer->SetMaximumNumberOfIterations(10);
    optimizer->SetMaximumNumberOfEvaluations(100);
    optimizer->SetInitialPosition(start);
    const unsigned n = cost->GetNumberOfParameters();
    itk::LBFGSBOptimizer::BoundValueType lower(n), upper(n);
    itk::LBFGSBOptimizer::BoundSelectionType select(n);
    // Bound selection 2 means both a lower and an upper bound, confining all four coordinates to
    // the unit square.
    lower.Fill(0);
    upper.Fill(1);
    select.Fill(2);
    optimizer->SetLowerBound(lower);
    optimizer->SetUpperBound(upper);
    optimizer->SetBoundSelection(select);
    // An exception is printed and goes no further; the optimizer's current position is read out
    // either way.
    try {
        optimizer->StartOptimization();
    } catch (const itk::ExceptionObject& e) {
        printFailure(e);
    }
    const itk::Array<double> p = optimizer->GetCurrentPosition();
    printPosition("LBFGSB ", p);
    result = p;
    return true;
}

// Sets no bounds, unlike the L-BFGS-B variant, and relies on positionToCoods to keep the curve
// inside the unit square.
bool BestGuess::_optimizeFRPR(std::vector<double>& cdf, itk::Array<double>& start, itk::Array<double>& result)
{
    auto cost = SigmoidCost::New();
    cost->_cdf = cdf;
    auto optimizer = itk::FRPRPatchOptimizer::New();
    optimizer->SetCostFunction(cost);
    optimizer->SetStepLength(0.01);
    optimizer->SetMaximize(false);
    optimizer->SetMaximumIteration(40);
    optimizer->SetInitialPosition(start);
    try {
        optimizer->StartOptimization();
    } catch (const itk::ExceptionObject& e) {
        printFailure(e);
    }
    const itk::Array<double> p = optimizer->GetCurrentPosition();
    printPosition("FRPR ", p);
    result = p;
    return true;
}

void SigmoidCost::positionToCoods(const ParametersType& p, std::vector<double>& xs, std::vector<double>& ys) const
{
    // Needed even with a bounded optimizer, since GetDerivative steps 0.01 beyond a parameter
    // sitting at 0 or 1.
    auto clamp01 = [](double v) { return v < 0 ? 0.0 : (v > 1 ? 1.0 : v); };
    xs[0] = clamp01(p[0]);
    ys[0] = clamp01(p[1]);
    xs[2] = clamp01(p[2]);
    ys[2] = clamp01(p[3]);
    // P1 is pulled back to P3, not swapped with it: (0.8, 0.2) and (0.6, 0.9) give abscissas 0.6,
    // 0.6, 0.6 and ordinates 0.2, 0.55, 0.9. This keeps the curve's abscissas from falling, which
    // the forward scan in GetValue depends on.
    if (xs[0] > xs[2])
        xs[0] = xs[2];
    if (ys[0] > ys[2])
        ys[0] = ys[2];
    xs[1] = (xs[0] + xs[2]) * 0.5;
    ys[1] = (ys[0] + ys[2]) * 0.5;
}

SigmoidCost::MeasureType SigmoidCost::GetValue(const ParametersType& p) const
{
    // The curve's samples are not evenly spaced in x, so each target entry is matched by abscissa
    // and not by index.
    DataSigmoid curve(400);
    std::vector<double> xs(3), ys(3);
    positionToCoods(p, xs, ys);
    curve.setSigmoidInflexion(xs, ys);
    const std::size_t m = _cdf.size();
    if (m < 2)
        return 0;
    const double step = 1.0 / double(m - 1);
    const std::size_t last = curve.size() - 1;
    double cost = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < m; ++i) {
        const double x = double(i) * step;
        // Abscissas rise, so the scan resumes where the last one stopped.
        while (j < last && curve.x(j) < x)
            ++j;
        // Past every abscissa j is the last sample.
        const double d = _cdf[i] - curve.y(j);
        cost += d * d;
    }
    return cost;
}

void SigmoidCost::GetDerivative(const ParametersType& p, DerivativeType& d) const
{
    d.SetSize(4);
    ParametersType q = p;
    for (unsigned i = 0; i < 4; ++i) {
        const double keep = q[i];
        // Only one coordinate is moved at a time and then restored: for 0.5 the cost is taken at
        // 0.51 and 0.49 and the difference divided by 0.02. A gradient thus costs eight
        // evaluations of the cost.
        q[i] = keep + 0.01;
        const double up = GetValue(q);
        q[i] = keep - 0.01;
        const double down = GetValue(q);
        q[i] = keep;
        d[i] = (up - down) / 0.02;
    }
}

} // namespace qv

#ifndef QV_BESTGUESS_H
#define QV_BESTGUESS_H
// The "Guess" of the opacity map: a window from quantiles of sampled pixel values, and the
// gamma or sigmoid that makes the LUT follow the smoothed cumulative distribution inside it.

#include <itkArray.h>
#include <itkSingleValuedCostFunction.h>

#include <vector>

namespace qv {

class PluginInterface;

class BestGuess
{
public:
    explicit BestGuess(PluginInterface* host);

    // The 0.1 % and 99.5 % quantiles of the samples; equal bounds (0, 0) without samples.
    // Call before the fits.
    void getMinMax(int& min, int& max);
    // Least-squares slope of ln cdf against ln x; 1 when no distribution entry is positive.
    double getBestGamma();
    // x and y of P1, P2, P3 (three entries each).
    void getBestSigmoid(std::vector<double>& xs, std::vector<double>& ys);

    // Fills cdf over its current size (at least 2): the smoothed distribution of the samples
    // inside [_min, _max], rising to 1.
    void _computeCdf(std::vector<double>& cdf);

    void _fillTab();
    int _getMinValue();
    int _getMaxValue();
    bool _optimizeLBFGSB(std::vector<double>& cdf, itk::Array<double>& start, itk::Array<double>& result);
    bool _optimizeFRPR(std::vector<double>& cdf, itk::Array<double>& start, itk::Array<double>& result);

    std::vector<int> _tab;
    PluginInterface* _parent;
    double _min = 0;
    double _max = 0;

private:
    int _quantile(float factor);
};

// Squared distance between a target distribution and the sigmoid whose tangent points are
// (p0, p1) and (p2, p3), P2 being their midpoint.
class SigmoidCost : public itk::SingleValuedCostFunction
{
public:
    using Self = SigmoidCost;
    using Superclass = itk::SingleValuedCostFunction;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    itkNewMacro(Self);
    itkTypeMacro(SigmoidCost, SingleValuedCostFunction);

    unsigned int GetNumberOfParameters() const override { return 4; }
    MeasureType GetValue(const ParametersType& p) const override;
    // Central differences with a step of 0.01.
    void GetDerivative(const ParametersType& p, DerivativeType& d) const override;
    // Clamps each parameter to [0, 1] and keeps P1 left of and below P3; xs, ys have 3 entries.
    void positionToCoods(const ParametersType& p, std::vector<double>& xs, std::vector<double>& ys) const;

    std::vector<double> _cdf;

protected:
    SigmoidCost() = default;
    ~SigmoidCost() override = default;
};

} // namespace qv

#endif

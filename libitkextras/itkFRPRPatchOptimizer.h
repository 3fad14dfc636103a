#ifndef LIBITKEXTRAS_ITKFRPRPATCHOPTIMIZER_H
#define LIBITKEXTRAS_ITKFRPRPATCHOPTIMIZER_H

#include <itkSingleValuedNonLinearOptimizer.h>
#include <vnl/vnl_vector.h>

namespace itk {

// Non-linear conjugate gradients (Fletcher-Reeves or Polak-Ribiere). Each iteration
// brackets a minimum along the search direction (golden-ratio extrapolation with parabolic
// steps) and refines it with Brent's method. The scales either divide the line direction
// (LineDirectionScaling) or the whole search runs on parameters multiplied by them
// (FunctionArgumentsScaling, "internal coordinates"); reported positions are always in
// parameter units. Before every line search the direction is normalised to unit
// root-mean-square length, or capped at 1000. Observers get an IterationEvent after every
// Brent step and every conjugate-gradient iteration and may call StopOptimization().
class FRPRPatchOptimizer : public SingleValuedNonLinearOptimizer
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(FRPRPatchOptimizer);

    using Self = FRPRPatchOptimizer;
    using Superclass = SingleValuedNonLinearOptimizer;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using ParametersType = Superclass::ParametersType;
    using DerivativeType = Superclass::DerivativeType;
    using CostFunctionType = Superclass::CostFunctionType;

    enum OptimizationType
    {
        FletchReeves = 0,
        PolakRibiere = 1
    };
    enum ScalingType
    {
        LineDirectionScaling = 0,
        FunctionArgumentsScaling = 1
    };

    itkNewMacro(Self);
    itkTypeMacro(FRPRPatchOptimizer, SingleValuedNonLinearOptimizer);

    itkSetMacro(Maximize, bool);
    itkGetConstReferenceMacro(Maximize, bool);
    itkSetMacro(MaximumIteration, unsigned int);
    itkGetConstReferenceMacro(MaximumIteration, unsigned int);
    itkSetMacro(MaximumLineIteration, unsigned int);
    itkGetConstMacro(MaximumLineIteration, unsigned int);
    itkSetMacro(UseUnitLengthGradient, bool);
    itkGetConstMacro(UseUnitLengthGradient, bool);
    itkSetMacro(StepLength, double);
    itkGetConstReferenceMacro(StepLength, double);
    itkSetMacro(StepTolerance, double);
    itkGetConstReferenceMacro(StepTolerance, double);
    itkSetMacro(ValueTolerance, double);
    itkGetConstReferenceMacro(ValueTolerance, double);
    // The value at the current position, in the cost function's own sign.
    itkGetConstReferenceMacro(CurrentCost, double);
    itkGetConstReferenceMacro(CurrentIteration, unsigned int);
    itkGetConstReferenceMacro(CurrentLineIteration, unsigned int);
    itkSetMacro(CurrentCost, double);
    itkGetConstReferenceMacro(SpaceDimension, unsigned int);
    itkSetMacro(CurrentIteration, unsigned int);
    itkSetMacro(CurrentLineIteration, unsigned int);

    // Plain stores, no Modified().
    void SetToPolakRibiere() { m_OptimizationType = PolakRibiere; }
    void SetToFletchReeves() { m_OptimizationType = FletchReeves; }
    void SetToLineDirectionScaling() { m_ScalingType = LineDirectionScaling; }
    void SetToFunctionArgumentsScaling() { m_ScalingType = FunctionArgumentsScaling; }
    OptimizationType GetOptimizationType() const { return m_OptimizationType; }
    ScalingType GetScalingType() const { return m_ScalingType; }

    // Runs the whole optimisation. Without a cost function it does nothing. A cost function
    // without parameters, or scales or an initial position of another size than the number
    // of parameters, throw an ExceptionObject before any event.
    void StartOptimization() override;
    // Sets the stop request and invokes EndEvent; meant for observers of a running search.
    void StopOptimization();

    // Line-search building blocks; positions and directions in internal coordinates.
    virtual void SetLine(const ParametersType& origin, const vnl_vector<double>& direction);
    virtual double GetLineValue(double x, ParametersType& tempCoord) const;
    void SetCurrentLinePoint(double x, double fx, ParametersType& tempCoord);
    void SetCurrentScaledPosition(const ParametersType& coord);
    // Cost (negated when maximising) at internal coordinates p.
    virtual double GetValue(const ParametersType& p) const;
    virtual void GetValueAndDerivative(const ParametersType& p, double* value, ParametersType* derivative) const;
    virtual void LineOptimize(ParametersType* p, ParametersType& xi, double* val, ParametersType& tempCoord);
    virtual void LineBracket(double* x1, double* x2, double* x3, double* f1, double* f2, double* f3,
                             ParametersType& tempCoord);
    virtual void BracketedLineOptimize(double ax, double bx, double cx, double fa, double fb, double fc, double* extX,
                                       double* extVal, ParametersType& tempCoord);

    static void Swap(double* a, double* b);
    static void Shift(double* a, double* b, double* c, double d);

protected:
    FRPRPatchOptimizer();
    ~FRPRPatchOptimizer() override = default;
    void PrintSelf(std::ostream& os, Indent indent) const override;

private:
    bool _internalCoordinates() const;

    unsigned int m_SpaceDimension = 0;
    unsigned int m_CurrentIteration = 0;
    unsigned int m_CurrentLineIteration = 0;
    unsigned int m_MaximumIteration = 100;
    unsigned int m_MaximumLineIteration = 100;
    bool m_Maximize = false;
    double m_StepLength = 1.0;
    double m_StepTolerance = 1e-5;
    ParametersType m_LineOrigin;
    vnl_vector<double> m_LineDirection;
    double m_ValueTolerance = 1e-5;
    double m_CurrentCost = 0.0;
    bool m_Stop = false;
    OptimizationType m_OptimizationType = PolakRibiere;
    ScalingType m_ScalingType = LineDirectionScaling;
    bool m_UseUnitLengthGradient = false;
};

} // namespace itk

#endif

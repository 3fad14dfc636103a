#ifndef LIBITKEXTRAS_ITKTPSTRANSFORM_H
#define LIBITKEXTRAS_ITKTPSTRANSFORM_H

#include <itkPoint.h>
#include <itkTransform.h>
#include <itkVectorContainer.h>
#include <vnl/vnl_matrix.h>

#include <type_traits>

namespace itk {

// Kernel of the 2-D thin-plate spline, on the squared distance d: U(d) = d ln d, and 0 for
// d < 1e-15 so that a point on a landmark contributes nothing.
struct TpsKernel
{
    static double Evaluate(double squaredDistance);
};

// Thin-plate spline of the plane fitted to N source and N target landmarks, exactly
// (stiffness 0) or smoothed by the stiffness. Coefficients: N + 3 rows of (x, y): the kernel
// weights, then the rows multiplying x and y, then the constant row; the parameters are the
// rows one after the other. N is the source container's current size: change the landmarks,
// then ComputeTransform() again.
//
// ComputeTransform() refuses, with an itk::ExceptionObject and the coefficients left as they
// were, a system it cannot solve reliably: missing containers, fewer than three source
// landmarks or fewer targets than sources, landmarks on one line (also nearly), two
// (nearly) coincident landmarks at stiffness 0, or a solve whose result is not finite or does
// not satisfy the system.
//
// TransformPoint only reads; several threads may evaluate one configured transform at once.
template <typename TScalarType, typename TKernel, unsigned int NInputDimensions, unsigned int NOutputDimensions>
class TpsTransform : public Transform<TScalarType, NInputDimensions, NOutputDimensions>
{
public:
    static_assert(NInputDimensions == 2 && NOutputDimensions == 2, "TpsTransform maps the plane");
    static_assert(std::is_same<TScalarType, double>::value, "TpsTransform works in double");

    ITK_DISALLOW_COPY_AND_MOVE(TpsTransform);

    using Self = TpsTransform;
    using Superclass = Transform<TScalarType, NInputDimensions, NOutputDimensions>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;

    using InputPointType = typename Superclass::InputPointType;
    using OutputPointType = typename Superclass::OutputPointType;
    using ParametersType = typename Superclass::ParametersType;
    using FixedParametersType = typename Superclass::FixedParametersType;
    using JacobianType = typename Superclass::JacobianType;

    using PointType = Point<double, 2u>;
    using PointSetType = VectorContainer<unsigned int, PointType>;
    using PointSetPointer = typename PointSetType::Pointer;
    using KernelType = TKernel;

    // Fixed underlying type: a value outside the list is refused, never undefined.
    enum FactorizationType : int
    {
        Qr = 0,
        Svd = 1
    };

    itkNewMacro(Self);
    itkTypeMacro(TpsTransform, Transform);

    virtual PointSetType* GetSourceLandmarks() const { return m_SourceLandmarks.GetPointer(); }
    virtual void SetSourceLandmarks(PointSetType* landmarks);
    virtual PointSetType* GetTargetLandmarks() const { return m_TargetLandmarks.GetPointer(); }
    virtual void SetTargetLandmarks(PointSetType* landmarks);
    // Clamped into [0, largest finite double].
    virtual void SetStiffness(double stiffness);
    itkGetConstMacro(Stiffness, double);
    itkGetConstMacro(Factorization, FactorizationType);
    itkSetMacro(Factorization, FactorizationType);

    void ComputeTransform();

    OutputPointType TransformPoint(const InputPointType& point) const override;
    using Superclass::TransformCovariantVector;
    using Superclass::TransformVector;

    // 2 (N + 3) values: the coefficient matrix row by row.
    const ParametersType& GetParameters() const override;
    // 2M values become an M x 2 coefficient matrix.
    void SetParameters(const ParametersType& parameters) override;
    // The spline has no fixed parameters; the call is accepted and ignored.
    void SetFixedParameters(const FixedParametersType&) override {}
    // The spline defines no Jacobian: 2 x GetNumberOfParameters() zeros.
    void ComputeJacobianWithRespectToParameters(const InputPointType& point, JacobianType& jacobian) const override;
    typename Superclass::NumberOfParametersType GetNumberOfParameters() const override
    {
        return m_Coeffs.rows() * m_Coeffs.cols();
    }
    bool IsLinear() const override { return false; }

    // Fits `inverse` from this transform's targets to its sources (containers shared); the
    // inverse keeps its own stiffness and factorization. False when inverse is null.
    bool GetInverse(Self* inverse) const;

    const vnl_matrix<double>& GetCoefficients() const { return m_Coeffs; }

protected:
    TpsTransform();
    ~TpsTransform() override = default;
    void PrintSelf(std::ostream& os, Indent indent) const override;

private:
    PointSetPointer m_SourceLandmarks;
    PointSetPointer m_TargetLandmarks;
    double m_Stiffness = 0.0;
    vnl_matrix<double> m_Coeffs;
    TKernel m_Kernel;
    FactorizationType m_Factorization = Qr;
};

extern template class TpsTransform<double, TpsKernel, 2u, 2u>;

} // namespace itk

#endif

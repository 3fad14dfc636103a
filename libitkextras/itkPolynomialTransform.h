#ifndef LIBITKEXTRAS_ITKPOLYNOMIALTRANSFORM_H
#define LIBITKEXTRAS_ITKPOLYNOMIALTRANSFORM_H

#include <itkMatrix.h>
#include <itkTransform.h>

namespace itk {

// Polynomial map of the plane of total degree 3: output r = sum over j of row r, column j of
// the 2 x 10 coefficient matrix times monomial j of the input, the monomials ordered
// 1, x, y, x^2, xy, y^2, x^3, x^2 y, x y^2, y^3. Parameters: row 0 (output x) then row 1.
// Vectors are mapped like points (the constant column included). A new transform is the
// identity. Evaluation only reads; the float instance evaluates in float.
template <typename TScalarType, unsigned int NDegree>
class PolynomialTransform : public Transform<TScalarType, 2u, 2u>
{
public:
    static_assert(NDegree == 3, "PolynomialTransform is of degree 3");

    ITK_DISALLOW_COPY_AND_MOVE(PolynomialTransform);

    using Self = PolynomialTransform;
    using Superclass = Transform<TScalarType, 2u, 2u>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;

    using ScalarType = TScalarType;
    using InputPointType = typename Superclass::InputPointType;
    using OutputPointType = typename Superclass::OutputPointType;
    using InputVectorType = typename Superclass::InputVectorType;
    using OutputVectorType = typename Superclass::OutputVectorType;
    using InputVnlVectorType = typename Superclass::InputVnlVectorType;
    using OutputVnlVectorType = typename Superclass::OutputVnlVectorType;
    using ParametersType = typename Superclass::ParametersType;
    using FixedParametersType = typename Superclass::FixedParametersType;
    using JacobianType = typename Superclass::JacobianType;
    using NumberOfParametersType = typename Superclass::NumberOfParametersType;

    static constexpr unsigned int NumberOfMonomials = 10;
    using MatrixType = Matrix<TScalarType, 2u, NumberOfMonomials>;

    itkNewMacro(Self);
    itkTypeMacro(PolynomialTransform, Transform);

    // The ten monomials of a two-element p, as a ten-element value of p's kind
    // (itk::Point, itk::Vector or vnl_vector_fixed).
    template <typename TInput, typename TOutput>
    static TOutput buildPolynom(const TInput& p)
    {
        TOutput m;
        const auto x = p[0];
        const auto y = p[1];
        const auto xx = x * x, xy = x * y, yy = y * y;
        m[0] = 1;
        m[1] = x;
        m[2] = y;
        m[3] = xx;
        m[4] = xy;
        m[5] = yy;
        m[6] = x * xx;
        m[7] = x * xy;
        m[8] = xy * y;
        m[9] = y * yy;
        return m;
    }

    NumberOfParametersType GetNumberOfParameters() const override { return 2 * NumberOfMonomials; }
    // Takes the first 20 values; fewer throw an itk::ExceptionObject and change nothing.
    void SetParameters(const ParametersType& parameters) override;
    const ParametersType& GetParameters() const override;
    // No fixed parameters: the call is accepted and ignored.
    void SetFixedParameters(const FixedParametersType&) override {}

    OutputPointType TransformPoint(const InputPointType& point) const override;
    OutputVectorType TransformVector(const InputVectorType& vector) const override;
    OutputVnlVectorType TransformVector(const InputVnlVectorType& vector) const override;
    using Superclass::TransformVector;
    // Row 0: monomials 0..9 in columns 0..9; row 1: the same in columns 10..19; zeros elsewhere.
    void ComputeJacobianWithRespectToParameters(const InputPointType& point, JacobianType& jacobian) const override;
    bool IsLinear() const override { return false; }

    const MatrixType& GetMatrix() const { return m_Matrix; }

protected:
    PolynomialTransform();
    ~PolynomialTransform() override = default;
    void PrintSelf(std::ostream& os, Indent indent) const override;

private:
    static MatrixType IdentityMap();
    template <typename TIn, typename TOut>
    TOut Evaluate(const TIn& p) const;

    MatrixType m_Matrix;
    MatrixType m_Inverse;
};

extern template class PolynomialTransform<double, 3u>;
extern template class PolynomialTransform<float, 3u>;

} // namespace itk

#endif

/*
 * Evaluates a cubic map of the plane as a coefficient matrix times the ten monomials of the input.
 * The matrix is what evaluation reads: SetParameters fills it from the flat parameter array and
 * GetParameters writes it back. Points, vectors and the parameter Jacobian all start from
 * buildPolynom, so they share one monomial order.
 */
#ifndef LIBITKEXTRAS_ITKPOLYNOMIALTRANSFORM_HXX
#define LIBITKEXTRAS_ITKPOLYNOMIALTRANSFORM_HXX

#include <libitkextras/itkPolynomialTransform.h>
#include <libitkextras/itkerrormacro.h>

#include <itkFixedArray.h>

namespace itk {

template <typename T, unsigned int D>
auto PolynomialTransform<T, D>::IdentityMap() -> MatrixType
{
    MatrixType m;
    m.Fill(0);
    // Column 1 is x and column 2 is y, so output x = x and output y = y. In the flat parameters
    // these ones stand at positions 1 and 12.
    m(0, 1) = 1;
    m(1, 2) = 1;
    return m;
}

template <typename T, unsigned int D>
PolynomialTransform<T, D>::PolynomialTransform()
    : Superclass(2 * NumberOfMonomials), m_Matrix(IdentityMap()), m_Inverse(IdentityMap())
{}

template <typename T, unsigned int D>
void PolynomialTransform<T, D>::SetParameters(const ParametersType& p)
{
    // Tested before anything is written, so a failed call leaves the transform as it was.
    if (p.Size() < 2 * NumberOfMonomials)
        QV_ITK_EXCEPTION(<< "Mismatched between parameters size " << p.Size() << " and expected size "
                         << 2 * NumberOfMonomials);
    if (this->m_Parameters.Size() != p.Size())
        this->m_Parameters.SetSize(p.Size());
    // A longer array is kept whole, but only its first 20 values reach the matrix.
    this->m_Parameters = p;
    for (unsigned int j = 0; j < NumberOfMonomials; ++j) {
        m_Matrix(0, j) = static_cast<T>(p[j]);
        m_Matrix(1, j) = static_cast<T>(p[NumberOfMonomials + j]);
    }
    // Lets pipeline objects that depend on this transform see the change.
    this->Modified();
}

// Rebuilds the first 20 values from the matrix on each call, so a new transform reports the
// identity. It writes the base class's m_Parameters although it is const, and any extra values
// given to SetParameters stay in place.
template <typename T, unsigned int D>
auto PolynomialTransform<T, D>::GetParameters() const -> const ParametersType&
{
    if (this->m_Parameters.Size() < 2 * NumberOfMonomials)
        this->m_Parameters.SetSize(2 * NumberOfMonomials);
    for (unsigned int j = 0; j < NumberOfMonomials; ++j) {
        this->m_Parameters[j] = m_Matrix(0, j);
        this->m_Parameters[NumberOfMonomials + j] = m_Matrix(1, j);
    }
    return this->m_Parameters;
}

// Multiplies the matrix by the monomials, summing in T. For (2, 3) they are 1, 2, 3, 4, 6, 9, 8,
// 12, 18, 27, and the identity matrix picks out 2 and 3.
template <typename T, unsigned int D>
template <typename TIn, typename TOut>
TOut PolynomialTransform<T, D>::Evaluate(const TIn& p) const
{
    const auto m = buildPolynom<TIn, FixedArray<T, NumberOfMonomials>>(p);
    TOut out;
    for (unsigned int r = 0; r < 2; ++r) {
        T sum = 0;
        for (unsigned int j = 0; j < NumberOfMonomials; ++j)
            sum += m_Matrix(r, j) * m[j];
        out[r] = sum;
    }
    return out;
}

template <typename T, unsigned int D>
auto PolynomialTransform<T, D>::TransformPoint(const InputPointType& p) const -> OutputPointType
{
    return Evaluate<InputPointType, OutputPointType>(p);
}

template <typename T, unsigned int D>
auto PolynomialTransform<T, D>::TransformVector(const InputVectorType& v) const -> OutputVectorType
{
    return Evaluate<InputVectorType, OutputVectorType>(v);
}

template <typename T, unsigned int D>
auto PolynomialTransform<T, D>::TransformVector(const InputVnlVectorType& v) const -> OutputVnlVectorType
{
    // The same product as Evaluate, done by VNL's fixed-size types.
    return m_Matrix.GetVnlMatrix() * buildPolynom<InputVnlVectorType, vnl_vector_fixed<T, NumberOfMonomials>>(v);
}

// The output is linear in the coefficients, so each derivative is just a monomial and does not
// depend on the current matrix. At (2, 3), xy = 6 goes to (0, 4) and (1, 14).
template <typename T, unsigned int D>
void PolynomialTransform<T, D>::ComputeJacobianWithRespectToParameters(const InputPointType& p,
                                                                       JacobianType& jacobian) const
{
    const auto m = buildPolynom<InputPointType, FixedArray<T, NumberOfMonomials>>(p);
    // The caller's matrix may come with any size or content, so it is resized and cleared first.
    jacobian.SetSize(2, 2 * NumberOfMonomials);
    jacobian.Fill(0);
    for (unsigned int j = 0; j < NumberOfMonomials; ++j) {
        jacobian(0, j) = m[j];
        jacobian(1, NumberOfMonomials + j) = m[j];
    }
}

template <typename T, unsigned int D>
void PolynomialTransform<T, D>::PrintSelf(std::ostream& os, Indent indent) const
{
    // Goes straight to Object, so Transform's own printout is skipped.
    Object::PrintSelf(os, indent);
    os << indent << "Transfo coefficients: " << std::endl;
    for (unsigned int r = 0; r < 2; ++r) {
        os << indent;
        for (unsigned int j = 0; j < NumberOfMonomials; ++j)
            os << static_cast<double>(m_Matrix(r, j)) << " ";
        os << std::endl;
    }
}

} // namespace itk

#endif

/*
 * Tests a point against the two stored corners axis by axis and stops at the first axis that
 * fails. The corners are read afresh on each evaluation, so a changed bound applies to the next
 * call.
 */
#ifndef LIBITKEXTRAS_ITKBOXSPATIALFUNCTION_HXX
#define LIBITKEXTRAS_ITKBOXSPATIALFUNCTION_HXX

#include <libitkextras/itkBoxSpatialFunction.h>

namespace itk {

template <unsigned int VDimension, typename TInput>
BoxSpatialFunction<VDimension, TInput>::BoxSpatialFunction()
{
    m_UpperBound.Fill(0);
    m_LowerBound.Fill(0);
}

template <unsigned int VDimension, typename TInput>
auto BoxSpatialFunction<VDimension, TInput>::Evaluate(const InputType& position) const -> OutputType
{
    // With bounds (0, 0) and (10, 5), the point (10, 5) passes both axes, while (10, 5.1) fails on
    // the second.
    for (unsigned int i = 0; i < VDimension; ++i) {
        // Written so that a NaN coordinate fails the test.
        if (!(m_LowerBound[i] <= position[i] && position[i] <= m_UpperBound[i])) {
            return false;
        }
    }
    return true;
}

template <unsigned int VDimension, typename TInput>
void BoxSpatialFunction<VDimension, TInput>::PrintSelf(std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "Lower Bound: [";
    for (unsigned int i = 0; i < VDimension; ++i) {
        os << m_LowerBound[i] << ", ";
    }
    os << "]" << std::endl;
    os << indent << "Upper Bound: [";
    for (unsigned int i = 0; i < VDimension; ++i) {
        os << m_UpperBound[i] << ", ";
    }
    os << "]" << std::endl;
}

} // namespace itk

#endif

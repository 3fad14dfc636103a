/*
 * Feeds a value through the listed transforms, each result becoming the next input. Points,
 * vectors and covariant vectors have separate loops because a transform treats each kind
 * differently. An empty list returns the input unchanged, and the parameter methods do no work
 * beyond raising their error.
 */
#ifndef LIBITKEXTRAS_ITKCOMPOSITIONTRANSFORM_HXX
#define LIBITKEXTRAS_ITKCOMPOSITIONTRANSFORM_HXX

#include <libitkextras/itkCompositionTransform.h>
#include <libitkextras/itkerrormacro.h>

namespace itk {

// Order matters: a translation by (1, 0) followed by a scaling by 2 takes (3, 0) to (4, 0) and
// then (8, 0), whereas the reverse order gives (7, 0).
template <typename TScalar, unsigned int NDimensions>
auto CompositionTransform<TScalar, NDimensions>::TransformPoint(const InputPointType& point) const -> OutputPointType
{
    OutputPointType r = point;
    for (const TransformPointer& t : _transforms)
        r = t->TransformPoint(r);
    return r;
}

// Translations drop out here: the same translation and scaling take the vector (3, 0) to (6, 0).
template <typename TScalar, unsigned int NDimensions>
auto CompositionTransform<TScalar, NDimensions>::TransformVector(const InputVectorType& vector) const
    -> OutputVectorType
{
    OutputVectorType r = vector;
    for (const TransformPointer& t : _transforms)
        r = t->TransformVector(r);
    return r;
}

template <typename TScalar, unsigned int NDimensions>
auto CompositionTransform<TScalar, NDimensions>::TransformVector(const InputVnlVectorType& vector) const
    -> OutputVnlVectorType
{
    OutputVnlVectorType r = vector;
    for (const TransformPointer& t : _transforms)
        r = t->TransformVector(r);
    return r;
}

// Covariant vectors, such as gradients, scale inversely, so a scaling by 2 takes (3, 0) to (1.5,
// 0).
template <typename TScalar, unsigned int NDimensions>
auto CompositionTransform<TScalar, NDimensions>::TransformCovariantVector(const InputCovariantVectorType& vector) const
    -> OutputCovariantVectorType
{
    OutputCovariantVectorType r = vector;
    for (const TransformPointer& t : _transforms)
        r = t->TransformCovariantVector(r);
    return r;
}

template <typename TScalar, unsigned int NDimensions>
void CompositionTransform<TScalar, NDimensions>::SetParameters(const ParametersType&)
{
    QV_ITK_EXCEPTION(<< "Subclasses should override this method (SetParameters)");
}

template <typename TScalar, unsigned int NDimensions>
void CompositionTransform<TScalar, NDimensions>::SetFixedParameters(const FixedParametersType&)
{
    QV_ITK_EXCEPTION(<< "Subclasses should override this method (SetFixedParameters)");
}

template <typename TScalar, unsigned int NDimensions>
void CompositionTransform<TScalar, NDimensions>::ComputeJacobianWithRespectToParameters(const InputPointType&,
                                                                                        JacobianType&) const
{
    QV_ITK_EXCEPTION(<< "GetJacobian must be implemented in subclasses of this class.");
}

} // namespace itk

#endif

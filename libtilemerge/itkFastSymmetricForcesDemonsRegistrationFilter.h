#ifndef LIBTILEMERGE_ITKFASTSYMMETRICFORCESDEMONSREGISTRATIONFILTER_H
#define LIBTILEMERGE_ITKFASTSYMMETRICFORCESDEMONSREGISTRATIONFILTER_H

#include <libtilemerge/itkESMDemonsRegistrationFilterBase.h>

#include <itkAddImageFilter.h>

namespace qvitk {

// Dense demons with additive updates: each iteration turns the field f into
// S_f(f + S_u(dt * u)), u being the ESM demons function's update field (symmetric gradient by
// default), S_u and S_f the base's optional Gaussian smoothings. The function's settings and
// results are reached through this filter; a function of another type is refused.
template <class TFixedImage, class TMovingImage, class TDeformationField>
class ITK_TEMPLATE_EXPORT FastSymmetricForcesDemonsRegistrationFilter
    : public ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(FastSymmetricForcesDemonsRegistrationFilter);

    typedef FastSymmetricForcesDemonsRegistrationFilter Self;
    typedef ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField> Superclass;
    typedef itk::SmartPointer<Self> Pointer;
    typedef itk::SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(FastSymmetricForcesDemonsRegistrationFilter, PDEDeformableRegistrationFilter);

    typedef TDeformationField DeformationFieldType;
    typedef typename Superclass::TimeStepType TimeStepType;
    typedef typename Superclass::DemonsRegistrationFunctionType DemonsRegistrationFunctionType;
    typedef typename Superclass::GradientType GradientType;

protected:
    FastSymmetricForcesDemonsRegistrationFilter();
    ~FastSymmetricForcesDemonsRegistrationFilter() override = default;

    void ApplyUpdate(const TimeStepType& dt) override;

private:
    typedef itk::AddImageFilter<DeformationFieldType, DeformationFieldType, DeformationFieldType> AdderType;
    typename AdderType::Pointer m_Adder;
};

} // namespace qvitk

#ifndef ITK_MANUAL_INSTANTIATION
#include <libtilemerge/itkFastSymmetricForcesDemonsRegistrationFilter.hxx>
#endif

namespace qvitk {
extern template class FastSymmetricForcesDemonsRegistrationFilter<itk::Image<float, 2u>, itk::Image<float, 2u>,
                                                                  itk::Image<itk::Vector<float, 2u>, 2u>>;
extern template class FastSymmetricForcesDemonsRegistrationFilter<itk::Image<float, 2u>, itk::Image<float, 2u>,
                                                                  itk::Image<itk::Vector<double, 2u>, 2u>>;
extern template class FastSymmetricForcesDemonsRegistrationFilter<itk::Image<float, 3u>, itk::Image<float, 3u>,
                                                                  itk::Image<itk::Vector<float, 3u>, 3u>>;
} // namespace qvitk

#endif

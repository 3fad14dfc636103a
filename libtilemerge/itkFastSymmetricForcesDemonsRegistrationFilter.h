#ifndef LIBTILEMERGE_ITKFASTSYMMETRICFORCESDEMONSREGISTRATIONFILTER_H
#define LIBTILEMERGE_ITKFASTSYMMETRICFORCESDEMONSREGISTRATIONFILTER_H

#include <libtilemerge/itkESMDemonsRegistrationFunction.h>
#include <libtilemerge/itkMultiplyByConstantImageFilter.h>

#include <itkAddImageFilter.h>
#include <itkPDEDeformableRegistrationFilter.h>

namespace qvitk {

// Dense demons with additive updates: each iteration turns the field f into
// S_f(f + S_u(dt * u)), u being the ESM demons function's update field (symmetric gradient by
// default), S_u and S_f the base's optional Gaussian smoothings. The function's settings and
// results are reached through this filter; a function of another type is refused.
template <class TFixedImage, class TMovingImage, class TDeformationField>
class ITK_TEMPLATE_EXPORT FastSymmetricForcesDemonsRegistrationFilter
    : public itk::PDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(FastSymmetricForcesDemonsRegistrationFilter);

    typedef FastSymmetricForcesDemonsRegistrationFilter Self;
    typedef itk::PDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField> Superclass;
    typedef itk::SmartPointer<Self> Pointer;
    typedef itk::SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(FastSymmetricForcesDemonsRegistrationFilter, PDEDeformableRegistrationFilter);

    typedef TDeformationField DeformationFieldType;
    typedef typename Superclass::TimeStepType TimeStepType;
    typedef ESMDemonsRegistrationFunction<TFixedImage, TMovingImage, TDeformationField> DemonsRegistrationFunctionType;
    typedef typename DemonsRegistrationFunctionType::GradientType GradientType;

    virtual double GetMetric() const;
    const double& GetRMSChange() const override;
    virtual void SetUseGradientType(GradientType type);
    virtual GradientType GetUseGradientType() const;
    virtual void SetIntensityDifferenceThreshold(double threshold);
    virtual double GetIntensityDifferenceThreshold() const;
    virtual void SetMaximumUpdateStepLength(double length);
    virtual double GetMaximumUpdateStepLength() const;

protected:
    FastSymmetricForcesDemonsRegistrationFilter();
    ~FastSymmetricForcesDemonsRegistrationFilter() override = default;

    void PrintSelf(std::ostream& os, itk::Indent indent) const override;
    void InitializeIteration() override;
    void AllocateUpdateBuffer() override;
    void ApplyUpdate(const TimeStepType& dt) override;

private:
    DemonsRegistrationFunctionType* _function(const char* message) const;

    typedef itk::MultiplyByConstantImageFilter<DeformationFieldType, double, DeformationFieldType> MultiplierType;
    typedef itk::AddImageFilter<DeformationFieldType, DeformationFieldType, DeformationFieldType> AdderType;
    typename MultiplierType::Pointer m_Multiplier;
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

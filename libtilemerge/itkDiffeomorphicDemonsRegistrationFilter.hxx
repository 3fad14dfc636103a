#ifndef LIBTILEMERGE_ITKDIFFEOMORPHICDEMONSREGISTRATIONFILTER_HXX
#define LIBTILEMERGE_ITKDIFFEOMORPHICDEMONSREGISTRATIONFILTER_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/itkDiffeomorphicDemonsRegistrationFilter.h>

#include <cmath>
#include <iostream>

namespace qvitk {

template <class TFixedImage, class TMovingImage, class TDeformationField>
DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                      TDeformationField>::DiffeomorphicDemonsRegistrationFilter()
    : m_Multiplier(MultiplierType::New()), m_Exponentiator(ExponentiatorType::New()), m_Warper(VectorWarperType::New()),
      m_Adder(AdderType::New()), m_UseFirstOrderExp(false)
{
    m_Warper->SetInterpolator(FieldInterpolatorType::New());
    typename DemonsRegistrationFunctionType::Pointer function = DemonsRegistrationFunctionType::New();
    this->SetDifferenceFunction(function.GetPointer());
    m_Multiplier->InPlaceOn();
    m_Adder->InPlaceOn();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
typename DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                               TDeformationField>::DemonsRegistrationFunctionType*
DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::_function(
    const char* message) const
{
    DemonsRegistrationFunctionType* function =
        dynamic_cast<DemonsRegistrationFunctionType*>(this->GetDifferenceFunction().GetPointer());
    if (!function)
        QV_ITK_EXCEPTION(<< message);
    return function;
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::InitializeIteration()
{
    DemonsRegistrationFunctionType* function =
        _function("FiniteDifferenceFunction not of type DemonsRegistrationFunctionType");
    function->SetDisplacementField(this->GetDisplacementField());
    Superclass::InitializeIteration();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::AllocateUpdateBuffer()
{
    DeformationFieldType* update = this->GetUpdateBuffer();
    const DeformationFieldType* output = this->GetOutput();
    update->SetLargestPossibleRegion(output->GetLargestPossibleRegion());
    update->SetRequestedRegion(output->GetRequestedRegion());
    update->SetBufferedRegion(output->GetBufferedRegion());
    update->SetSpacing(output->GetSpacing());
    update->SetOrigin(output->GetOrigin());
    update->SetDirection(output->GetDirection());
    update->Allocate();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::ApplyUpdate(
    const TimeStepType& dt)
{
    DeformationFieldType* update = this->GetUpdateBuffer();
    update->Modified();
    if (this->GetSmoothUpdateField())
        this->SmoothUpdateField();
    if (std::fabs(dt - 1.0) > 1.0e-4) {
        std::cout << "Using timestep: " << dt << std::endl;
        m_Multiplier->SetConstant(dt);
        m_Multiplier->SetInput(update);
        m_Multiplier->GraftOutput(update);
        m_Multiplier->Update();
        update->Graft(m_Multiplier->GetOutput());
    }
    DeformationFieldType* exponential = update;
    if (!m_UseFirstOrderExp) {
        m_Exponentiator->SetInput(update);
        const double length = this->GetMaximumUpdateStepLength();
        if (length > 0.0) {
            const double y = std::log(length) / std::log(2.0) + 2.0;
            m_Exponentiator->AutomaticNumberOfIterationsOff();
            m_Exponentiator->SetMaximumNumberOfIterations(y > 0.0 ? static_cast<unsigned int>(std::ceil(y)) : 0u);
        } else {
            m_Exponentiator->AutomaticNumberOfIterationsOn();
            m_Exponentiator->SetMaximumNumberOfIterations(2000u);
        }
        m_Exponentiator->GetOutput()->SetRequestedRegion(this->GetOutput()->GetRequestedRegion());
        m_Exponentiator->Update();
        exponential = m_Exponentiator->GetOutput();
    }
    m_Warper->SetOutputSpacing(update->GetSpacing());
    m_Warper->SetOutputOrigin(update->GetOrigin());
    m_Warper->SetOutputDirection(update->GetDirection());
    m_Warper->SetInput(this->GetOutput());
    m_Warper->SetDisplacementField(exponential);
    m_Warper->GetOutput()->SetRequestedRegion(this->GetOutput()->GetRequestedRegion());
    m_Warper->Update();
    m_Adder->SetInput1(m_Warper->GetOutput());
    m_Adder->SetInput2(exponential);
    m_Adder->GetOutput()->SetRequestedRegion(this->GetOutput()->GetRequestedRegion());
    m_Adder->Update();
    this->GraftOutput(m_Adder->GetOutput());
    this->GetOutput()->Modified();

    DemonsRegistrationFunctionType* function =
        _function("Could not cast difference function to DemonsRegistrationFunction");
    this->SetRMSChange(function->GetRMSChange());
    if (this->GetSmoothDisplacementField())
        this->SmoothDisplacementField();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
double DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::GetMetric() const
{
    return _function("Could not cast difference function to DiffeomorphicDemonsRegistrationFunction")->GetMetric();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
const double& DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::GetRMSChange() const
{
    return _function("Could not cast difference function to DiffeomorphicDemonsRegistrationFunction")->GetRMSChange();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::SetUseGradientType(
    GradientType type)
{
    _function("Could not cast difference function to SymmetricDemonsRegistrationFunction")->SetUseGradientType(type);
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
typename DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::GradientType
DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::GetUseGradientType() const
{
    return _function("Could not cast difference function to DemonsRegistrationFunction")->GetUseGradientType();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                           TDeformationField>::SetIntensityDifferenceThreshold(double threshold)
{
    _function("Could not cast difference function to SymmetricDemonsRegistrationFunction")
        ->SetIntensityDifferenceThreshold(threshold);
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
double DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                             TDeformationField>::GetIntensityDifferenceThreshold() const
{
    return _function("Could not cast difference function to DemonsRegistrationFunction")
        ->GetIntensityDifferenceThreshold();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::SetMaximumUpdateStepLength(
    double length)
{
    _function("Could not cast difference function to SymmetricDemonsRegistrationFunction")
        ->SetMaximumUpdateStepLength(length);
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
double DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::GetMaximumUpdateStepLength()
    const
{
    return _function("Could not cast difference function to DemonsRegistrationFunction")->GetMaximumUpdateStepLength();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::PrintSelf(
    std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "Intensity difference threshold: " << this->GetIntensityDifferenceThreshold() << std::endl;
}

} // namespace qvitk

#endif

#ifndef LIBTILEMERGE_ITKFASTSYMMETRICFORCESDEMONSREGISTRATIONFILTER_HXX
#define LIBTILEMERGE_ITKFASTSYMMETRICFORCESDEMONSREGISTRATIONFILTER_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/itkFastSymmetricForcesDemonsRegistrationFilter.h>

#include <cmath>
#include <iostream>

namespace qvitk {

template <class TFixedImage, class TMovingImage, class TDeformationField>
FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                            TDeformationField>::FastSymmetricForcesDemonsRegistrationFilter()
    : m_Multiplier(MultiplierType::New()), m_Adder(AdderType::New())
{
    typename DemonsRegistrationFunctionType::Pointer function = DemonsRegistrationFunctionType::New();
    this->SetDifferenceFunction(function.GetPointer());
    m_Multiplier->InPlaceOn();
    m_Adder->InPlaceOn();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
typename FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                                     TDeformationField>::DemonsRegistrationFunctionType*
FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::_function(
    const char* message) const
{
    DemonsRegistrationFunctionType* function =
        dynamic_cast<DemonsRegistrationFunctionType*>(this->GetDifferenceFunction().GetPointer());
    if (!function)
        QV_ITK_EXCEPTION(<< message);
    return function;
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::InitializeIteration()
{
    DemonsRegistrationFunctionType* function =
        _function("FiniteDifferenceFunction not of type DemonsRegistrationFunctionType");
    function->SetDisplacementField(this->GetDisplacementField());
    Superclass::InitializeIteration();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::AllocateUpdateBuffer()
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
void FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::ApplyUpdate(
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
    m_Adder->SetInput1(this->GetOutput());
    m_Adder->SetInput2(update);
    m_Adder->GetOutput()->SetRequestedRegion(this->GetOutput()->GetRequestedRegion());
    m_Adder->Update();
    this->GraftOutput(m_Adder->GetOutput());

    DemonsRegistrationFunctionType* function =
        _function("Could not cast difference function to DemonsRegistrationFunction");
    this->SetRMSChange(function->GetRMSChange());
    if (this->GetSmoothDisplacementField())
        this->SmoothDisplacementField();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
double FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::GetMetric() const
{
    return _function("Could not cast difference function to FastSymmetricForcesDemonsRegistrationFunction")
        ->GetMetric();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
const double& FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::GetRMSChange()
    const
{
    return _function("Could not cast difference function to FastSymmetricForcesDemonsRegistrationFunction")
        ->GetRMSChange();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::SetUseGradientType(
    GradientType type)
{
    _function("Could not cast difference function to SymmetricDemonsRegistrationFunction")->SetUseGradientType(type);
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
typename FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::GradientType
FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::GetUseGradientType() const
{
    return _function("Could not cast difference function to DemonsRegistrationFunction")->GetUseGradientType();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                                 TDeformationField>::SetIntensityDifferenceThreshold(double threshold)
{
    _function("Could not cast difference function to SymmetricDemonsRegistrationFunction")
        ->SetIntensityDifferenceThreshold(threshold);
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
double FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                                   TDeformationField>::GetIntensityDifferenceThreshold() const
{
    return _function("Could not cast difference function to DemonsRegistrationFunction")
        ->GetIntensityDifferenceThreshold();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                                 TDeformationField>::SetMaximumUpdateStepLength(double length)
{
    _function("Could not cast difference function to SymmetricDemonsRegistrationFunction")
        ->SetMaximumUpdateStepLength(length);
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
double FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                                   TDeformationField>::GetMaximumUpdateStepLength() const
{
    return _function("Could not cast difference function to DemonsRegistrationFunction")->GetMaximumUpdateStepLength();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::PrintSelf(
    std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "Intensity difference threshold: " << this->GetIntensityDifferenceThreshold() << std::endl;
}

} // namespace qvitk

#endif

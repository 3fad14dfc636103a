/*
 * Runs the parts of an iteration that do not depend on how the update is combined with the field.
 * InitializeIteration passes the current field to the demons function, _prepareUpdate readies the
 * update buffer for a derived ApplyUpdate, and _finishUpdate records the change and smooths the
 * result. Settings and statistics are stored in the function object, so the accessors go through
 * _function, which checks its type on each call.
 */
#ifndef LIBTILEMERGE_ITKESMDEMONSREGISTRATIONFILTERBASE_HXX
#define LIBTILEMERGE_ITKESMDEMONSREGISTRATIONFILTERBASE_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/itkESMDemonsRegistrationFilterBase.h>

#include <cmath>
#include <iostream>

namespace qvitk {

// The message pointer is stored without copying the text, so the string has to outlive the filter;
// a string literal does.
template <class TFixedImage, class TMovingImage, class TDeformationField>
ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::ESMDemonsRegistrationFilterBase(
    const char* resultCastMessage)
    : m_Multiplier(MultiplierType::New()), _resultCastMessage(resultCastMessage)
{
    typename DemonsRegistrationFunctionType::Pointer function = DemonsRegistrationFunctionType::New();
    // The filter's smart pointer keeps the function alive after the local one goes out of scope.
    this->SetDifferenceFunction(function.GetPointer());
    m_Multiplier->InPlaceOn();
}

// The cast gives null both for a function of another type and for no function at all, and either
// case throws with the caller's message. A returned pointer is therefore never null; it stays
// owned by the filter and must not be deleted.
template <class TFixedImage, class TMovingImage, class TDeformationField>
typename ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::DemonsRegistrationFunctionType*
ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::_function(const char* message) const
{
    DemonsRegistrationFunctionType* function =
        dynamic_cast<DemonsRegistrationFunctionType*>(this->GetDifferenceFunction().GetPointer());
    if (!function)
        QV_ITK_EXCEPTION(<< message);
    return function;
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::InitializeIteration()
{
    DemonsRegistrationFunctionType* function =
        _function("FiniteDifferenceFunction not of type DemonsRegistrationFunctionType");
    // The field has to be set before the superclass call, which runs the function's own
    // InitializeIteration: that one throws without a field and warps the moving image through it.
    function->SetDisplacementField(this->GetDisplacementField());
    Superclass::InitializeIteration();
}

// Gives the update buffer the same regions and geometry as the output, so that both can be walked
// with the same indices. Spacing, origin and direction matter as well, since a derived filter may
// take its resampling grid from the update image.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::AllocateUpdateBuffer()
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
typename ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::DeformationFieldType*
ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::_prepareUpdate(const TimeStepType& dt)
{
    DeformationFieldType* update = this->GetUpdateBuffer();
    // The solver writes the pixels directly into this buffer, which does not move its time stamp.
    // Without this call, filters that take the buffer as input could consider their last result
    // still current and not run again.
    update->Modified();
    if (this->GetSmoothUpdateField())
        this->SmoothUpdateField();
    // Steps within 1e-4 of 1 skip the multiplication: 1.00005 leaves the buffer as it is, while
    // 0.5 halves every vector.
    if (std::fabs(dt - 1.0) > 1.0e-4) {
        std::cout << "Using timestep: " << dt << std::endl;
        m_Multiplier->SetConstant(dt);
        m_Multiplier->SetInput(update);
        // Grafting first lets the multiplier write into the update's own memory. An in-place run
        // may release its input's data, so the graft after Update hands the scaled pixels back to
        // the update image.
        m_Multiplier->GraftOutput(update);
        m_Multiplier->Update();
        update->Graft(m_Multiplier->GetOutput());
    }
    return update;
}

// Has to be called after the derived filter has put the new field in its output, because the
// smoothing works on that output. The RMS change comes from the vectors as ComputeUpdate returned
// them, so it reflects neither the time-step scaling nor any smoothing.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::_finishUpdate()
{
    DemonsRegistrationFunctionType* function =
        _function("Could not cast difference function to DemonsRegistrationFunction");
    this->SetRMSChange(function->GetRMSChange());
    if (this->GetSmoothDisplacementField())
        this->SmoothDisplacementField();
}

// Before any statistics have been gathered this is the largest double, the function's starting
// value, not zero.
template <class TFixedImage, class TMovingImage, class TDeformationField>
double ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::GetMetric() const
{
    return _function(_resultCastMessage)->GetMetric();
}

// The reference points into the function object, so its value changes when later statistics are
// merged and it is valid only as long as that function lives.
template <class TFixedImage, class TMovingImage, class TDeformationField>
const double& ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::GetRMSChange() const
{
    return _function(_resultCastMessage)->GetRMSChange();
}

// The choice is kept in the function and not in the filter, so installing another function loses
// it. The same holds for the two settings below.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::SetUseGradientType(
    GradientType type)
{
    _function("Could not cast difference function to SymmetricDemonsRegistrationFunction")->SetUseGradientType(type);
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
typename ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::GradientType
ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::GetUseGradientType() const
{
    return _function("Could not cast difference function to DemonsRegistrationFunction")->GetUseGradientType();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::SetIntensityDifferenceThreshold(
    double threshold)
{
    _function("Could not cast difference function to SymmetricDemonsRegistrationFunction")
        ->SetIntensityDifferenceThreshold(threshold);
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
double ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::GetIntensityDifferenceThreshold()
    const
{
    return _function("Could not cast difference function to DemonsRegistrationFunction")
        ->GetIntensityDifferenceThreshold();
}

// Zero or a negative length removes the bound. The function turns the length into its normalizer
// at the start of an iteration, so a new value acts from the next one on.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::SetMaximumUpdateStepLength(
    double length)
{
    _function("Could not cast difference function to SymmetricDemonsRegistrationFunction")
        ->SetMaximumUpdateStepLength(length);
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
double ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::GetMaximumUpdateStepLength() const
{
    return _function("Could not cast difference function to DemonsRegistrationFunction")->GetMaximumUpdateStepLength();
}

// The threshold is read through the checked getter, so printing throws as well when the function
// is of another type.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>::PrintSelf(std::ostream& os,
                                                                                              itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "Intensity difference threshold: " << this->GetIntensityDifferenceThreshold() << std::endl;
}

} // namespace qvitk

#endif

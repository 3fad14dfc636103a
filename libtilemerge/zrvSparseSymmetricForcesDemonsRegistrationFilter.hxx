/*
 * Plugs ITK's symmetric-forces demons function into the sparse filter. InitializeIteration passes
 * the field to the function and smooths it before forces are computed; ApplyUpdate optionally
 * smooths the updates, adds them and records the RMS change. Metric, RMS change and threshold are
 * read from the function itself through one checked cast.
 */
#ifndef LIBTILEMERGE_ZRVSPARSESYMMETRICFORCESDEMONSREGISTRATIONFILTER_HXX
#define LIBTILEMERGE_ZRVSPARSESYMMETRICFORCESDEMONSREGISTRATIONFILTER_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/zrvSparseSymmetricForcesDemonsRegistrationFilter.h>

namespace itk {

template <class TFixedImage, class TMovingImage, class TDeformationField>
SparseSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                              TDeformationField>::SparseSymmetricForcesDemonsRegistrationFilter()
{
    // Installing a function here lets the getters and a run work without the caller supplying one.
    typename DemonsRegistrationFunctionType::Pointer function = DemonsRegistrationFunctionType::New();
    this->SetDifferenceFunction(function.GetPointer());
    this->SetSmoothDeformationField(true);
    this->SetSmoothUpdateField(false);
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
typename SparseSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                                       TDeformationField>::DemonsRegistrationFunctionType*
SparseSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::_demonsFunction(
    const char* message) const
{
    DemonsRegistrationFunctionType* function =
        dynamic_cast<DemonsRegistrationFunctionType*>(this->GetDifferenceFunction().GetPointer());
    // Also reached when no function is set, since casting null gives null. Callers can therefore
    // use the result without testing it.
    if (!function)
        QV_ITK_EXCEPTION(<< message);
    return function;
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparseSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::InitializeIteration()
{
    DemonsRegistrationFunctionType* function =
        _demonsFunction("FiniteDifferenceFunction not of type DemonsRegistrationFunctionType");
    // Must precede the superclass call, which prepares the function for this iteration.
    function->SetDisplacementField(this->GetDeformationField());
    Superclass::InitializeIteration();
    // The previous ApplyUpdate changed only active pixels, so this pass also brings the others up
    // to date. It works in place on the output, so CalculateChange then reads smoothed vectors.
    if (this->GetSmoothDeformationField())
        this->SmoothDeformationField();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparseSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::ApplyUpdate(
    const TimeStepType& dt)
{
    // Fetched first, so that a function of the wrong type throws before the field is changed.
    DemonsRegistrationFunctionType* function =
        _demonsFunction("Could not cast difference function to DemonsRegistrationFunction");
    // Has to come before the addition, which reads the same update buffer.
    if (this->GetSmoothUpdateField())
        this->SmoothUpdateField();
    Superclass::ApplyUpdate(dt);
    // The function has its RMS change ready once CalculateChange has released the global data.
    // Copying it into the filter gives the superclass's halting test a current value.
    this->SetRMSChange(function->GetRMSChange());
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
double SparseSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::GetMetric() const
{
    return _demonsFunction("Could not cast difference function to SymmetricForcesDemonsRegistrationFunction")
        ->GetMetric();
}

// The reference points into the function, so it mustn't be kept after the function is replaced.
template <class TFixedImage, class TMovingImage, class TDeformationField>
const double& SparseSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                                            TDeformationField>::GetRMSChange() const
{
    return _demonsFunction("Could not cast difference function to SymmetricForcesDemonsRegistrationFunction")
        ->GetRMSChange();
}

// The threshold is stored in the function, so installing another function afterwards brings in
// that one's own value.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparseSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                                   TDeformationField>::SetIntensityDifferenceThreshold(double threshold)
{
    _demonsFunction("Could not cast difference function to SymmetricDemonsRegistrationFunction")
        ->SetIntensityDifferenceThreshold(threshold);
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
double SparseSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                                     TDeformationField>::GetIntensityDifferenceThreshold() const
{
    return _demonsFunction("Could not cast difference function to DemonsRegistrationFunction")
        ->GetIntensityDifferenceThreshold();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void SparseSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::PrintSelf(
    std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    // The threshold comes through the checked cast, so printing throws if the function is of
    // another type.
    os << indent << "Intensity difference threshold: " << this->GetIntensityDifferenceThreshold() << std::endl;
}

} // namespace itk

#endif

/*
 * Builds the new displacement field of each iteration by composition instead of plain addition.
 * ApplyUpdate takes the smoothed and scaled update from the base, exponentiates it unless
 * first-order mode is on, resamples the current output through the result, adds the result and
 * grafts the sum back as the output. The three inner filters are created once and reused by every
 * call. _prepareUpdate has to come first and _finishUpdate last, because the latter may smooth the
 * field that was just grafted.
 */
#ifndef LIBTILEMERGE_ITKDIFFEOMORPHICDEMONSREGISTRATIONFILTER_HXX
#define LIBTILEMERGE_ITKDIFFEOMORPHICDEMONSREGISTRATIONFILTER_HXX

#include <libtilemerge/itkDiffeomorphicDemonsRegistrationFilter.h>

#include <cmath>

namespace qvitk {

template <class TFixedImage, class TMovingImage, class TDeformationField>
DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                      TDeformationField>::DiffeomorphicDemonsRegistrationFilter()
    : Superclass("Could not cast difference function to DiffeomorphicDemonsRegistrationFunction"),
      m_Exponentiator(ExponentiatorType::New()), m_Warper(VectorWarperType::New()), m_Adder(AdderType::New()),
      m_UseFirstOrderExp(false)
{
    m_Warper->SetInterpolator(FieldInterpolatorType::New());
    // The sum may overwrite the first input, the warper's output, which is not read again after
    // the addition.
    m_Adder->InPlaceOn();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void DiffeomorphicDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::ApplyUpdate(
    const TimeStepType& dt)
{
    DeformationFieldType* update = this->_prepareUpdate(dt);
    DeformationFieldType* exponential = update;
    if (!m_UseFirstOrderExp) {
        m_Exponentiator->SetInput(update);
        const double length = this->GetMaximumUpdateStepLength();
        if (length > 0.0) {
            // A length of 0.5 gives y = 1 and a limit of 1, and 2 gives 3. A length of 0.1 gives
            // about -1.3, which is clamped to 0 because converting a negative double to unsigned
            // is undefined.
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
    // The old field is the image being resampled here, so this has to run before the graft below
    // replaces the output.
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

    this->_finishUpdate();
}

} // namespace qvitk

#endif

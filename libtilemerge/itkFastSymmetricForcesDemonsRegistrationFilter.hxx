#ifndef LIBTILEMERGE_ITKFASTSYMMETRICFORCESDEMONSREGISTRATIONFILTER_HXX
#define LIBTILEMERGE_ITKFASTSYMMETRICFORCESDEMONSREGISTRATIONFILTER_HXX

#include <libtilemerge/itkFastSymmetricForcesDemonsRegistrationFilter.h>

namespace qvitk {

template <class TFixedImage, class TMovingImage, class TDeformationField>
FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage,
                                            TDeformationField>::FastSymmetricForcesDemonsRegistrationFilter()
    : Superclass("Could not cast difference function to FastSymmetricForcesDemonsRegistrationFunction"),
      m_Adder(AdderType::New())
{
    m_Adder->InPlaceOn();
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void FastSymmetricForcesDemonsRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>::ApplyUpdate(
    const TimeStepType& dt)
{
    DeformationFieldType* update = this->_prepareUpdate(dt);
    m_Adder->SetInput1(this->GetOutput());
    m_Adder->SetInput2(update);
    m_Adder->GetOutput()->SetRequestedRegion(this->GetOutput()->GetRequestedRegion());
    m_Adder->Update();
    this->GraftOutput(m_Adder->GetOutput());
    this->_finishUpdate();
}

} // namespace qvitk

#endif

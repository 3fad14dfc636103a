#ifndef LIBTILEMERGE_ITKDIFFEOMORPHICDEMONSREGISTRATIONFILTER_H
#define LIBTILEMERGE_ITKDIFFEOMORPHICDEMONSREGISTRATIONFILTER_H

#include <libtilemerge/itkESMDemonsRegistrationFilterBase.h>
#include <libtilemerge/itkExponentialDeformationFieldImageFilter.h>

#include <itkAddImageFilter.h>
#include <itkWarpVectorImageFilter.h>

namespace qvitk {

// Dense demons with compositive updates that keep the field invertible: each iteration turns s
// into S_f(e + s o (Id + e)), e being exp(S_u(dt * u)) (or Id + u to first order), u the ESM demons
// function's update field, S_u and S_f the base's optional Gaussian smoothings. The number of
// squarings follows the maximum update step length L: ceil(log2(L) + 2) when L > 0, automatic
// (at most 2000) otherwise. The function's settings and results are reached through this filter;
// a function of another type is refused.
template <class TFixedImage, class TMovingImage, class TDeformationField>
class ITK_TEMPLATE_EXPORT DiffeomorphicDemonsRegistrationFilter
    : public ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(DiffeomorphicDemonsRegistrationFilter);

    typedef DiffeomorphicDemonsRegistrationFilter Self;
    typedef ESMDemonsRegistrationFilterBase<TFixedImage, TMovingImage, TDeformationField> Superclass;
    typedef itk::SmartPointer<Self> Pointer;
    typedef itk::SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(DiffeomorphicDemonsRegistrationFilter, PDEDeformableRegistrationFilter);

    typedef TDeformationField DeformationFieldType;
    typedef typename Superclass::TimeStepType TimeStepType;
    typedef typename Superclass::DemonsRegistrationFunctionType DemonsRegistrationFunctionType;
    typedef typename Superclass::GradientType GradientType;

    virtual void SetUseFirstOrderExp(bool firstOrder)
    {
        if (m_UseFirstOrderExp != firstOrder) {
            m_UseFirstOrderExp = firstOrder;
            this->Modified();
        }
    }
    virtual bool GetUseFirstOrderExp() const { return m_UseFirstOrderExp; }
    virtual void UseFirstOrderExpOn() { SetUseFirstOrderExp(true); }
    virtual void UseFirstOrderExpOff() { SetUseFirstOrderExp(false); }

protected:
    DiffeomorphicDemonsRegistrationFilter();
    ~DiffeomorphicDemonsRegistrationFilter() override = default;

    void ApplyUpdate(const TimeStepType& dt) override;

private:
    typedef itk::AddImageFilter<DeformationFieldType, DeformationFieldType, DeformationFieldType> AdderType;
    typedef itk::ExponentialDeformationFieldImageFilter<DeformationFieldType, DeformationFieldType> ExponentiatorType;
    typedef itk::WarpVectorImageFilter<DeformationFieldType, DeformationFieldType, DeformationFieldType>
        VectorWarperType;
    typedef VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<DeformationFieldType, double>
        FieldInterpolatorType;
    typename ExponentiatorType::Pointer m_Exponentiator;
    typename VectorWarperType::Pointer m_Warper;
    typename AdderType::Pointer m_Adder;
    bool m_UseFirstOrderExp;
};

} // namespace qvitk

#ifndef ITK_MANUAL_INSTANTIATION
#include <libtilemerge/itkDiffeomorphicDemonsRegistrationFilter.hxx>
#endif

namespace qvitk {
extern template class DiffeomorphicDemonsRegistrationFilter<itk::Image<float, 2u>, itk::Image<float, 2u>,
                                                            itk::Image<itk::Vector<float, 2u>, 2u>>;
extern template class DiffeomorphicDemonsRegistrationFilter<itk::Image<float, 2u>, itk::Image<float, 2u>,
                                                            itk::Image<itk::Vector<double, 2u>, 2u>>;
extern template class DiffeomorphicDemonsRegistrationFilter<itk::Image<float, 3u>, itk::Image<float, 3u>,
                                                            itk::Image<itk::Vector<float, 3u>, 3u>>;
} // namespace qvitk

#endif

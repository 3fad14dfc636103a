#ifndef LIBTILEMERGE_ITKESMDEMONSREGISTRATIONFILTERBASE_H
#define LIBTILEMERGE_ITKESMDEMONSREGISTRATIONFILTERBASE_H

#include <libtilemerge/itkESMDemonsRegistrationFunction.h>
#include <libtilemerge/itkMultiplyByConstantImageFilter.h>

#include <itkPDEDeformableRegistrationFilter.h>

namespace qvitk {

// What the fast symmetric-forces and the diffeomorphic demons filters share: the ESM demons
// function installed at construction and reached through the filter (a function of another
// type is refused with the caller's texts), the update buffer, and the first and last steps of
// applying an update (update smoothing and time-step scaling; RMS change and field smoothing).
template <class TFixedImage, class TMovingImage, class TDeformationField>
class ITK_TEMPLATE_EXPORT ESMDemonsRegistrationFilterBase
    : public itk::PDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(ESMDemonsRegistrationFilterBase);

    typedef ESMDemonsRegistrationFilterBase Self;
    typedef itk::PDEDeformableRegistrationFilter<TFixedImage, TMovingImage, TDeformationField> Superclass;
    typedef itk::SmartPointer<Self> Pointer;
    typedef itk::SmartPointer<const Self> ConstPointer;

    itkTypeMacro(ESMDemonsRegistrationFilterBase, PDEDeformableRegistrationFilter);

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
    // resultCastMessage: the text of GetMetric and GetRMSChange when the function is foreign.
    explicit ESMDemonsRegistrationFilterBase(const char* resultCastMessage);
    ~ESMDemonsRegistrationFilterBase() override = default;

    void PrintSelf(std::ostream& os, itk::Indent indent) const override;
    void InitializeIteration() override;
    void AllocateUpdateBuffer() override;

    // Marks the update modified, smooths it when asked and scales it by dt in place (printing
    // "Using timestep: " when dt is not 1); returns the update buffer.
    DeformationFieldType* _prepareUpdate(const TimeStepType& dt);
    // After the new field is in the output: the RMS change for the halting test, then the
    // field smoothing when asked.
    void _finishUpdate();

    DemonsRegistrationFunctionType* _function(const char* message) const;

private:
    typedef itk::MultiplyByConstantImageFilter<DeformationFieldType, double, DeformationFieldType> MultiplierType;
    typename MultiplierType::Pointer m_Multiplier;
    const char* _resultCastMessage;
};

} // namespace qvitk

#ifndef ITK_MANUAL_INSTANTIATION
#include <libtilemerge/itkESMDemonsRegistrationFilterBase.hxx>
#endif

namespace qvitk {
extern template class ESMDemonsRegistrationFilterBase<itk::Image<float, 2u>, itk::Image<float, 2u>,
                                                      itk::Image<itk::Vector<float, 2u>, 2u>>;
extern template class ESMDemonsRegistrationFilterBase<itk::Image<float, 2u>, itk::Image<float, 2u>,
                                                      itk::Image<itk::Vector<double, 2u>, 2u>>;
extern template class ESMDemonsRegistrationFilterBase<itk::Image<float, 3u>, itk::Image<float, 3u>,
                                                      itk::Image<itk::Vector<float, 3u>, 3u>>;
} // namespace qvitk

#endif

/*
 * Declares the per-pixel force and the statistics that go with it. InitializeIteration prepares
 * the warped image, the normalizer and the gradient calculators; ComputeUpdate then only reads
 * them and writes to the accumulator it is given. GetGlobalDataPointer creates such an accumulator
 * and ReleaseGlobalDataPointer merges it into the shared sums and frees it. The gradient type and
 * the intensity threshold are read for each pixel, whereas the step length takes effect at the
 * next InitializeIteration.
 */
#ifndef LIBTILEMERGE_ITKESMDEMONSREGISTRATIONFUNCTION_H
#define LIBTILEMERGE_ITKESMDEMONSREGISTRATIONFUNCTION_H

#include <itkCentralDifferenceImageFunction.h>
#include <itkInterpolateImageFunction.h>
#include <itkPDEDeformableRegistrationFunction.h>
#include <itkWarpImageFilter.h>

#include <mutex>

namespace qvitk {

// Demons force of the efficient second-order family for dense filters: the fixed image against
// the moving image warped once per iteration through the current field, with the fixed, the
// warped moving, their symmetric sum, or the moving gradient at the mapped point. Pixels whose
// warped value is the padding value (mapped outside the moving image) get a zero update and are
// not counted. The update length is bounded by MaximumUpdateStepLength (in root-mean-square
// spacings) when it is positive. ComputeUpdate may run on several threads, each with its own
// global data; ReleaseGlobalDataPointer merges them under a lock.
template <class TFixedImage, class TMovingImage, class TDeformationField>
class ITK_TEMPLATE_EXPORT ESMDemonsRegistrationFunction
    : public itk::PDEDeformableRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(ESMDemonsRegistrationFunction);

    typedef ESMDemonsRegistrationFunction Self;
    typedef itk::PDEDeformableRegistrationFunction<TFixedImage, TMovingImage, TDeformationField> Superclass;
    typedef itk::SmartPointer<Self> Pointer;
    typedef itk::SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(ESMDemonsRegistrationFunction, PDEDeformableRegistrationFunction);

    static constexpr unsigned int ImageDimension = TFixedImage::ImageDimension;
    typedef TFixedImage FixedImageType;
    typedef TMovingImage MovingImageType;
    typedef TDeformationField DeformationFieldType;
    typedef typename Superclass::PixelType PixelType;
    typedef typename Superclass::NeighborhoodType NeighborhoodType;
    typedef typename Superclass::FloatOffsetType FloatOffsetType;
    typedef typename Superclass::TimeStepType TimeStepType;
    typedef typename FixedImageType::SpacingType SpacingType;
    typedef typename FixedImageType::PointType PointType;
    typedef itk::InterpolateImageFunction<MovingImageType, double> InterpolatorType;
    // The fixed gradient is evaluated at integer indices, so float coordinates are enough here;
    // the moving gradient is evaluated at mapped, non-integer points and uses double.
    typedef itk::CentralDifferenceImageFunction<FixedImageType, float> GradientCalculatorType;
    typedef itk::CentralDifferenceImageFunction<MovingImageType, double> MovingGradientCalculatorType;
    // The output type is the fixed image's, since the warped image is laid out on the fixed grid
    // and read with the fixed image's indices.
    typedef itk::WarpImageFilter<MovingImageType, FixedImageType, DeformationFieldType> WarperType;

    // Symmetric and WarpedMoving need differences taken on the warped image, while Fixed and
    // MappedMoving skip that work. A value outside these four makes ComputeUpdate throw.
    enum GradientType
    {
        Symmetric = 0,
        Fixed = 1,
        WarpedMoving = 2,
        MappedMoving = 3
    };

    void SetMovingImageInterpolator(InterpolatorType* interpolator);
    InterpolatorType* GetMovingImageInterpolator() { return m_MovingImageInterpolator; }

    // Has to run before the ComputeUpdate calls of each iteration, since the warped image depends
    // on the current field.
    void InitializeIteration() override;
    PixelType ComputeUpdate(const NeighborhoodType& neighborhood, void* globalData,
                            const FloatOffsetType& offset = FloatOffsetType(0.0)) override;
    // Ignores the accumulated data: the step is the 1.0 set by the constructor, and no method here
    // changes it.
    TimeStepType ComputeGlobalTimeStep(void*) const override { return m_TimeStep; }
    // The caller owns the returned block until it passes it, exactly once, to
    // ReleaseGlobalDataPointer.
    void* GetGlobalDataPointer() const override;
    void ReleaseGlobalDataPointer(void* globalData) const override;

    virtual double GetMetric() const { return m_Metric; }
    virtual const double& GetRMSChange() const { return m_RMSChange; }
    virtual void SetIntensityDifferenceThreshold(double threshold) { m_IntensityDifferenceThreshold = threshold; }
    virtual double GetIntensityDifferenceThreshold() const { return m_IntensityDifferenceThreshold; }
    virtual void SetMaximumUpdateStepLength(double length) { m_MaximumUpdateStepLength = length; }
    virtual double GetMaximumUpdateStepLength() const { return m_MaximumUpdateStepLength; }
    virtual void SetUseGradientType(GradientType type) { m_UseGradientType = type; }
    virtual GradientType GetUseGradientType() const { return m_UseGradientType; }

protected:
    ESMDemonsRegistrationFunction();
    ~ESMDemonsRegistrationFunction() override = default;

    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

    // Running sums of one thread, kept apart so that ComputeUpdate needs no lock per pixel.
    struct GlobalDataStruct
    {
        double m_SumOfSquaredDifference;
        unsigned long m_NumberOfPixelsProcessed;
        double m_SumOfSquaredChange;
    };

private:
    SpacingType m_FixedImageSpacing;
    PointType m_FixedImageOrigin;
    // Mean squared spacing times the squared step length, or -1 for no bound. Spacings 1 and 2
    // with length 0.5 give (1 + 4) * 0.25 / 2 = 0.625, and no update is longer than its square
    // root, about 0.79.
    double m_Normalizer;
    typename GradientCalculatorType::Pointer m_FixedImageGradientCalculator;
    typename MovingGradientCalculatorType::Pointer m_MappedMovingImageGradientCalculator;
    GradientType m_UseGradientType;
    // The warper holds this same object, so the two have to be changed together.
    typename InterpolatorType::Pointer m_MovingImageInterpolator;
    typename WarperType::Pointer m_MovingImageWarper;
    TimeStepType m_TimeStep;
    // Below this the division is skipped and the update stays zero.
    double m_DenominatorThreshold;
    double m_IntensityDifferenceThreshold;
    double m_MaximumUpdateStepLength;
    // The statistics are mutable because ReleaseGlobalDataPointer, which updates them, is const.
    mutable double m_Metric;
    mutable double m_SumOfSquaredDifference;
    mutable unsigned long m_NumberOfPixelsProcessed;
    mutable double m_RMSChange;
    mutable double m_SumOfSquaredChange;
    mutable std::mutex m_MetricCalculationLock;
};

} // namespace qvitk

#ifndef ITK_MANUAL_INSTANTIATION
#include <libtilemerge/itkESMDemonsRegistrationFunction.hxx>
#endif

namespace qvitk {
// Including files do not instantiate these three types themselves; each needs one explicit
// instantiation in a source file, or linking fails.
extern template class ESMDemonsRegistrationFunction<itk::Image<float, 2u>, itk::Image<float, 2u>,
                                                    itk::Image<itk::Vector<float, 2u>, 2u>>;
extern template class ESMDemonsRegistrationFunction<itk::Image<float, 2u>, itk::Image<float, 2u>,
                                                    itk::Image<itk::Vector<double, 2u>, 2u>>;
extern template class ESMDemonsRegistrationFunction<itk::Image<float, 3u>, itk::Image<float, 3u>,
                                                    itk::Image<itk::Vector<float, 3u>, 3u>>;
} // namespace qvitk

#endif

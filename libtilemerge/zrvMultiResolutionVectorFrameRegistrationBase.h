#ifndef LIBTILEMERGE_ZRVMULTIRESOLUTIONVECTORFRAMEREGISTRATIONBASE_H
#define LIBTILEMERGE_ZRVMULTIRESOLUTIONVECTORFRAMEREGISTRATIONBASE_H

#include <libtilemerge/zrvVectorFrame.h>

#include <itkArray.h>
#include <itkImage.h>
#include <itkImageToImageMetric.h>
#include <itkInterpolateImageFunction.h>
#include <itkPointSetToImageMetric.h>
#include <itkProcessObject.h>
#include <itkRecursiveMultiResolutionPyramidImageFilter.h>
#include <itkSingleValuedNonLinearOptimizer.h>
#include <itkTransform.h>

#include <limits>
#include <utility>
#include <vector>

namespace itk {

// Coarse-to-fine registration of a fibre frame (fixed) to a moving image: image levels
// 0 … L − 2 compare the pyramid of the frame's interpolation image with the moving pyramid
// through the image-to-image metric; the last level compares the fibre values at their
// centres with the full-resolution moving image through the point-set-to-image metric.
// The window [FirstLevel, FinalLevel] runs the image levels FirstLevel … min(FinalLevel,
// L − 2), then the fibre level when FinalLevel ≥ L − 1. Each level starts from the result
// of the one before; an IterationEvent precedes every image level and the fibre level, and
// StopRegistration() from an observer stops the run before the next level.
// The moving pyramid's input comes from the derived method (an image, or another frame's
// interpolation image). Components are the caller's and shared, never copied.
template <typename TVectorFrame, typename TMovingImage, typename TRealPixelType>
class MultiResolutionVectorFrameRegistrationBase : public ProcessObject
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(MultiResolutionVectorFrameRegistrationBase);

    using Self = MultiResolutionVectorFrameRegistrationBase;
    using Superclass = ProcessObject;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;

    static constexpr unsigned int Dimension = TVectorFrame::PointDimension;
    using VectorFrameType = TVectorFrame;
    using FixedImageType = typename TVectorFrame::ImageType;
    using MovingInputImageType = TMovingImage;
    using RealImageType = Image<TRealPixelType, Dimension>;
    using PointSetToImageMetricType = PointSetToImageMetric<TVectorFrame, RealImageType>;
    using ImageToImageMetricType = ImageToImageMetric<RealImageType, RealImageType>;
    using OptimizerType = SingleValuedNonLinearOptimizer;
    using TransformType = Transform<double, Dimension, Dimension>;
    using InterpolatorType = InterpolateImageFunction<RealImageType, double>;
    using FixedPyramidType = RecursiveMultiResolutionPyramidImageFilter<FixedImageType, RealImageType>;
    using MovingPyramidType = RecursiveMultiResolutionPyramidImageFilter<TMovingImage, RealImageType>;
    using ParametersType = Array<double>;
    using EvaluationResult = std::vector<std::pair<double, Array<double>>>;

    itkTypeMacro(MultiResolutionVectorFrameRegistrationBase, ProcessObject);

    itkSetConstObjectMacro(FixedVectorFrame, VectorFrameType);
    itkGetConstObjectMacro(FixedVectorFrame, VectorFrameType);
    itkSetObjectMacro(Optimizer, OptimizerType);
    itkGetModifiableObjectMacro(Optimizer, OptimizerType);
    itkSetObjectMacro(ImageToImageMetric, ImageToImageMetricType);
    itkGetModifiableObjectMacro(ImageToImageMetric, ImageToImageMetricType);
    itkSetObjectMacro(PointSetToImageMetric, PointSetToImageMetricType);
    itkGetModifiableObjectMacro(PointSetToImageMetric, PointSetToImageMetricType);
    itkSetObjectMacro(Transform, TransformType);
    itkGetModifiableObjectMacro(Transform, TransformType);
    itkSetObjectMacro(ImageInterpolator, InterpolatorType);
    itkGetModifiableObjectMacro(ImageInterpolator, InterpolatorType);
    itkSetObjectMacro(FixedPyramid, FixedPyramidType);
    itkGetModifiableObjectMacro(FixedPyramid, FixedPyramidType);
    itkSetObjectMacro(MovingPyramid, MovingPyramidType);
    itkGetModifiableObjectMacro(MovingPyramid, MovingPyramidType);
    itkSetMacro(NumberOfLevels, unsigned long);
    itkGetConstMacro(NumberOfLevels, unsigned long);
    itkSetMacro(FirstLevel, unsigned long);
    itkGetConstMacro(FirstLevel, unsigned long);
    itkSetMacro(FinalLevel, unsigned long);
    itkGetConstMacro(FinalLevel, unsigned long);
    itkSetMacro(CurrentLevel, unsigned long);
    itkGetConstMacro(CurrentLevel, unsigned long);
    itkSetMacro(InitialTransformParameters, ParametersType);
    itkGetConstReferenceMacro(InitialTransformParameters, ParametersType);
    itkSetMacro(InitialTransformParametersOfNextLevel, ParametersType);
    itkGetConstReferenceMacro(InitialTransformParametersOfNextLevel, ParametersType);
    itkGetConstReferenceMacro(LastTransformParameters, ParametersType);

    void StartRegistration();
    void StopRegistration() { m_Stop = true; }

    // |value| of the point-set metric at every candidate, last candidate first; nothing is
    // optimised or sorted. Every candidate must have the transform's parameter count. An
    // empty list gives an empty result without touching anything.
    EvaluationResult EvaluateInitialParameters(std::vector<ParametersType> candidates);

    void PreparePyramids();
    void Initialize();
    void LastInitialize();

protected:
    // emptyParameters: the parameter arrays start (and a failed level initialisation leaves
    // the last parameters) empty, else as one element holding 0.
    explicit MultiResolutionVectorFrameRegistrationBase(bool emptyParameters);
    ~MultiResolutionVectorFrameRegistrationBase() override = default;
    void PrintSelf(std::ostream& os, Indent indent) const override;

    // The moving pyramid's input, checked as the derived method names it (throws when absent).
    virtual const MovingInputImageType* GetCheckedMovingPyramidInput() = 0;
    virtual void PrintMoving(std::ostream& os, Indent indent) const = 0;

private:
    void RunLevel(bool fibreLevel);

    typename PointSetToImageMetricType::Pointer m_PointSetToImageMetric;
    typename ImageToImageMetricType::Pointer m_ImageToImageMetric;
    typename OptimizerType::Pointer m_Optimizer;
    typename VectorFrameType::ConstPointer m_FixedVectorFrame;
    typename TransformType::Pointer m_Transform;
    typename InterpolatorType::Pointer m_ImageInterpolator;
    typename MovingPyramidType::Pointer m_MovingPyramid;
    typename FixedPyramidType::Pointer m_FixedPyramid;
    ParametersType m_InitialTransformParameters;
    ParametersType m_InitialTransformParametersOfNextLevel;
    ParametersType m_LastTransformParameters;
    ParametersType m_FailedInitializationParameters;
    unsigned long m_NumberOfLevels = 1;
    unsigned long m_FirstLevel = 0;
    unsigned long m_FinalLevel = std::numeric_limits<unsigned long>::max();
    unsigned long m_CurrentLevel = 0;
    bool m_Stop = false;
};

extern template class MultiResolutionVectorFrameRegistrationBase<VectorFrame<float, double, Image<float, 2u>>,
                                                                 Image<float, 2u>, float>;

} // namespace itk

#endif

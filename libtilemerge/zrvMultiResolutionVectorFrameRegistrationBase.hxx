/*
 * Runs one optimiser through a series of levels, handing the position found at one level to the
 * next as its start. StartRegistration() builds both pyramids with PreparePyramids(), then has
 * RunLevel() connect metric, transform and optimiser through Initialize() for an image level or
 * LastInitialize() for the fibre level. EvaluateInitialParameters() shares the preparation and the
 * fibre-level setup but only scores candidates. The current level, the next start position and the
 * last result are members, so observers can read them between levels.
 */
#ifndef LIBTILEMERGE_ZRVMULTIRESOLUTIONVECTORFRAMEREGISTRATIONBASE_HXX
#define LIBTILEMERGE_ZRVMULTIRESOLUTIONVECTORFRAMEREGISTRATIONBASE_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/zrvMultiResolutionVectorFrameRegistrationBase.h>

#include <cmath>

namespace itk {

// Only the pyramids are created here; metrics, optimiser, transform and interpolator stay null
// until the caller sets them.
template <typename TVectorFrame, typename TMovingImage, typename TRealPixelType>
MultiResolutionVectorFrameRegistrationBase<
    TVectorFrame, TMovingImage, TRealPixelType>::MultiResolutionVectorFrameRegistrationBase(bool emptyParameters)
    : m_MovingPyramid(MovingPyramidType::New()), m_FixedPyramid(FixedPyramidType::New())
{
    if (!emptyParameters)
        for (ParametersType* p : {&m_InitialTransformParameters, &m_InitialTransformParametersOfNextLevel,
                                  &m_LastTransformParameters, &m_FailedInitializationParameters}) {
            // One zero is a placeholder: PreparePyramids() rejects it for a transform with any
            // other parameter count than 1.
            p->SetSize(1);
            p->Fill(0.0);
        }
}

// Checks the inputs and computes all levels of both pyramids up front. It has to run before
// Initialize() or LastInitialize(), which fetch pyramid outputs.
template <typename TVectorFrame, typename TMovingImage, typename TRealPixelType>
void MultiResolutionVectorFrameRegistrationBase<TVectorFrame, TMovingImage, TRealPixelType>::PreparePyramids()
{
    // Resets the running start position, so a repeated run begins at the caller's parameters and
    // not at an earlier result.
    m_InitialTransformParametersOfNextLevel = m_InitialTransformParameters;
    if (!m_Transform)
        QV_ITK_EXCEPTION(<< "Transform is not present");
    if (m_InitialTransformParameters.Size() != m_Transform->GetNumberOfParameters())
        QV_ITK_EXCEPTION(<< "Size mismatch between initial parameter and transform");
    if (!m_FixedVectorFrame)
        QV_ITK_EXCEPTION(<< "FixedVectorFrame is not present");
    const TMovingImage* moving = GetCheckedMovingPyramidInput();
    if (!m_FixedPyramid)
        QV_ITK_EXCEPTION(<< "Fixed image pyramid is not present");
    if (!m_MovingPyramid)
        QV_ITK_EXCEPTION(<< "Moving image pyramid is not present");
    // The level count is unsigned: 0 would make NumberOfLevels − 1 wrap to a huge number in the
    // level loop and the fibre level.
    if (m_NumberOfLevels < 1)
        QV_ITK_EXCEPTION(<< "There should at least be one level");
    if (!m_FixedVectorFrame->GetInterpolation())
        QV_ITK_EXCEPTION(<< "FixedVectorFrame has no interpolation image");

    // Both pyramids get the same count, so one index picks matching levels. Index 0 is the
    // coarsest: the default schedule for three levels shrinks by 4, 2 and 1. When the count
    // changes, the pyramid replaces a schedule set earlier with its default.
    m_FixedPyramid->SetNumberOfLevels(static_cast<unsigned int>(m_NumberOfLevels));
    m_FixedPyramid->SetInput(m_FixedVectorFrame->GetInterpolation());
    m_FixedPyramid->UpdateLargestPossibleRegion();
    m_MovingPyramid->SetNumberOfLevels(static_cast<unsigned int>(m_NumberOfLevels));
    m_MovingPyramid->SetInput(moving);
    m_MovingPyramid->UpdateLargestPossibleRegion();
}

// Sets up the image level m_CurrentLevel, which must be below the number of levels. It can be
// called on its own, so it checks its components again.
template <typename TVectorFrame, typename TMovingImage, typename TRealPixelType>
void MultiResolutionVectorFrameRegistrationBase<TVectorFrame, TMovingImage, TRealPixelType>::Initialize()
{
    if (!m_ImageToImageMetric)
        QV_ITK_EXCEPTION(<< "Image To Image Metric is not present");
    if (!m_Optimizer)
        QV_ITK_EXCEPTION(<< "Optimizer is not present");
    if (!m_Transform)
        QV_ITK_EXCEPTION(<< "Transform is not present");
    if (!m_ImageInterpolator)
        QV_ITK_EXCEPTION(<< "Image Interpolator is not present");

    const unsigned int level = static_cast<unsigned int>(m_CurrentLevel);
    RealImageType* fixed = m_FixedPyramid->GetOutput(level);
    m_ImageToImageMetric->SetFixedImage(fixed);
    m_ImageToImageMetric->SetMovingImage(m_MovingPyramid->GetOutput(level));
    m_ImageToImageMetric->SetTransform(m_Transform);
    m_ImageToImageMetric->SetInterpolator(m_ImageInterpolator);
    m_ImageToImageMetric->SetFixedImageRegion(fixed->GetLargestPossibleRegion());
    // Comes after all the metric's inputs are set, because it validates and prepares what it has
    // been given.
    m_ImageToImageMetric->Initialize();

    m_Optimizer->SetCostFunction(m_ImageToImageMetric);
    m_Optimizer->SetInitialPosition(OptimizerType::ParametersType(m_InitialTransformParametersOfNextLevel));
}

// Sets up the fibre level. It ignores m_CurrentLevel and takes the last pyramid output, index 2 of
// 3 levels, which is why candidates can be scored without walking through the levels.
template <typename TVectorFrame, typename TMovingImage, typename TRealPixelType>
void MultiResolutionVectorFrameRegistrationBase<TVectorFrame, TMovingImage, TRealPixelType>::LastInitialize()
{
    if (!m_PointSetToImageMetric)
        QV_ITK_EXCEPTION(<< "Point Set To Image Metric is not present");
    if (!m_Optimizer)
        QV_ITK_EXCEPTION(<< "Optimizer is not present");
    if (!m_Transform)
        QV_ITK_EXCEPTION(<< "Transform is not present");
    if (!m_ImageInterpolator)
        QV_ITK_EXCEPTION(<< "Image Interpolator is not present");

    m_PointSetToImageMetric->SetFixedPointSet(m_FixedVectorFrame);
    m_PointSetToImageMetric->SetMovingImage(
        m_MovingPyramid->GetOutput(static_cast<unsigned int>(m_NumberOfLevels - 1)));
    m_PointSetToImageMetric->SetTransform(m_Transform);
    m_PointSetToImageMetric->SetInterpolator(m_ImageInterpolator);
    m_PointSetToImageMetric->Initialize();

    m_Optimizer->SetCostFunction(m_PointSetToImageMetric);
    m_Optimizer->SetInitialPosition(OptimizerType::ParametersType(m_InitialTransformParametersOfNextLevel));
}

// Runs one level and records where it ended. A failure is passed on to the caller, and
// m_LastTransformParameters tells how far the level got.
template <typename TVectorFrame, typename TMovingImage, typename TRealPixelType>
void MultiResolutionVectorFrameRegistrationBase<TVectorFrame, TMovingImage, TRealPixelType>::RunLevel(bool fibreLevel)
{
    try {
        if (fibreLevel)
            LastInitialize();
        else
            Initialize();
    } catch (ExceptionObject&) {
        // The optimiser never started, so the placeholder replaces an earlier level's result that
        // could be mistaken for this one's.
        m_LastTransformParameters = m_FailedInitializationParameters;
        throw;
    }
    try {
        m_Optimizer->StartOptimization();
    } catch (ExceptionObject&) {
        // Here the optimiser did start, so the position it had reached is kept.
        m_LastTransformParameters = m_Optimizer->GetCurrentPosition();
        throw;
    }
    m_LastTransformParameters = m_Optimizer->GetCurrentPosition();
    // Metric evaluations can leave the shared transform at some trial position, so it is set to
    // the final one explicitly.
    m_Transform->SetParameters(typename TransformType::ParametersType(m_LastTransformParameters));
}

// Walks the image levels inside the window, then the fibre level. With 4 levels, FirstLevel 1 and
// no upper limit, it runs image levels 1 and 2 and then the fibres; with FinalLevel 1 it runs
// image level 1 only. A single level means fibres only.
template <typename TVectorFrame, typename TMovingImage, typename TRealPixelType>
void MultiResolutionVectorFrameRegistrationBase<TVectorFrame, TMovingImage, TRealPixelType>::StartRegistration()
{
    // Cleared at the start, so a stop requested before this call has no effect.
    m_Stop = false;
    PreparePyramids();
    m_CurrentLevel = m_FirstLevel;
    while (m_CurrentLevel <= m_FinalLevel && m_CurrentLevel < m_NumberOfLevels - 1) {
        itkDebugMacro("Level " << m_CurrentLevel);
        // Sent before the level is set up, so an observer can still adjust the optimiser or the
        // next start position for it.
        this->InvokeEvent(IterationEvent());
        if (m_Stop)
            break;
        RunLevel(false);
        m_InitialTransformParametersOfNextLevel = m_LastTransformParameters;
        ++m_CurrentLevel;
    }
    // Also sent after a stop, or when FinalLevel leaves the fibre level out, so it does not by
    // itself mean that the fibre level follows.
    this->InvokeEvent(IterationEvent());
    if (!m_Stop && m_FinalLevel >= m_NumberOfLevels - 1) {
        itkDebugMacro("Final Level");
        RunLevel(true);
    }
}

// Scores starting positions without moving the optimiser. The candidates come by value because the
// list is emptied on the way.
template <typename TVectorFrame, typename TMovingImage, typename TRealPixelType>
auto MultiResolutionVectorFrameRegistrationBase<TVectorFrame, TMovingImage, TRealPixelType>::EvaluateInitialParameters(
    std::vector<ParametersType> candidates) -> EvaluationResult
{
    EvaluationResult result;
    if (candidates.empty())
        return result;
    // One candidate has to stand in as the initial parameters to pass the size check in
    // PreparePyramids(); it remains set afterwards.
    m_InitialTransformParameters = candidates.back();
    PreparePyramids();
    // A candidate of another length would be read past its end by the transform.
    for (const ParametersType& p : candidates)
        if (p.Size() != m_Transform->GetNumberOfParameters())
            QV_ITK_EXCEPTION(<< "Size mismatch between initial parameter and transform");
    // Connects the optimiser too, so one must be present even though it is not started.
    LastInitialize();
    result.reserve(candidates.size());
    // Works from the back: candidates A, B, C give results for C, B, A. Each result carries its
    // parameters, so callers need not rely on the order.
    while (!candidates.empty()) {
        const ParametersType& p = candidates.back();
        const double v = std::fabs(m_PointSetToImageMetric->GetValue(typename TransformType::ParametersType(p)));
        // Copies p before pop_back() destroys the element it refers to.
        result.emplace_back(v, p);
        candidates.pop_back();
    }
    return result;
}

template <typename TVectorFrame, typename TMovingImage, typename TRealPixelType>
void MultiResolutionVectorFrameRegistrationBase<TVectorFrame, TMovingImage, TRealPixelType>::PrintSelf(
    std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "PointSetToImageMetric: " << m_PointSetToImageMetric.GetPointer() << std::endl;
    os << indent << "ImageToImageMetric: " << m_ImageToImageMetric.GetPointer() << std::endl;
    os << indent << "Optimizer: " << m_Optimizer.GetPointer() << std::endl;
    os << indent << "Transform: " << m_Transform.GetPointer() << std::endl;
    os << indent << "ImageInterpolator: " << m_ImageInterpolator.GetPointer() << std::endl;
    os << indent << "FixedVectorFrame: " << m_FixedVectorFrame.GetPointer() << std::endl;
    // The derived class prints its own moving source here, as this base knows it only as a pyramid
    // input.
    PrintMoving(os, indent);
    os << indent << "FixedPyramid: " << m_FixedPyramid.GetPointer() << std::endl;
    os << indent << "MovingPyramid: " << m_MovingPyramid.GetPointer() << std::endl;
    os << indent << "NumberOfLevels: " << m_NumberOfLevels << std::endl;
    os << indent << "CurrentLevel: " << m_CurrentLevel << std::endl;
    os << indent << "InitialTransformParameters: " << m_InitialTransformParameters << std::endl;
    os << indent << "InitialTransformParametersOfNextLevel: " << m_InitialTransformParametersOfNextLevel << std::endl;
    os << indent << "LastTransformParameters: " << m_LastTransformParameters << std::endl;
}

} // namespace itk

#endif

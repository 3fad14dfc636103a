/*
 * Matches one frame at a time to a mosaic of the others, adjusting its angle and shift while its
 * speed stays fixed. FrameToMosaicLinearRegistration has ConstructPartialLinearMosaic leave the
 * mosaic in m_TempPartialMosaic, optimizes against it, and lets _linearNextStep decide whether to
 * refine, restart within bounds or keep the result. The mosaic member is shared and the result
 * goes straight into m_GlobalLinearParameters, so these calls must not overlap. MakeWarpedFrame
 * and MakeWarpedPointSet serve the free-form stage: they place a frame's fibres by its stored
 * displacements.
 */
#ifndef LIBTILEMERGE_ZRVMOSAICMAKER_LINEAR_HXX
#define LIBTILEMERGE_ZRVMOSAICMAKER_LINEAR_HXX

// Linear stage: frame-to-mosaic registration with one parallelogram transform per frame.

#include <libtilemerge/zrvmosaicmaker.hxx>

namespace qv {

// Maps the other frames by their current placements and interpolates them on a grid around
// regframeID. The result replaces m_TempPartialMosaic. A negative sigma becomes half the core
// distance in pixels, measured on the finer axis.
template <class P, class W>
void ZRVMosaicMaker<P, W>::ConstructPartialLinearMosaic(double sigma, unsigned int regframeID)
{
    typedef itk::GaussianInterpolationPointSetToImageFilter<itk::GaussianInterpolationFloatPointSet, MosaicImageType>
        InterpolationType;
    typedef itk::TransformPointSetFilter<VectorFrameType, PointSetType, itk::Transform<double, 2u, 2u>> MapType;
    if (sigma < 0.0)
        sigma = 0.5 * m_InterCoreDistance / std::min(m_InputSpacing[0], m_InputSpacing[1]);
    if (regframeID >= m_NumFrames || m_GlobalLinearParameters.size() < m_NumFrames ||
        m_GlobalSpeedParameters.size() < m_NumFrames)
        QV_MOSMAKER_FAIL(RecoverableException, "MOSMAKER", "No such frame to register.");

    typename InterpolationType::Pointer interpolation = InterpolationType::New();
    // Counts inputs separately from frames so that their numbers have no gap: with 4 frames and
    // frame 1 left out, frames 0, 2 and 3 become inputs 0, 1 and 2.
    unsigned int k = 0;
    for (unsigned int j = 0; j < m_NumFrames; ++j) {
        if (j == regframeID)
            continue;
        typename MapType::Pointer map = MapType::New();
        map->SetInput(GetUsedInputVectorFrame(j));
        map->SetTransform(
            mosaicmaker_detail::placement(m_FrameCenter, m_GlobalLinearParameters[j], m_GlobalSpeedParameters[j]));
        map->Update();
        PointSetPointer mapped = map->GetOutput();
        // Detaches the points from the filter, which goes out of scope at the end of the
        // iteration.
        mapped->DisconnectPipeline();
        interpolation->SetInput(k++, mapped);
    }

    // Footprint: the placed corners of the frame's fibre bounding box.
    double bmin[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double bmax[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (auto it = m_FiberCenters->Begin(); it != m_FiberCenters->End(); ++it)
        for (unsigned int d = 0; d < 2; ++d) {
            bmin[d] = std::min(bmin[d], it.Value()[d]);
            bmax[d] = std::max(bmax[d], it.Value()[d]);
        }
    mosaicmaker_detail::ParallelogramType::Pointer own = mosaicmaker_detail::placement(
        m_FrameCenter, m_GlobalLinearParameters[regframeID], m_GlobalSpeedParameters[regframeID]);
    double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double hi[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    // Corners 0 to 3 are (min,min), (min,max), (max,min) and (max,max). A parallelogram transform
    // keeps straight edges straight, so the four placed corners bound the placed box.
    for (unsigned int corner = 0; corner < 4; ++corner) {
        mosaicmaker_detail::ParallelogramType::InputPointType c;
        c[0] = corner < 2 ? bmin[0] : bmax[0];
        c[1] = corner % 2 == 0 ? bmin[1] : bmax[1];
        const auto q = own->TransformPoint(c);
        for (unsigned int d = 0; d < 2; ++d) {
            lo[d] = std::min(lo[d], q[d]);
            hi[d] = std::max(hi[d], q[d]);
        }
    }
    typename MosaicImageType::PointType origin;
    typename MosaicImageType::SizeType size;
    for (unsigned int d = 0; d < 2; ++d) {
        // Adds a fifth of the extent on both sides, leaving room for the frame to shift. An extent
        // from 0 to 100 becomes -20 to 120, which at spacing 0.5 is 280 pixels.
        origin[d] = lo[d] - 0.2 * (hi[d] - lo[d]);
        const double farCorner = hi[d] + 0.2 * (hi[d] - lo[d]);
        size[d] = itk::SizeValueType(std::max(0.0, (farCorner - origin[d]) / m_InputSpacing[d]));
    }
    interpolation->SetSize(size);
    interpolation->SetSpacing(m_InputSpacing);
    interpolation->SetOrigin(origin);
    interpolation->SetSigma(sigma);
    // Pixels without nearby fibres get this value; the registration later compares against it to
    // build its mask.
    interpolation->SetOutsideValue(m_PartialReconsOutsideValue);
    interpolation->Update();
    m_TempPartialMosaic = interpolation->GetOutput();
    m_TempPartialMosaic->DisconnectPipeline();
}

// Judges how far a run has drifted from its start. A coarse result within the limits earns a
// full-resolution run; one parameter past its limit asks for the bounded run; otherwise the result
// is stored. A value exactly on its limit is neither inside nor beyond, so it is stored.
template <class P, class W>
typename ZRVMosaicMaker<P, W>::LinearNextStep ZRVMosaicMaker<P, W>::_linearNextStep(const itk::Array<double>& p,
                                                                                 const itk::Array<double>& init,
                                                                                 bool coarse) const
{
    // The angle may change by 18 degrees and the shift by five eighths of the field of view: with
    // a width of 200 the limit is 125, so a shift of 130 leads to the bounded run. The bounded
    // optimizer below repeats these numbers, so keep both in step.
    const double bounds[3] = {3.141592653589793 / 10.0, 5.0 * double(m_InputFOVx) * 0.125,
                              5.0 * double(m_InputFOVy) * 0.125};
    bool inside = true;
    bool beyond = false;
    for (unsigned int k = 0; k < 3; ++k) {
        const double d = std::fabs(p[k] - init[k]);
        inside = inside && d < bounds[k];
        beyond = beyond || d > bounds[k];
    }
    if (coarse && inside)
        return LinearFullResolutionRun;
    return beyond ? LinearBoundedRun : LinearStore;
}

// Refines the placement of one frame. The starting parameters are kept in initParam throughout,
// because drift is measured from them and the bounded run returns to them.
template <class P, class W>
void ZRVMosaicMaker<P, W>::FrameToMosaicLinearRegistration(unsigned int frameID, ProgressReporter reporter)
{
    typedef itk::DeformedRigid2DTransform<double> TransformType;
    typedef itk::CorrelationCoefficientPointSetToImageMetric<VectorFrameType, MosaicImageType> PointSetMetricType;
    typedef itk::CorrelationCoefficientImageToImageMetric<MosaicImageType, MosaicImageType> ImageMetricType;
    typedef itk::LinearInterpolateImageFunction<MosaicImageType, double> InterpolatorType;
    typedef itk::MultiResolutionVectorFrameToImageRegistrationMethod<VectorFrameType, MosaicImageType, float>
        MethodType;
    typedef typename MethodType::ParametersType ParametersType;

    // Must come first: the mosaic is the moving image below, and the minimum and the mask are
    // computed from it.
    ConstructPartialLinearMosaic(-1.0, frameID);
    reporter.increment(0.1);

    VectorFramePointer fixed = GetUsedInputVectorFrame(frameID);
    ParametersType initParam(3);
    for (unsigned int k = 0; k < 3; ++k)
        initParam[k] = m_GlobalLinearParameters[frameID](k);

    typename TransformType::Pointer transform = TransformType::New();
    typename PointSetMetricType::Pointer pointSetMetric = PointSetMetricType::New();
    typename ImageMetricType::Pointer imageMetric = ImageMetricType::New();
    typename InterpolatorType::Pointer interpolator = InterpolatorType::New();
    itk::FRPRPatchOptimizer::Pointer frpr = itk::FRPRPatchOptimizer::New();
    typename MethodType::Pointer method = MethodType::New();
    method->SetFixedVectorFrame(fixed);
    method->SetMovingImage(m_TempPartialMosaic);
    method->SetPointSetToImageMetric(pointSetMetric);
    method->SetImageToImageMetric(imageMetric);
    method->SetOptimizer(frpr);
    method->SetTransform(transform);
    method->SetImageInterpolator(interpolator);

    typename TransformType::InputPointType centre;
    centre[0] = m_FrameCenter[0];
    centre[1] = m_FrameCenter[1];
    transform->SetCenter(centre);
    // The frame was distorted by its own motion while the mosaic is already corrected, hence the
    // frame's speed as source and zero as target. Both are fixed; three parameters are optimized.
    typename TransformType::SpeedVectorType source(2), target(2);
    source[0] = m_GlobalSpeedParameters[frameID][0];
    source[1] = m_GlobalSpeedParameters[frameID][1];
    target.Fill(0.0);
    transform->SetSourceSpeedVector(source);
    transform->SetTargetSpeedVector(target);
    transform->SetParameters(typename TransformType::ParametersType(initParam));

    const unsigned int maxIterations = 100;
    frpr->SetMaximumIteration(maxIterations);
    frpr->SetStepLength(1.0);
    frpr->SetStepTolerance(0.001);
    frpr->SetValueTolerance(1e-6);
    // An angle in radians and a shift in length units differ widely in size, so they get different
    // scales.
    itk::FRPRPatchOptimizer::ScalesType scales(3);
    scales[0] = 1.0;
    scales[1] = 1e-4;
    scales[2] = 1e-4;
    frpr->SetScales(scales);
    if (m_Verbosity > 1)
        frpr->AddObserver(itk::IterationEvent(), itk::OptimizerCommandIterationUpdate::New().GetPointer());

    pointSetMetric->ReturnInverseOn();
    imageMetric->ReturnInverseOn();

    typedef itk::MinimumMaximumImageCalculator<MosaicImageType> MinMaxType;
    typename MinMaxType::Pointer minMax = MinMaxType::New();
    minMax->SetImage(m_TempPartialMosaic);
    minMax->ComputeMinimum();
    if (m_InputMask)
        imageMetric->SetFixedImageMask(m_InputMask);
    // If the minimum lies above the outside value, no pixel is uncovered and no mask is needed.
    // Otherwise uncovered pixels would count as signal in the correlation, so they are masked out.
    if (!(m_PartialReconsOutsideValue < minMax->GetMinimum())) {
        if (m_Verbosity > 1)
            std::cout << "Using a spatial mask" << std::endl;
        typedef itk::BinaryThresholdImageFilter<MosaicImageType, MaskImageType> ThresholdType;
        typename ThresholdType::Pointer threshold = ThresholdType::New();
        threshold->SetInput(m_TempPartialMosaic);
        // The mask starts one above the outside value: with 0, pixels from 1 upwards are used, and
        // fainter ones are left out with the uncovered ones.
        threshold->SetLowerThreshold(m_PartialReconsOutsideValue + 1.0f);
        threshold->SetInsideValue(1);
        threshold->Update();
        typename MaskImageType::Pointer maskImage = threshold->GetOutput();
        maskImage->DisconnectPipeline();
        typename MaskSpatialObjectType::Pointer spatialMask = MaskSpatialObjectType::New();
        spatialMask->SetImage(maskImage);
        spatialMask->Update();
        pointSetMetric->SetMovingImageMask(spatialMask);
        imageMetric->SetMovingImageMask(spatialMask);
    }

    // Measures the starting placement before the level count is set, since its value decides
    // between one and three levels.
    const typename MethodType::EvaluationResult valued =
        method->EvaluateInitialParameters(std::vector<ParametersType>(1, initParam));
    const double v = valued.front().first;

    itk::OptimizerCommandIterationUpdateForReporter::Pointer progress =
        itk::OptimizerCommandIterationUpdateForReporter::New();
    progress->reporter = &reporter;
    unsigned long levels = 1;
    // Below 0.7 the search is coarse first, then fine. Two runs of up to 100 iterations share half
    // of the progress, 0.0025 per iteration; the single run gets 0.005.
    if (v < 0.7) {
        levels = 3;
        progress->increment = float(0.5 / (2.0 * maxIterations));
    } else {
        progress->increment = float(0.5 / maxIterations);
    }
    frpr->AddObserver(itk::IterationEvent(), progress);
    method->SetNumberOfLevels(levels);

    // Runs one level, because first and final are the same. It uses whichever optimizer the method
    // holds at that moment, which is how the bounded run below reuses it.
    auto run = [&](unsigned long level, const ParametersType& start) {
        method->SetFirstLevel(level);
        method->SetFinalLevel(level);
        method->SetInitialTransformParameters(start);
        method->StartRegistration();
        return ParametersType(method->GetLastTransformParameters());
    };
    // With one level, level 0 is already full resolution. With three it is the coarsest and level
    // 2 the finest.
    ParametersType finalParameters = run(0, initParam);
    double linearCost = frpr->GetCurrentCost();
    LinearNextStep step = _linearNextStep(finalParameters, initParam, levels == 3);
    if (step == LinearFullResolutionRun) {
        finalParameters = run(2, finalParameters);
        linearCost = frpr->GetCurrentCost();
        // Passing false rules out another full-resolution answer, so what remains is storing or
        // the bounded run.
        step = _linearNextStep(finalParameters, initParam, false);
    }
    // The unbounded result is dropped here, as it went too far; the search begins again at
    // initParam.
    if (step == LinearBoundedRun) {
        if (m_Verbosity != 0)
            std::cout << "Run a bounded optimization" << std::endl;
        const double bound[3] = {3.141592653589793 / 10.0, 5.0 * double(m_InputFOVx) * 0.125,
                                 5.0 * double(m_InputFOVy) * 0.125};
        const unsigned int lbIterations = 500;
        itk::LBFGSBOptimizer::Pointer lbfgsb = itk::LBFGSBOptimizer::New();
        itk::LBFGSBOptimizer::BoundSelectionType rigboundSelect(3);
        itk::LBFGSBOptimizer::BoundValueType rigupperBound(3), riglowerBound(3);
        // In this optimizer the code 2 means a lower and an upper bound.
        rigboundSelect.Fill(2);
        for (unsigned int k = 0; k < 3; ++k) {
            rigupperBound[k] = initParam[k] + bound[k];
            riglowerBound[k] = initParam[k] - bound[k];
        }
        lbfgsb->SetBoundSelection(rigboundSelect);
        lbfgsb->SetUpperBound(rigupperBound);
        lbfgsb->SetLowerBound(riglowerBound);
        lbfgsb->SetCostFunctionConvergenceFactor(1e6);
        lbfgsb->SetProjectedGradientTolerance(1e-6);
        lbfgsb->SetMaximumNumberOfIterations(lbIterations);
        lbfgsb->SetMaximumNumberOfEvaluations(500);
        lbfgsb->SetMaximumNumberOfCorrections(5);
        if (m_Verbosity > 1)
            lbfgsb->AddObserver(itk::IterationEvent(), itk::OptimizerCommandIterationUpdate::New().GetPointer());
        itk::OptimizerCommandIterationUpdateForReporter::Pointer bounded =
            itk::OptimizerCommandIterationUpdateForReporter::New();
        bounded->reporter = &reporter;
        bounded->increment = float(0.2 / lbIterations);
        lbfgsb->AddObserver(itk::IterationEvent(), bounded);
        // Has to precede run, which would otherwise go on with the first optimizer.
        method->SetOptimizer(lbfgsb);
        finalParameters = run(0, initParam);
        // Starts from the coarse result, but the bounds stay centred on initParam, so both runs
        // together cannot leave the box.
        if (levels > 1)
            finalParameters = run(2, finalParameters);
        linearCost = lbfgsb->GetValue();
    }
    if (m_Verbosity != 0)
        std::cout << "Linear Result: Frame " << frameID << " - mosaic  = " << std::endl
                  << " Metric, parameters: " << linearCost << ", " << finalParameters << std::endl
                  << std::endl;
    // Takes effect at once: mosaics for the following frames use the new placement.
    for (unsigned int k = 0; k < 3; ++k)
        m_GlobalLinearParameters[frameID](k) = finalParameters[k];
    // Releases the image now instead of holding it until the next frame builds its own.
    m_TempPartialMosaic = nullptr;
    reporter.increment(1.0);
}

// Returns the frame with its points moved to centre plus displacement. The displacements have to
// exist with one entry per fibre, in the iteration order of m_FiberCenters; a missing or shorter
// field raises the exception.
template <class P, class W>
typename ZRVMosaicMaker<P, W>::VectorFramePointer ZRVMosaicMaker<P, W>::MakeWarpedFrame(unsigned int frameID)
{
    VectorFramePointer frame = GetUsedInputVectorFrame(frameID);
    const std::size_t n = m_FiberCenters->Size();
    if (frameID >= m_DeformationFieldParameters.size() || m_DeformationFieldParameters[frameID].size() != n)
        QV_MOSMAKER_FAIL(RecoverableException, "MOSMAKER", "The free-form transformations are not initialized.");
    const std::vector<DisplacementType>& d = m_DeformationFieldParameters[frameID];
    typename PointsContainer::Pointer points = PointsContainer::New();
    points->Reserve(n);
    std::size_t k = 0;
    for (auto it = m_FiberCenters->Begin(); it != m_FiberCenters->End(); ++it, ++k)
        points->SetElement(k, it.Value() + d[k]);
    frame->SetPoints(points);
    return frame;
}

// Same object seen through its point set type, so no points are copied. The returned pointer takes
// its reference before the temporary frame pointer is gone.
template <class P, class W>
typename ZRVMosaicMaker<P, W>::PointSetPointer ZRVMosaicMaker<P, W>::MakeWarpedPointSet(unsigned int frameID)
{
    return PointSetPointer(MakeWarpedFrame(frameID).GetPointer());
}

} // namespace qv

#endif

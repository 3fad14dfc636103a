/*
 * Refines the linear placement with one displacement per fibre and frame.
 * InitFreeFormTransformations has to run first: it turns the placements into displacements,
 * prepares the fibre pixels and label map, and fills m_PartialMosaicBuilder with the warped
 * frames. After that, a registration takes its frame out of the builder to get a mosaic of the
 * others, runs demons against it, and puts the frame back at its new points. Registrations run
 * concurrently, so the builder is used under m_Mutex. The builder and m_DeformationFieldParameters
 * must describe the same positions whenever the lock is free.
 */
#ifndef LIBTILEMERGE_ZRVMOSAICMAKER_FREEFORM_HXX
#define LIBTILEMERGE_ZRVMOSAICMAKER_FREEFORM_HXX

// Free-form stage: frame-to-mosaic registration with a dense deformation per frame.

#include <libtilemerge/zrvmosaicmaker.hxx>

namespace qv {

// Rebuilds the whole free-form state from the linear placements, discarding earlier displacements.
// It works with or without a task manager.
template <class P, class W>
void ZRVMosaicMaker<P, W>::InitFreeFormTransformations()
{
    typedef itk::Image<std::uint32_t, 2u> LabelImageType;
    if (m_GlobalLinearParameters.size() < m_NumFrames || m_GlobalSpeedParameters.size() < m_NumFrames)
        QV_MOSMAKER_FAIL(RecoverableException, "MOSMAKER", "The frame placements are not initialized.");
    const std::size_t F = m_FiberCenters->Size();
    const unsigned int N = m_NumFrames;
    // Sized up front, so concurrent tasks each replace their own element and the outer vector does
    // not move.
    m_DeformationFieldParameters.assign(N, std::vector<DisplacementType>());

    // Per frame, on the task pool: its displacements at the linear placement, then its warped
    // fibres for the builder as points and values only, so that no frame image is held while
    // the builder takes all frames at once.
    std::vector<PointSetPointer> sets(N);
    // Stores for each fibre the vector from its centre to its linearly placed position. The field
    // has to be stored before MakeWarpedFrame is called, which reads it and rejects a frame whose
    // field does not have one entry per fibre.
    auto prepare = [this, F, &sets](unsigned int j) {
        mosaicmaker_detail::ParallelogramType::Pointer linear =
            mosaicmaker_detail::placement(m_FrameCenter, m_GlobalLinearParameters[j], m_GlobalSpeedParameters[j]);
        std::vector<DisplacementType> d(F);
        std::size_t k = 0;
        for (auto it = m_FiberCenters->Begin(); it != m_FiberCenters->End(); ++it, ++k)
            d[k] = linear->TransformPoint(it.Value()) - it.Value();
        m_DeformationFieldParameters[j] = std::move(d);
        VectorFramePointer frame = MakeWarpedFrame(j);
        PointSetPointer set = PointSetType::New();
        set->SetPoints(frame->GetPoints());
        set->SetPointData(frame->GetPointData());
        sets[j] = set;
    };
    const unsigned int tasks = m_TaskManager ? unsigned(std::max(1, m_TaskManager->threadLimit())) : 0u;
    if (tasks == 0) {
        for (unsigned int j = 0; j < N; ++j)
            prepare(j);
    } else {
        // The tasks use this frame's locals: they all end before it is left, also by a throw.
        try {
            // Task t takes every tasks-th frame: with 4 tasks and 10 frames, task 1 prepares 1, 5
            // and 9. The test against N avoids tasks without frames.
            for (unsigned int t = 0; t < tasks && t < N; ++t)
                m_TaskManager->queueTask([&prepare, t, tasks, N]() {
                    for (unsigned int j = t; j < N; j += tasks)
                        prepare(j);
                });
        } catch (...) {
            m_TaskManager->waitCompletion();
            throw;
        }
        m_TaskManager->waitCompletion();
        m_TaskManager->rethrowCaughtExceptions();
    }

    m_ActiveIndexes = itk::VectorContainer<unsigned int, itk::Index<2u>>::New();
    m_ActiveIndexes->Reserve(F);
    typename LabelImageType::Pointer labels = LabelImageType::New();
    labels->SetRegions(m_InputRegion);
    labels->SetSpacing(m_InputSpacing);
    labels->SetOrigin(m_InputOrigin);
    labels->Allocate();
    labels->FillBuffer(0);
    const auto& start = m_InputRegion.GetIndex();
    const auto& size = m_InputRegion.GetSize();
    std::size_t k = 0;
    // Assigns each fibre its nearest pixel, where the demons filter reads and writes that fibre's
    // displacement. Origin 0, spacing 0.5 and a centre at 3.3 give floor(6.6 + 0.5) = 7.
    for (auto it = m_FiberCenters->Begin(); it != m_FiberCenters->End(); ++it, ++k) {
        const typename PointsContainer::Element& c = it.Value();
        itk::Index<2u> index;
        for (unsigned int d = 0; d < 2; ++d) {
            const double pixel = std::floor((c[d] - m_InputOrigin[d]) / m_InputSpacing[d] + 0.5);
            const double first = double(start[d]);
            const double last = first + double(size[d]) - 1.0;
            // Clamped while still a double, so a centre outside the image lands on the border
            // pixel instead of an index outside the buffer.
            index[d] = itk::IndexValueType(std::min(std::max(pixel, first), last));
        }
        m_ActiveIndexes->SetElement(k, index);
        // Labels start at 1 because 0 is the background. If two fibres share a pixel the later
        // label stays, while both keep their active index.
        labels->SetPixel(index, std::uint32_t(k + 1));
    }
    m_ActiveIndexes->Modified();

    // The Voronoi map gives each pixel the label of its closest labelled pixel, and so spreads the
    // fibre labels over the image.
    typedef itk::DanielssonDistanceMapImageFilter<LabelImageType, LabelImageType> VoronoiType;
    typename VoronoiType::Pointer voronoi = VoronoiType::New();
    voronoi->SetInput(labels);
    voronoi->Update();
    m_DemonsLabelImages = voronoi->GetVoronoiMap();
    m_DemonsLabelImages->DisconnectPipeline();

    // The builder fetches the sets through the callback, which drops its own reference on handing
    // one over, so a frame's set can be fetched once.
    m_PartialMosaicBuilder.init(
        N,
        [&sets](std::uint32_t j) {
            PointSetPointer set = sets[j];
            sets[j] = nullptr;
            return set;
        },
        m_InputSpacing, 20);
}

// Builds the mosaic of the other frames around regFrame. regFrame must carry the points with which
// it is currently in the builder, since it is removed and added again with them. A negative sigma
// selects half the core distance in pixels: 3.0 at spacing 0.5 gives 3.
template <class P, class W>
typename ZRVMosaicMaker<P, W>::MosaicImageType::Pointer
ZRVMosaicMaker<P, W>::ConstructPartialFreeFormMosaic(double sigma, unsigned int regframeID, VectorFrameType& regFrame)
{
    if (sigma < 0.0)
        sigma = 0.5 * m_InterCoreDistance / std::min(m_InputSpacing[0], m_InputSpacing[1]);
    double minPt[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double maxPt[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    const PointsContainer* points = regFrame.GetPoints();
    for (auto it = points->Begin(); it != points->End(); ++it)
        for (unsigned int d = 0; d < 2; ++d) {
            minPt[d] = std::min(minPt[d], it.Value()[d]);
            maxPt[d] = std::max(maxPt[d], it.Value()[d]);
        }
    if (points->Size() == 0)
        QV_MOSMAKER_FAIL(RecoverableException, "MOSMAKER", "The frame has no fiber.");
    // The margin widens the bounding box, half of it before the smallest point: a box of 100
    // pixels with a margin of 10 gives 110 pixels starting 5 earlier.
    const std::int32_t margin = std::int32_t(m_PartialMosaicBuilder.margin());
    typename PartialMosaicBuilderType::RegionType requestedRegion;
    for (unsigned int d = 0; d < 2; ++d)
        requestedRegion.SetSize(d, itk::SizeValueType((maxPt[d] - minPt[d]) / m_InputSpacing[d] + double(margin)));
    double sum = 0.0;
    const PointDataContainer* values = regFrame.GetPointData();
    for (auto it = values->Begin(); it != values->End(); ++it)
        sum += double(it.Value());
    const double mean = values->Size() > 0 ? sum / double(values->Size()) : 0.0;

    // Held from reading the origin to adding the frame back. The outside value and sigma are
    // settings of the shared builder, so another task must not change them before buildMosaic has
    // run.
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto mosOrigin = m_PartialMosaicBuilder.valueImage()->GetOrigin();
    for (unsigned int d = 0; d < 2; ++d)
        requestedRegion.SetIndex(
            d, itk::IndexValueType(std::floor((minPt[d] - mosOrigin[d]) / m_InputSpacing[d] + 0.5)) - margin / 2);
    m_PartialMosaicBuilder.setOutsideValue(float(mean));
    m_PartialMosaicBuilder.setSigma(sigma);
    // Taken out so that the frame is not matched against itself. It goes back on failure too,
    // otherwise later mosaics would lack it.
    m_PartialMosaicBuilder.removeFrame(regframeID, &regFrame);
    MosaicImageType::Pointer partialMosaic;
    try {
        partialMosaic = m_PartialMosaicBuilder.template buildMosaic<float>(requestedRegion);
    } catch (...) {
        m_PartialMosaicBuilder.addFrame(regframeID, &regFrame);
        throw;
    }
    m_PartialMosaicBuilder.addFrame(regframeID, &regFrame);
    return partialMosaic;
}

// Registers one frame against the mosaic of the others and commits the result. The slow demons run
// happens outside the lock, so the other frames may move meanwhile.
template <class P, class W>
void ZRVMosaicMaker<P, W>::FrameToMosaicFreeFormRegistration(unsigned int frameID, ProgressReporter reporter)
{
    typedef itk::Image<DisplacementType, 2u> FieldType;
    typedef itk::SparseSymmetricForcesDemonsRegistrationFilter<MosaicImageType, MosaicImageType, FieldType> DemonsType;
    typedef itk::SymmetricForcesDemons2DRegistrationFunction<MosaicImageType, MosaicImageType, FieldType>
        FunctionType;

    VectorFramePointer fixframe = MakeWarpedFrame(frameID);
    MosaicImageType::Pointer partialMosaic = ConstructPartialFreeFormMosaic(-1.0, frameID, *fixframe);
    reporter.increment(0.1);

    // The demons smoothing reads every pixel of the field, not only the active ones.
    typename FieldType::Pointer field = FieldType::New();
    field->SetRegions(m_InputRegion);
    field->SetSpacing(m_InputSpacing);
    field->SetOrigin(m_InputOrigin);
    field->Allocate();
    field->FillBuffer(DisplacementType(0.0));
    reporter.increment(0.05);
    const std::vector<DisplacementType>& current = m_DeformationFieldParameters.at(frameID);
    const std::size_t F = m_ActiveIndexes->Size();
    for (std::size_t k = 0; k < F; ++k) {
        // Displacements are stored in physical units but the demons function is told to work in
        // pixels, hence this division and the multiplication after the run.
        DisplacementType inPixels;
        for (unsigned int d = 0; d < 2; ++d)
            inPixels[d] = current[k][d] / m_InputSpacing[d];
        field->SetPixel(m_ActiveIndexes->ElementAt(k), inPixels);
    }
    reporter.increment(0.05);

    // Core distance in pixels, the smoothing width at the end; the start uses twice as much.
    const double demonssigma = m_InterCoreDistance / std::min(m_InputSpacing[0], m_InputSpacing[1]);
    typename DemonsType::Pointer demons = DemonsType::New();
    demons->SetFixedImage(fixframe->GetInterpolation());
    demons->SetMovingImage(partialMosaic);
    demons->SetInput(field);
    demons->SetNumberOfIterations(m_NumberOfDemonsIterations);
    demons->SetStandardDeviation(2.0 * demonssigma);
    demons->SetLastStandardDeviation(demonssigma);
    demons->SetActiveIndexesVector(m_ActiveIndexes);
    // A view of the shared labels: concurrent filters then never write the same image object.
    typename itk::Image<std::uint32_t, 2u>::Pointer labels = itk::Image<std::uint32_t, 2u>::New();
    labels->Graft(m_DemonsLabelImages);
    demons->SetLabelImage(labels);
    typename FunctionType::Pointer function = FunctionType::New();
    function->SetDeformationFieldInPixel(true);
    demons->SetDifferenceFunction(function);
    itk::OptimizerCommandIterationUpdateForReporter::Pointer progress =
        itk::OptimizerCommandIterationUpdateForReporter::New();
    progress->reporter = &reporter;
    // Spreads 0.7 of the reporter over the iterations, after the 0.1 + 0.05 + 0.05 above; zero
    // iterations would divide by zero.
    progress->increment = m_NumberOfDemonsIterations > 0 ? float(0.7 / m_NumberOfDemonsIterations) : 0.0f;
    demons->AddObserver(itk::IterationEvent(), progress);
    demons->UpdateLargestPossibleRegion();
    const FieldType* result = demons->GetOutput();

    // New displacements and positions are committed with the builder only once all succeeded.
    std::vector<DisplacementType> next(F);
    typename PointsContainer::Pointer moved = PointsContainer::New();
    moved->Reserve(F);
    for (std::size_t k = 0; k < F; ++k) {
        const DisplacementType& v = result->GetPixel(m_ActiveIndexes->ElementAt(k));
        for (unsigned int d = 0; d < 2; ++d)
            next[k][d] = v[d] * m_InputSpacing[d];
        // Displacements count from the undeformed fibre centre, so the new field replaces the old
        // one and is not added to it.
        moved->SetElement(k, m_FiberCenters->ElementAt(k) + next[k]);
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // This reference keeps the old points alive for the rollback. Removal must come before
        // SetPoints, while the frame still has the points it was added with.
        typename PointsContainer::Pointer old = fixframe->GetPoints();
        m_PartialMosaicBuilder.removeFrame(frameID, fixframe);
        fixframe->SetPoints(moved);
        try {
            m_PartialMosaicBuilder.addFrame(frameID, fixframe);
        } catch (...) {
            fixframe->SetPoints(old);
            m_PartialMosaicBuilder.addFrame(frameID, fixframe);
            throw;
        }
        // Comes after addFrame has succeeded, and a swap does not throw, so the field and the
        // builder change together or not at all.
        m_DeformationFieldParameters[frameID].swap(next);
        if (m_Verbosity != 0)
            std::cout << "Non-rigid registration: Frame " << frameID << " done" << std::endl;
    }
    reporter.increment(1.0);
}

} // namespace qv

#endif

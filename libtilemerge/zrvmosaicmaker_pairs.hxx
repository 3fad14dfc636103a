/*
 * Estimates how pairs of scanned frames map onto each other and turns these measures into global
 * frame placements and speeds. The translation pass walks consecutive frames, collects start
 * shifts from scene information or an FFT correlation and from the previous pair's motion, and
 * refines them by image registration. The rigid pass starts from the current placements and
 * speeds, optimises an angle and a shift in a workspace leased from a pool, and hands the results
 * to a graph as edges weighted by confidence. The last method derives new speeds and placements
 * from the current placements. Rigid measurements read the global placements and speeds without a
 * lock, so nothing may change these while pairs are being measured.
 */
#ifndef LIBTILEMERGE_ZRVMOSAICMAKER_PAIRS_HXX
#define LIBTILEMERGE_ZRVMOSAICMAKER_PAIRS_HXX

// Pairwise registrations, speed updates and the global averaging of pairwise rigid transforms.

#include <libtilemerge/zrvmosaicmaker.hxx>

namespace qv {

// Builds one to three start shifts for a pair, with the measured shift in front because
// _pairRegTransOnly falls back to the front entry. The list is therefore never empty. Each further
// shift is compared only with the last one kept, which avoids optimising twice from the same
// place.
template <class P, class W>
std::vector<typename ZRVMosaicMaker<P, W>::TranslationType> ZRVMosaicMaker<P, W>::_translationCandidates(
    const TranslationType& first, const TranslationType& prediction, double h)
{
    auto differs = [](const TranslationType& c, const TranslationType& l) {
        return std::max(std::fabs(c[0] - l[0]), std::fabs(c[1] - l[1])) > 1e-10;
    };
    std::vector<TranslationType> candidates;
    candidates.reserve(3);
    candidates.push_back(first);
    if (differs(prediction, candidates.back()))
        candidates.push_back(prediction);
    TranslationType doubled(2);
    doubled[0] = 2.0 * prediction[0];
    doubled[1] = 2.0 * prediction[1];
    // The doubled prediction covers motion that speeds up, as long as it stays plausible. With h =
    // 100 a prediction of (60, 0) adds (120, 0), since 120 < 150, while (80, 0) gives 160 and adds
    // nothing. A zero prediction doubles to itself and is dropped by the difference test.
    if (std::max(std::fabs(doubled[0]), std::fabs(doubled[1])) < 1.5 * h && differs(doubled, candidates.back()))
        candidates.push_back(doubled);
    return candidates;
}

// Rejects a measure that turns by more than 18 degrees, shifts by more than 1.5 h along either
// axis or has a confidence below 0.5. One failed criterion is enough, and values exactly on a
// limit pass.
template <class P, class W>
bool ZRVMosaicMaker<P, W>::_isBackwardOutlier(const PairwiseRegistrationParametersType& r, double h)
{
    return std::fabs(r.rigidParameters(0)) > 3.141592653589793 / 10.0 ||
           std::max(std::fabs(r.rigidParameters(1)), std::fabs(r.rigidParameters(2))) > 1.5 * h || r.confidence < 0.5;
}

// Tests the angle against a window around theta0, but the shifts against windows around zero. The
// limits are inclusive. A NaN parameter fails its comparison, so it counts as outside and sends
// the caller to the bounded optimiser.
template <class P, class W>
bool ZRVMosaicMaker<P, W>::_withinRigidBounds(const itk::Array<double>& p, double theta0, double a, double bx,
                                              double by)
{
    return std::fabs(p[0] - theta0) <= a && std::fabs(p[1]) <= bx && std::fabs(p[2]) <= by;
}

// Takes the most recently returned workspace from the pool, or makes a new one when the pool is
// empty. Allocation happens after the lock is released, so other tasks don't wait for it. The pool
// thus grows to the number of leases held at once, and the maker must outlive the lease.
template <class P, class W>
ZRVMosaicMaker<P, W>::PairWorkspaceLease::PairWorkspaceLease(ZRVMosaicMaker& maker) : _maker(maker)
{
    {
        std::lock_guard<std::mutex> lock(maker.m_PairWorkspacesMutex);
        if (!maker.m_PairWorkspaces.empty()) {
            _workspace = std::move(maker.m_PairWorkspaces.back());
            maker.m_PairWorkspaces.pop_back();
        }
    }
    if (!_workspace)
        _workspace.reset(new PairWorkspace);
}

// Hands the workspace back when the lease goes out of scope, also when a registration throws. The
// gradient provider has to go together with the frames, because it holds a bare pointer to the
// moving frame's image. The catch keeps exceptions of the pool from leaving the destructor.
template <class P, class W>
ZRVMosaicMaker<P, W>::PairWorkspaceLease::~PairWorkspaceLease()
{
    // The frames and the cached gradients go back with the pair; the buffers stay.
    _workspace->metric->SetGradientProvider(nullptr);
    _workspace->metric->SetFixedVectorFrame(nullptr);
    _workspace->metric->SetMovingVectorFrame(nullptr);
    try {
        std::lock_guard<std::mutex> lock(_maker.m_PairWorkspacesMutex);
        _maker.m_PairWorkspaces.push_back(std::move(_workspace));
    } catch (...) {
        // Without room in the pool the workspace is simply dropped.
    }
}

// Runs the range with neither a result list nor given draws, so the shifts go straight into
// m_GlobalLinearParameters and the first prediction comes from std::rand.
template <class P, class W>
void ZRVMosaicMaker<P, W>::ThreadedTemporalNeighborsTranslationRegistration(unsigned int first, unsigned int last,
                                                                            ProgressReporter reporter)
{
    _registerTranslationRange(first, last, reporter, nullptr, nullptr);
}

// Registers the pairs (u, u + 1) for u from first to last - 1, so frame last must exist too. The
// pairs run in order because each result feeds the next prediction. With a result list the global
// parameters stay untouched; without one each shift is stored at once. Passing draws makes the
// first prediction independent of the shared std::rand state.
template <class P, class W>
void ZRVMosaicMaker<P, W>::_registerTranslationRange(unsigned int first, unsigned int last, ProgressReporter reporter,
                                                     std::vector<PairwiseRegistrationParametersType>* results,
                                                     const std::pair<int, int>* draws)
{
    if (first >= last)
        return;
    const double n = double(last - first);
    const double h = std::min(0.5 * double(m_InputFOVx), 0.5 * double(m_InputFOVy));
    const double d = m_InterCoreDistance;
    // No earlier pair exists at the start of a range, so a random shift stands in for it. A draw
    // of 0 gives -d / 2, a draw of 2^30 gives 0, and draws below 2^31 stay under d / 2.
    TranslationType previous(2);
    const double r1 = double(draws ? draws->first : std::rand());
    const double r2 = double(draws ? draws->second : std::rand());
    previous[0] = (r1 / 2147483648.0 - 0.5) * d;
    previous[1] = (r2 / 2147483648.0 - 0.5) * d;

    CorrelatorType correlator;
    TranslationRegistrationType registration;
    InputImagePointer zeroMeanA, zeroMeanB;
    VectorFramePointer frameA = GetUsedInputVectorFrame(first);
    for (unsigned int u = first; u < last; ++u) {
        VectorFramePointer frameB = GetUsedInputVectorFrame(u + 1);

        TranslationType c1(2);
        if (m_InitMovieSceneInfo) {
            c1 = _sceneInfoTranslation(u);
        } else {
            // The image still held here belongs to the previous pair's second frame. Clearing it
            // makes _pairRegTransOnlyFFT build a new one for frame u + 1; otherwise the stale
            // image would be correlated again.
            zeroMeanB = nullptr;
            const PairwiseRegistrationParametersType fft = _pairRegTransOnlyFFT(
                u, frameA.GetPointer(), u + 1, frameB.GetPointer(), correlator, zeroMeanA, zeroMeanB);
            // The second frame of this pair is the first of the next, so its centred and masked
            // image is passed on and each frame of the range is prepared only once.
            zeroMeanA = zeroMeanB;
            c1[0] = fft.rigidParameters(1);
            c1[1] = fft.rigidParameters(2);
        }
        reporter.increment(0.3 / n);
        // The previous shift is scaled by the time ratio of this pair, so that uneven frame
        // intervals don't distort the prediction.
        const double f = _timeRatio(u);
        TranslationType prediction(2);
        prediction[0] = f * previous[0];
        prediction[1] = f * previous[1];
        const std::vector<TranslationType> candidates = _translationCandidates(c1, prediction, h);

        const PairwiseRegistrationParametersType result = _pairRegTransOnly(
            registration, u, frameA.GetPointer(), u + 1, frameB.GetPointer(), candidates, reporter.subtask(0.6 / n));

        if (m_Verbosity > 0)
            std::cout << "Final Rigid Result " << u << " - " << u + 1 << " = " << std::endl
                      << " Metric, parameters: " << result.confidence << ", [" << result.rigidParameters << "]"
                      << std::endl
                      << std::endl;
        if (results) {
            results->push_back(result);
        } else {
            // Other ranges may write their entries at the same time, hence the lock. The stored
            // shift is relative to frame u and not accumulated, while the angle is carried along
            // from frame u, so the whole range ends up with the angle of its first frame.
            std::lock_guard<std::mutex> lock(m_Mutex);
            LinearParametersType& entry = m_GlobalLinearParameters.at(u + 1);
            entry(0) = m_GlobalLinearParameters.at(u)(0);
            entry(1) = result.rigidParameters(1);
            entry(2) = result.rigidParameters(2);
        }
        previous[0] = result.rigidParameters(1);
        previous[1] = result.rigidParameters(2);
        reporter.increment(0.1 / n);
        frameA = frameB;
    }
}

// Serves a single pair with a registrator of its own. The range method calls the worker directly
// to reuse one registrator over many pairs.
template <class P, class W>
typename ZRVMosaicMaker<P, W>::PairwiseRegistrationParametersType ZRVMosaicMaker<P, W>::PairRegTransOnly(
    unsigned int a, const VectorFrameType* frameA, unsigned int b, const VectorFrameType* frameB,
    const std::vector<TranslationType>& candidates, ProgressReporter reporter)
{
    TranslationRegistrationType reg;
    return _pairRegTransOnly(reg, a, frameA, b, frameB, candidates, reporter);
}

// Scores all candidates first, then optimises from them in order of falling score until one result
// is good enough. Candidates and the returned shift are in physical units, while the registrator
// works in pixels. The candidate list must not be empty.
template <class P, class W>
typename ZRVMosaicMaker<P, W>::PairwiseRegistrationParametersType ZRVMosaicMaker<P, W>::_pairRegTransOnly(
    TranslationRegistrationType& reg, unsigned int a, const VectorFrameType* frameA, unsigned int b,
    const VectorFrameType* frameB, const std::vector<TranslationType>& candidates, ProgressReporter reporter)
{
    typedef TranslationRegistrationType RegistrationType;
    typedef typename RegistrationType::ContinuousIndexType ContinuousIndexType;
    // One share of the progress is for the setup and one for each start: three candidates give
    // steps of 0.25.
    const double w = 1.0 / double(candidates.size() + 1);

    // Every setting is given for every pair: the registrator rebuilds its levels in the buffers
    // it already has.
    reg.setSimilarityMetricType(RegistrationType::InputRegistratorType::NCC2);
    reg.setFixedImIndexesSubset(m_FiberIndexes);
    reg.setFixedImage(frameA->GetInterpolation());
    reg.setMovingImage(frameB->GetInterpolation());
    const MaskImageType* mask = m_InputMask ? m_InputMask->GetImage() : nullptr;
    reg.setFixedMaskImage(mask);
    reg.setMovingMaskImage(mask);
    // The search range is 0.625 of the region size in each direction, in pixels: a width of 400
    // allows shifts from -250 to 250.
    const double sx = double(m_InputRegion.GetSize()[0]);
    const double sy = double(m_InputRegion.GetSize()[1]);
    reg.setSimpleBounds({ESMBoundInfoType {0, true, -0.625 * sx, true, 0.625 * sx},
                         ESMBoundInfoType {1, true, -0.625 * sy, true, 0.625 * sy}});
    reg.setMaximumNumberOfIterationVector({100u, 100u});
    reg.setProjectedGradientTolerance(0.01);
    reg.setStepTolerance(1e-5);
    reg.setVerbosityLevel(m_Verbosity > 1 ? m_Verbosity : 0u);
    reporter.increment(w);

    std::vector<ContinuousIndexType> starts;
    for (const TranslationType& c : candidates) {
        ContinuousIndexType s;
        // Dividing by the spacing turns a physical shift into pixels: 30 at a spacing of 1.5
        // becomes 20. The result is multiplied by the same spacing further down.
        s[0] = c[0] / m_InputSpacing[0];
        s[1] = c[1] / m_InputSpacing[1];
        starts.push_back(s);
    }
    std::vector<double> values;
    reg.evaluateMetric(starts, values);
    std::vector<std::pair<double, ContinuousIndexType>> ranked;
    for (std::size_t k = 0; k < starts.size() && k < values.size(); ++k)
        ranked.emplace_back(values[k], starts[k]);
    // The order is ascending because the loop takes starts from the back, best first. Among equal
    // scores the later candidate is therefore tried first.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const std::pair<double, ContinuousIndexType>& l,
                        const std::pair<double, ContinuousIndexType>& r) { return l.first < r.first; });

    // Without any start scoring above 0 the pair keeps its first candidate, confidence 0.
    double best = 0.0;
    TranslationType translation = candidates.front();
    while (!ranked.empty()) {
        const std::pair<double, ContinuousIndexType> start = ranked.back();
        ranked.pop_back();
        if (m_Verbosity > 1)
            std::cout << "conf: " << start.first << std::endl << "param: " << start.second << std::endl;
        reg.registerImages(start.second, nullptr);
        const double sim = reg.getSimilarityMetric();
        // A start counts only if it beats the best so far, so a later start that converges to an
        // equal score changes nothing.
        if (sim > best) {
            best = sim;
            const ContinuousIndexType found = reg.getOriginTranslation();
            translation[0] = found[0] * m_InputSpacing[0];
            translation[1] = found[1] * m_InputSpacing[1];
        }
        reporter.increment(w);
        // At 0.8 the match is good enough, and the remaining, lower ranked starts are not worth a
        // full optimisation.
        if (best >= 0.8)
            break;
    }
    if (m_Verbosity > 1)
        std::cout << "Translation Result " << a << " - " << b << " = " << std::endl
                  << " Metric, parameters: " << best << ", " << translation << std::endl
                  << std::endl;

    PairwiseRegistrationParametersType result;
    result.fixedID = a;
    result.movingID = b;
    result.rigidParameters(0) = 0.0;
    result.rigidParameters(1) = translation[0];
    result.rigidParameters(2) = translation[1];
    result.confidence = std::fabs(best);
    result.graphCenterDist = 0.0;
    reporter.increment(1.0);
    return result;
}

// Prepares both frames from scratch for a single pair: the null images make the worker build them,
// and they are released on return.
template <class P, class W>
typename ZRVMosaicMaker<P, W>::PairwiseRegistrationParametersType ZRVMosaicMaker<P, W>::PairRegTransOnlyFFT(
    unsigned int a, const VectorFrameType* frameA, unsigned int b, const VectorFrameType* frameB,
    CorrelatorType& correlator)
{
    InputImagePointer imA, imB;
    return _pairRegTransOnlyFFT(a, frameA, b, frameB, correlator, imA, imB);
}

// Finds the shift from the correlation peak of two centred images. A non-null imA or imB is used
// as it is and must belong to its frame; a null one is built and handed back for reuse. The
// confidence is the squared peak, and the angle is fixed at zero.
template <class P, class W>
typename ZRVMosaicMaker<P, W>::PairwiseRegistrationParametersType ZRVMosaicMaker<P, W>::_pairRegTransOnlyFFT(
    unsigned int a, const VectorFrameType* frameA, unsigned int b, const VectorFrameType* frameB,
    CorrelatorType& correlator, InputImagePointer& imA, InputImagePointer& imB)
{
    typedef itk::UnaryFunctorImageFilter<InputImageType, InputImageType, Functor::AddConstant<float, float>>
        ShiftFilterType;
    // The mean is taken over the frame's point samples and not over the interpolated image, so
    // interpolated pixels don't weigh in. A frame without samples is shifted by zero.
    auto zeroMean = [](const VectorFrameType* frame) {
        const PointDataContainer* values = frame->GetPointData();
        double sum = 0.0;
        std::size_t count = 0;
        if (values) {
            for (auto it = values->Begin(); it != values->End(); ++it)
                sum += double(it.Value());
            count = values->Size();
        }
        const double mean = count > 0 ? sum / double(count) : 0.0;
        typename ShiftFilterType::Pointer filter = ShiftFilterType::New();
        Functor::AddConstant<float, float> shift;
        shift._cte = float(-mean);
        filter->SetFunctor(shift);
        filter->SetInput(frame->GetInterpolation());
        filter->Update();
        InputImagePointer out = filter->GetOutput();
        // Cuts the image off from the filter, which is destroyed at the end of this lambda, so the
        // image can be kept for the next pair.
        out->DisconnectPipeline();
        return out;
    };
    // Masking has to follow the centring: zero is then the mean level, so pixels outside the mask
    // add nothing to the correlation. Done before, the shift would turn them into a constant patch
    // with a sharp edge.
    auto masked = [this](InputImageType* im) {
        if (!m_InputMask)
            return;
        itk::ImageRegionConstIterator<MaskImageType> m(m_InputMask->GetImage(), m_InputRegion);
        itk::ImageRegionIterator<InputImageType> it(im, m_InputRegion);
        for (; !m.IsAtEnd(); ++m, ++it)
            if (m.Get() == 0)
                it.Set(0.0f);
    };
    if (!imA) {
        imA = zeroMean(frameA);
        masked(imA);
    }
    if (!imB) {
        imB = zeroMean(frameB);
        masked(imB);
    }

    double tx = 0.0;
    double ty = 0.0;
    double metric = 0.0;
    try {
        double peak = 0.0;
        // Consecutive pairs swap the argument order, so a shared frame keeps its position: pair 0
        // passes frames (0, 1), pair 1 passes (2, 1) and pair 2 passes (2, 3). Swapping reverses
        // the direction of the measured shift, hence the minus signs in the other branch.
        if (a % 2 == 1) {
            peak = correlator.computeCorrelation(imB, m_InputRegion, imA, m_InputRegion);
            tx = correlator.getWorldTranslation()[0];
            ty = correlator.getWorldTranslation()[1];
        } else {
            peak = correlator.computeCorrelation(imA, m_InputRegion, imB, m_InputRegion);
            tx = -correlator.getWorldTranslation()[0];
            ty = -correlator.getWorldTranslation()[1];
        }
        metric = peak * peak;
    } catch (const ProcessingException& e) {
        // A flat or dark frame correlates with nothing: the pair stays unregistered.
        if (e.getCode() != QLatin1String("NXCORR2NOPEAK"))
            throw;
        tx = ty = metric = 0.0;
    }
    if (m_Verbosity > 1)
        std::cout << "Translation Result (FFT) " << a << " - " << b << " = " << std::endl
                  << " Metric, parameters: " << metric << ", [" << tx << ", " << ty << "]" << std::endl
                  << std::endl;

    PairwiseRegistrationParametersType result;
    result.fixedID = a;
    result.movingID = b;
    result.rigidParameters(0) = 0.0;
    result.rigidParameters(1) = tx;
    result.rigidParameters(2) = ty;
    result.confidence = metric;
    result.graphCenterDist = 0.0;
    return result;
}

// Gives the metric a callback that fetches the moving frame's gradients on demand from a cache
// shared by all tasks. It reads the image from the metric, so the moving frame must be set first.
// The image pointer is not owned, which is why the lease clears the callback along with the
// frames.
template <class P, class W>
void ZRVMosaicMaker<P, W>::_provideGradients(PairWorkspace& workspace, unsigned int movingIdx)
{
    typedef itk::MotionCompensatedCorrCoeff<VectorFrameType> MetricType;
    const typename VectorFrameType::ImageType* image = workspace.metric->GetMovingVectorFrame()->GetInterpolation();
    workspace.metric->SetGradientProvider([this, movingIdx, image]() {
        std::shared_ptr<GradientCacheEntry> entry;
        {
            std::lock_guard<std::mutex> lock(m_GradientCacheMutex);
            std::shared_ptr<GradientCacheEntry>& slot = m_GradientCache[movingIdx];
            if (!slot)
                slot = std::make_shared<GradientCacheEntry>();
            // The clock is advanced before anything is evicted, so the entry just requested is the
            // newest and can't be thrown out by its own request.
            slot->lastUse = ++m_GradientCacheClock;
            entry = slot;
            // Two per running task and a few more: a frame's second pair runs soon after its first.
            const std::size_t keep = 2 * std::size_t(std::max(1, m_TaskManager ? m_TaskManager->threadLimit() : 1)) + 4;
            // Evicts the least recently used entries. With 8 threads 2 * 8 + 4 = 20 frames are
            // kept. An evicted entry that a task still uses lives on through its shared pointer.
            while (m_GradientCache.size() > keep) {
                auto oldest = m_GradientCache.begin();
                for (auto it = m_GradientCache.begin(); it != m_GradientCache.end(); ++it)
                    if (it->second->lastUse < oldest->second->lastUse)
                        oldest = it;
                m_GradientCache.erase(oldest);
            }
        }
        // The map lock is already released here. Tasks that want the same frame wait on the
        // entry's own mutex and the first one computes, while tasks on other frames go ahead. If
        // the computation throws, the entry stays empty and the next request tries again.
        std::lock_guard<std::mutex> lock(entry->mutex);
        if (!entry->gradients)
            entry->gradients = MetricType::MakeGradients(image);
        return entry->gradients;
    });
}

// Entries are keyed by frame index alone, so they hold only as long as an index stands for the
// same image. Tasks that already fetched an entry keep it alive.
template <class P, class W>
void ZRVMosaicMaker<P, W>::_clearGradientCache()
{
    std::lock_guard<std::mutex> lock(m_GradientCacheMutex);
    m_GradientCache.clear();
}

// Holds a workspace just for this call; the lease returns it to the pool on every way out.
template <class P, class W>
typename ZRVMosaicMaker<P, W>::PairwiseRegistrationParametersType ZRVMosaicMaker<P, W>::PairRegSpeedDeformed(
    unsigned int fixedIdx, unsigned int movingIdx, ProgressReporter reporter)
{
    PairWorkspaceLease workspace(*this);
    return _pairRegSpeedDeformed(*workspace, fixedIdx, movingIdx, reporter);
}

// Refines the transform from the fixed into the moving frame, starting from the one implied by the
// global placements. A conjugate gradient search runs first, and a bounded search replaces its
// result only if that left the allowed box. The workspace must not be shared with another running
// pair.
template <class P, class W>
typename ZRVMosaicMaker<P, W>::PairwiseRegistrationParametersType ZRVMosaicMaker<P, W>::_pairRegSpeedDeformed(
    PairWorkspace& workspace, unsigned int fixedIdx, unsigned int movingIdx, ProgressReporter reporter)
{
    typedef itk::MotionCompensatedCorrCoeff<VectorFrameType> MetricType;
    typedef typename MetricType::ParametersType ParametersType;

    // The inverse of the moving placement after the fixed placement leads from fixed coordinates
    // over global ones into the moving frame, which is the direction of the optimised parameters.
    LinearParametersType invB;
    s_InverseRigid_b(m_GlobalLinearParameters.at(movingIdx), invB);
    LinearParametersType start;
    s_ComposeRigid(invB, m_GlobalLinearParameters.at(fixedIdx), start);
    ParametersType p0(3);
    for (unsigned int i = 0; i < 3; ++i)
        p0[i] = start(i);
    const double theta0 = p0[0];

    VectorFramePointer fixedFrame = GetUsedInputVectorFrame(fixedIdx);
    VectorFramePointer movingFrame = GetUsedInputVectorFrame(movingIdx);
    const SpeedParametersType& vA = m_GlobalSpeedParameters.at(fixedIdx);
    const SpeedParametersType& vB = m_GlobalSpeedParameters.at(movingIdx);
    // Every setting is given again: the metric keeps nothing of an earlier pair but its buffers.
    typename MetricType::Pointer metric = workspace.metric;
    metric->SetMovingVectorFrame(movingFrame);
    metric->SetFixedVectorFrame(fixedFrame);
    metric->SetCenter(m_FrameCenter[0], m_FrameCenter[1]);
    metric->SetFixedFrameSpeed(vA[0], vA[1]);
    metric->SetMovingFrameSpeed(vB[0], vB[1]);
    metric->SetMovingMaskImage(m_InputMask ? m_InputMask->GetImage() : nullptr);
    metric->SetMinFractionOfPoints(0.2);
    metric->Initialize();
    _provideGradients(workspace, movingIdx);

    auto finish = [&](const ParametersType& p, double confidence) {
        PairwiseRegistrationParametersType result;
        result.fixedID = fixedIdx;
        result.movingID = movingIdx;
        for (unsigned int i = 0; i < 3; ++i)
            result.rigidParameters(i) = p[i];
        result.confidence = confidence;
        result.graphCenterDist = 0.0;
        reporter.increment(1.0);
        return result;
    };

    // A start with so little agreement gives the optimiser nothing to follow. The start is
    // returned unchanged with its low confidence, so the pair still has a result and the callers
    // decide on its weight.
    const double c0 = std::fabs(metric->GetValue(p0));
    if (c0 <= 0.2) {
        if (m_Verbosity > 1)
            std::cout << "Initial value too bad, Rigid Result " << fixedIdx << " - " << movingIdx << " = " << std::endl
                      << " Metric, parameters: " << c0 << ", " << p0 << std::endl
                      << std::endl;
        return finish(p0, c0);
    }

    const double fovx = double(m_InputFOVx);
    const double fovy = double(m_InputFOVy);
    // The angle may move 18 degrees either way from the start, and the shifts may reach 0.625 of
    // the field of view as deformed by the fixed frame's speed. For a field of 400 by 400 and a
    // speed of (0.1, 0), bx = 250 + 25 = 275 and by = 250.
    const double a = 3.141592653589793 / 10.0;
    const double bx = 0.625 * fovx + 0.625 * fovy * vA[0];
    const double by = 0.625 * fovy * (1.0 + vA[1]);
    const double diag = std::sqrt(fovx * fovx + fovy * fovy);

    itk::FRPRPatchOptimizer::Pointer frpr = itk::FRPRPatchOptimizer::New();
    // Angles are in radians while shifts can be as large as the frame, so separate scales bring
    // their steps to a comparable size.
    itk::FRPRPatchOptimizer::ScalesType scales(3);
    scales[0] = 10.0;
    scales[1] = 1.0 / diag;
    scales[2] = 1.0 / diag;
    frpr->SetScales(scales);
    frpr->SetMaximumIteration(50);
    frpr->SetStepLength(0.1);
    frpr->SetStepTolerance(1e-4);
    frpr->SetValueTolerance(1e-6);
    frpr->SetCostFunction(metric);
    frpr->SetInitialPosition(p0);
    if (m_Verbosity > 1)
        frpr->AddObserver(itk::IterationEvent(), itk::OptimizerCommandIterationUpdate::New().GetPointer());
    // The observer gets the same box that is checked after the run. It has to be added before
    // StartOptimization to receive the iteration events.
    itk::FRPRPatchCommandIterationRigidBoundCheck::Pointer bounds =
        itk::FRPRPatchCommandIterationRigidBoundCheck::New();
    bounds->upperbound = {theta0 + a, bx, by};
    bounds->lowerbound = {theta0 - a, -bx, -by};
    frpr->AddObserver(itk::IterationEvent(), bounds);
    frpr->StartOptimization();
    const double cost = frpr->GetCurrentCost();
    const ParametersType p = frpr->GetCurrentPosition();
    if (m_Verbosity > 1)
        std::cout << "  FRPR Rigid Result " << fixedIdx << " - " << movingIdx << " = " << std::endl
                  << "   Metric, parameters: " << cost << ", " << p << std::endl
                  << std::endl;
    reporter.increment(0.5);

    ParametersType solution = p;
    double confidence = std::fabs(cost);
    // The bounded search starts again from p0 and not from p, because p lies outside the box.
    if (!_withinRigidBounds(p, theta0, a, bx, by)) {
        itk::Array<double> lbScales(3);
        lbScales[0] = 2.0;
        lbScales[1] = 1.0 / diag;
        lbScales[2] = 1.0 / diag;
        typename mosaicmaker_detail::ScaledCostFunction::Pointer scaled = mosaicmaker_detail::ScaledCostFunction::New();
        scaled->SetFunction(metric, lbScales);
        itk::LBFGSBOptimizer::Pointer lbfgsb = itk::LBFGSBOptimizer::New();
        itk::LBFGSBOptimizer::BoundValueType lower(3), upper(3);
        // The optimiser sees scaled variables, so the limits carry the same factors as lbScales: 2
        // for the angle and 1 / diag for the shifts. A change to one needs the same change in the
        // other.
        lower[0] = 2.0 * (theta0 - a);
        upper[0] = 2.0 * (theta0 + a);
        lower[1] = -bx / diag;
        upper[1] = bx / diag;
        lower[2] = -by / diag;
        upper[2] = by / diag;
        itk::LBFGSBOptimizer::BoundSelectionType selection(3);
        // The value 2 tells L-BFGS-B that a variable has both a lower and an upper bound.
        selection.Fill(2);
        lbfgsb->SetCostFunction(scaled);
        lbfgsb->SetLowerBound(lower);
        lbfgsb->SetUpperBound(upper);
        lbfgsb->SetBoundSelection(selection);
        lbfgsb->SetCostFunctionConvergenceFactor(1e10);
        lbfgsb->SetProjectedGradientTolerance(0.1);
        lbfgsb->SetTrace(m_Verbosity >= 2);
        ParametersType x0(3);
        for (unsigned int i = 0; i < 3; ++i)
            x0[i] = p0[i] * lbScales[i];
        lbfgsb->SetInitialPosition(x0);
        if (m_Verbosity > 1)
            lbfgsb->AddObserver(itk::IterationEvent(), itk::OptimizerCommandIterationUpdate::New().GetPointer());
        lbfgsb->StartOptimization();
        const ParametersType& x = lbfgsb->GetCurrentPosition();
        // Undoes the scaling, so that both searches deliver radians and physical shifts.
        for (unsigned int i = 0; i < 3; ++i)
            solution[i] = x[i] / lbScales[i];
        confidence = std::fabs(lbfgsb->GetValue());
    }
    if (m_Verbosity > 1) {
        LinearParametersType shown;
        for (unsigned int i = 0; i < 3; ++i)
            shown(i) = solution[i];
        std::cout << "Rigid Result " << fixedIdx << " - " << movingIdx << " = " << std::endl
                  << " Metric, parameters: " << confidence << ", " << shown << std::endl
                  << std::endl;
    }
    return finish(solution, confidence);
}

// The slow measurement runs without the lock, which is taken only to add the edges. Both edges of
// one k go in under the same lock, forward first.
template <class P, class W>
void ZRVMosaicMaker<P, W>::ThreadedTemporalNeighborsSpeedUpdate(MeanRigid2DTransformsType* graph, unsigned int k,
                                                                ProgressReporter reporter)
{
    TemporalMeasures measures;
    _measureTemporalPairs(k, &measures, reporter);
    std::lock_guard<std::mutex> lock(m_Mutex);
    graph->AddEdge(measures.forward);
    if (measures.hasBackward)
        graph->AddEdge(measures.backward);
}

// Measures frame k against k + 1 and, where possible, k + 1 against k - 1: for k = 5 these are the
// pairs 5 - 6 and 6 - 4. The second pair closes a loop over three frames, which lets the averaging
// balance errors. The field backward of the result is filled only when hasBackward is set.
template <class P, class W>
void ZRVMosaicMaker<P, W>::_measureTemporalPairs(unsigned int k, TemporalMeasures* out, ProgressReporter reporter)
{
    const PairwiseRegistrationParametersType r1 = PairRegSpeedDeformed(k, k + 1, reporter.subtask(0.5));
    const double h = std::min(0.5 * double(m_InputFOVx), 0.5 * double(m_InputFOVy));
    auto printResult = [this](const PairwiseRegistrationParametersType& r) {
        if (m_Verbosity != 0)
            std::cout << "Final Rigid Result " << r.fixedID << " - " << r.movingID << " = " << std::endl
                      << " Metric, parameters: " << r.confidence << ", [" << r.rigidParameters << "]" << std::endl
                      << std::endl;
    };
    printResult(r1);

    bool backward = false;
    PairwiseRegistrationParametersType r2;
    // Frame 0 has no frame before it, and a setting of -2 switches the backward pairs off. The
    // cast is needed to compare the stored number as a signed value.
    if (k > 0 && std::int32_t(m_NumberOfSpeedUpdates) != -2) {
        LinearParametersType inv;
        s_InverseRigid_b(m_GlobalLinearParameters.at(k - 1), inv);
        LinearParametersType t;
        // This is the same transform the registration would start from. Beyond half of the smaller
        // field of view the frames share too little area, and the pair is skipped without an edge.
        s_ComposeRigid(inv, m_GlobalLinearParameters.at(k + 1), t);
        if (std::max(std::fabs(t(1)), std::fabs(t(2))) <= h) {
            backward = true;
            r2 = PairRegSpeedDeformed(k + 1, k - 1, reporter.subtask(0.5));
            printResult(r2);
            if (_isBackwardOutlier(r2, h)) {
                if (m_Verbosity != 0)
                    std::cout << "Discarding measure (possible outlier)" << std::endl << std::endl;
                // An outlier is not removed: the edge still reaches the graph, with confidence 0.
                r2.confidence = 0.0;
            }
        }
    }
    out->forward = r1;
    out->hasBackward = backward;
    if (backward)
        out->backward = r2;
}

// Measures and inserts in one step. The two halves are separate so that the measuring can run
// apart from the insertion, which needs the lock.
template <class P, class W>
void ZRVMosaicMaker<P, W>::ThreadedSpatialNeighborsSpeedUpdate(MeanRigid2DTransformsType* graph, unsigned int a,
                                                               unsigned int b, ProgressReporter reporter)
{
    PairwiseRegistrationParametersType r;
    _measureSpatialPair(a, b, &r, reporter);
    _addSpatialEdge(graph, r);
}

// Touches no graph and takes no graph lock itself, so it can run in parallel with other pairs as
// long as each has its own output.
template <class P, class W>
void ZRVMosaicMaker<P, W>::_measureSpatialPair(unsigned int a, unsigned int b, PairwiseRegistrationParametersType* out,
                                               ProgressReporter reporter)
{
    const PairwiseRegistrationParametersType r = PairRegSpeedDeformed(a, b, reporter.subtask(0.8));
    if (m_Verbosity != 0)
        std::cout << "Final Rigid Result " << a << " - " << b << " = " << std::endl
                  << " Metric, parameters: " << r.confidence << ", [" << r.rigidParameters << "]" << std::endl
                  << std::endl;
    *out = r;
}

// Weights a measure by its confidence c before adding it: up to 0.25 it counts as 0, above 0.9 it
// is kept whatever the outlier test says, and in between an outlier counts as 0. Rejected pairs
// still get an edge. The lock spans the test and the insertion, so the graph can't change between
// them. Only measures that keep some weight request a new mean.
template <class P, class W>
void ZRVMosaicMaker<P, W>::_addSpatialEdge(MeanRigid2DTransformsType* graph, PairwiseRegistrationParametersType r)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const double c = r.confidence;
    if (c <= 0.25) {
        if (m_Verbosity != 0)
            std::cout << "Discarding measure" << std::endl << std::endl;
        r.confidence = 0.0;
        graph->AddEdge(r);
    } else if (c > 0.9) {
        // Evaluated for the graph's own console report only: a very good measure is kept.
        (void)graph->IsPossibleOutlier(r);
        graph->AddEdge(r);
        m_RigidMeanUpdateNeeded = true;
    } else if (graph->IsPossibleOutlier(r)) {
        if (m_Verbosity != 0)
            std::cout << "Discarding measure (possible outlier)" << std::endl << std::endl;
        r.confidence = 0.0;
        graph->AddEdge(r);
    } else {
        // Plausible but weak measures stay with a tenth of their weight, so 0.5 becomes 0.05,
        // while 0.7 to 0.9 passes unchanged.
        if (c < 0.7) {
            if (m_Verbosity != 0)
                std::cout << "Keeping Very Low Confidence Measure" << std::endl << std::endl;
            r.confidence = c * 0.1;
        }
        graph->AddEdge(r);
        m_RigidMeanUpdateNeeded = true;
    }
}

// Derives speeds from the shifts between consecutive frames, adapts the relative transforms to
// these speeds and chains them again from the root, which becomes the origin. Everything is
// computed from copies of the old values and written back at the end. No lock is taken, so no pair
// may be measured meanwhile. Fewer than two usable frames leave everything as it is.
template <class P, class W>
void ZRVMosaicMaker<P, W>::UpdateSpeedAndPositionsFromNewPositions(unsigned int root)
{
    const std::size_t n =
        std::min<std::size_t>(m_NumFrames, std::min(m_GlobalLinearParameters.size(), m_GlobalSpeedParameters.size()));
    if (n < 2)
        return;
    typedef std::pair<double, double> Estimate;
    const std::vector<LinearParametersType> F = m_GlobalLinearParameters;
    const std::vector<SpeedParametersType> oldV = m_GlobalSpeedParameters;
    std::vector<std::vector<Estimate>> estimates(n);
    std::vector<LinearParametersType> O(n - 1), M(n - 1);
    auto finite = [](const Estimate& e) { return std::isfinite(e.first) && std::isfinite(e.second); };
    auto rotate = [](double theta, const Estimate& e) {
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        return Estimate(e.first * c - e.second * s, e.first * s + e.second * c);
    };
    for (std::size_t k = 0; k + 1 < n; ++k) {
        // The time between two frames is expressed as the distance the scan covers in it: a field
        // of 400, a frame interval of 0.1 and a scan time of 0.08 give 500.
        const double dk = double(m_InputFOVy) * (m_FrameTimer.at(k + 1) - m_FrameTimer.at(k)) / m_VerticalScanTime;
        LinearParametersType inv;
        s_InverseRigid_b(F[k + 1], inv);
        // O leads from frame k into k + 1 and M back again. Each gives its own speed estimate,
        // since each is corrected with the old speed of the frame it leads into.
        s_ComposeRigid(inv, F[k], O[k]);
        s_InverseRigid_b(O[k], M[k]);
        // An estimate with a zero denominator would send infinite speeds into the placements.
        {
            // Dividing by 1 + the old vertical speed removes the old stretch and leaves the scan
            // offset s. With old speeds of 0, an angle of 0, M shifts of (5, 10) and dk = 510, s
            // is 10 and the estimate is (5 / 500, 10 / 500) = (0.01, 0.02).
            const double s = M[k](2) / (1.0 + oldV[k][1]);
            const Estimate e((M[k](1) - s * oldV[k][0]) / (dk - s), s / (dk - s));
            if (dk - s != 0.0 && finite(e)) {
                estimates[k].push_back(e);
                estimates[k + 1].push_back(rotate(M[k](0), e));
            }
        }
        {
            // The reverse direction carries opposite signs. In the same example O has shifts (-5,
            // -10), so s = -10, dk + s = 500 and the estimate is again (0.01, 0.02).
            const double s = O[k](2) / (1.0 + oldV[k + 1][1]);
            const Estimate e(-(O[k](1) - s * oldV[k + 1][0]) / (dk + s), -s / (dk + s));
            if (dk + s != 0.0 && finite(e)) {
                estimates[k + 1].push_back(e);
                estimates[k].push_back(rotate(O[k](0), e));
            }
        }
    }
    std::vector<SpeedParametersType> newV = oldV;
    // An inner frame averages up to four estimates, two from each neighbouring pair, and an end
    // frame up to two. A frame without a usable estimate keeps its old speed.
    for (std::size_t k = 0; k < n; ++k) {
        if (estimates[k].empty())
            continue;
        double sx = 0.0, sy = 0.0;
        for (const Estimate& e : estimates[k]) {
            sx += e.first;
            sy += e.second;
        }
        newV[k][0] = sx / double(estimates[k].size());
        newV[k][1] = sy / double(estimates[k].size());
    }

    // Relative transform corrected for the change of a frame's speed; false when undefined.
    auto correct = [](const LinearParametersType& t, const SpeedParametersType& v, const SpeedParametersType& vNew,
                      LinearParametersType& out) {
        // The shift is brought back to an undeformed scan position and then deformed with the new
        // speed. A shift of (5, 10) going from speed (0, 0) to (0.01, 0.02) becomes (5.1, 10.2).
        // The angle stays, and out is written even when the result is false, so callers must check
        // it.
        const double den = 1.0 + v[1];
        out(0) = t(0);
        out(1) = t(1) + (vNew[0] - v[0]) * t(2) / den;
        out(2) = t(2) * (1.0 + vNew[1]) / den;
        return den != 0.0 && std::isfinite(out(1)) && std::isfinite(out(2));
    };
    // Mean estimate of the transform from frame k into frame k + 1.
    std::vector<LinearParametersType> A(n - 1);
    // M is inverted after its correction so that both estimates lead from k into k + 1 before they
    // are averaged. If only one is defined it is used alone, and if neither is, the uncorrected O
    // keeps the chain unbroken.
    for (std::size_t k = 0; k + 1 < n; ++k) {
        LinearParametersType fromM, fromMInv, fromO;
        const bool okM = correct(M[k], oldV[k], newV[k], fromM);
        if (okM)
            s_InverseRigid_b(fromM, fromMInv);
        const bool okO = correct(O[k], oldV[k + 1], newV[k + 1], fromO);
        if (okM && okO)
            A[k] = 0.5 * (fromMInv + fromO);
        else if (okM)
            A[k] = fromMInv;
        else if (okO)
            A[k] = fromO;
        else
            A[k] = O[k];
    }

    std::vector<LinearParametersType> newF(n, boost::numeric::ublas::zero_vector<double>(3));
    // A root past the end becomes the last frame. Its placement stays zero, so the others are
    // relative to it and any earlier common offset is lost.
    const std::size_t r = std::min<std::size_t>(root, n - 1);
    for (std::size_t m = r + 1; m < n; ++m) {
        LinearParametersType inv;
        s_InverseRigid_b(A[m - 1], inv);
        s_ComposeRigid(newF[m - 1], inv, newF[m]);
    }
    // Frames after the root need the inverse of A, frames before it use A directly. With n = 4 and
    // root 2 the first loop places frame 3, and this one places 1 and then 0. The decrement inside
    // the condition lets the unsigned counter stop after 0.
    for (std::size_t m = r; m-- > 0;)
        s_ComposeRigid(newF[m + 1], A[m], newF[m]);
    // Speeds and placements are replaced together because the transforms were corrected for
    // exactly these speeds. Entries from n on keep their old values.
    for (std::size_t k = 0; k < n; ++k) {
        m_GlobalSpeedParameters[k] = newV[k];
        m_GlobalLinearParameters[k] = newF[k];
    }
}

} // namespace qv

#endif

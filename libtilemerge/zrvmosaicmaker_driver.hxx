/*
 * Runs the mosaic pipeline in a fixed order: frame-to-frame translation, speed update loops over a
 * registration graph, linear frame-to-mosaic loops, then free-form loops. The placements live in
 * m_GlobalLinearParameters and m_GlobalSpeedParameters, where one stage leaves them and the next
 * picks them up. Up to the linear loops, a stage first tries to load its saved record and
 * otherwise computes and writes it, so a run can resume. Pool tasks fill slots sized beforehand,
 * and the calling thread merges these after waitCompletion and rethrowCaughtExceptions. The
 * helpers hold the arithmetic for progress weights, frame ranges, queue order and batches.
 */
#ifndef LIBTILEMERGE_ZRVMOSAICMAKER_DRIVER_HXX
#define LIBTILEMERGE_ZRVMOSAICMAKER_DRIVER_HXX

// ComputeMosaic and the planning of its stages on the task pool.

#include <libtilemerge/zrvmosaicmaker.hxx>

namespace qv {

// Turns the loop counts into stage switches and progress weights. The count of speed updates
// arrives unsigned but is read as signed: -1 skips the speed loops, -2 runs one loop without
// spatial pairs, -3 runs one loop with them. Other values are taken as the number of loops, with
// speeds chained between them.
template <class P, class W>
typename ZRVMosaicMaker<P, W>::PipelinePlan ZRVMosaicMaker<P, W>::_pipelinePlan(std::uint32_t speedUpdates,
                                                                               bool trustedSceneInfo,
                                                                               std::uint32_t linearLoops,
                                                                               std::uint32_t freeFormLoops)
{
    PipelinePlan plan;
    const std::int32_t s = std::int32_t(speedUpdates);
    plan.special = s == -1 || s == -2 || s == -3;
    plan.speedLoops = s == -1 ? 0u : (plan.special ? 1u : speedUpdates);
    plan.spatialPairs = s != -2;
    plan.chainedSpeeds = !plan.special;
    // The 11 is 7 for temporal pairs plus 4 for spatial pairs, the same numbers that ComputeMosaic
    // and _spatialPairBatches hand out; with -2 the 4 falls away. Change them together, or the
    // progress no longer adds up.
    plan.ws = s == -2 ? 7.0 : 11.0;
    plan.wt = trustedSceneInfo ? 0.1 : 5.0;
    // The leading 1.0 pays for Initialize. Two speed updates, an untrusted scene, one linear and
    // one free-form loop give 1 + 5 + 22 + 8 + 55 = 91, and a stage of weight w then reports w /
    // 91.
    plan.total = 1.0 + plan.wt + plan.ws * double(plan.speedLoops) + 8.0 * double(linearLoops) +
                 55.0 * double(freeFormLoops);
    return plan;
}

// Splits 0 to n - 1 into one range per thread, neighbours overlapping by one index. For n = 10 and
// 4 threads the width is 15 / 4 = 3 and the ranges are (0,3), (2,5), (4,7), (6,9). With more
// threads than needed the last range repeats: n = 3 and 4 threads give (0,2) and then (1,2) three
// times.
template <class P, class W>
std::vector<std::pair<unsigned int, unsigned int>> ZRVMosaicMaker<P, W>::_translationChunks(unsigned int n,
                                                                                          unsigned int threads)
{
    const std::int64_t tl = std::max<std::int64_t>(1, threads);
    // Smallest width for which tl ranges, advancing by c - 1 at a time, still reach n - 1.
    const std::int64_t c = (std::int64_t(n) + 2 * tl - 3) / tl;
    const std::int64_t lastPair = std::int64_t(n) - 1;
    std::vector<std::pair<unsigned int, unsigned int>> chunks;
    std::int64_t start = 0;
    for (std::int64_t t = 0; t < tl; ++t) {
        // Signed arithmetic and the clamps to 0 matter for tiny n: with n = 1 the end is 0 and the
        // next start is -1, and both must come out as the empty range (0,0).
        const std::int64_t end = std::max<std::int64_t>(0, std::min(start + c, lastPair));
        const std::int64_t first = std::min(std::max<std::int64_t>(start, 0), end);
        chunks.emplace_back(unsigned(first), unsigned(end));
        start = end - 1;
    }
    return chunks;
}

// Lists each frame once, in strides, so that tasks queued next to each other work on frames far
// apart. For n = 10 and 3 threads the step is 3 and the order is 0 3 6 9, 1 4 7, 2 5 8. With more
// threads than frames the step is 1, the natural order.
template <class P, class W>
std::vector<unsigned int> ZRVMosaicMaker<P, W>::_freeFormOrder(unsigned int n, unsigned int threads)
{
    const unsigned int step = std::max(1u, n / std::max(1u, threads));
    std::vector<unsigned int> order;
    order.reserve(n);
    for (unsigned int o = 0; o < step; ++o)
        for (unsigned int i = o; i < n; i += step)
            order.push_back(i);
    return order;
}

// Drives the batches through three callbacks: next fills the list, queue starts one pair, wait
// ends the batch and merges its results. Since next runs again after wait, the choice of new pairs
// can depend on the edges just measured. Returns the number of pairs queued.
template <class P, class W>
unsigned int ZRVMosaicMaker<P, W>::_spatialPairBatches(
    unsigned int n, unsigned int threads, double total,
    const std::function<void(std::vector<std::pair<unsigned int, unsigned int>>&)>& next,
    const std::function<void(unsigned int, unsigned int, double)>& queue, const std::function<void()>& wait)
{
    const unsigned int tl = std::max(1u, threads);
    // One progress share per frame's worth of pairs: the first n pairs use up the 4 units of the
    // plan, and later pairs run with a share of 0.
    const double share = 4.0 / (double(n) * total);
    const double cap = 4.0 / total;
    std::vector<std::pair<unsigned int, unsigned int>> list(tl);
    unsigned int opened = 0;
    double spent = 0.0;
    for (;;) {
        // The pair (0,0) marks the end of the list, so leftovers of the previous batch have to be
        // cleared or they would be queued again.
        std::fill(list.begin(), list.end(), std::make_pair(0u, 0u));
        next(list);
        unsigned int used = 0;
        for (const auto& pair : list) {
            if (pair.first == 0 && pair.second == 0)
                break;
            double s = 0.0;
            if (spent + share <= cap * (1.0 + 1e-12)) { // n shares exactly fill the cap
                s = share;
                spent += share;
            }
            queue(pair.first, pair.second, s);
            ++opened;
            ++used;
        }
        wait();
        // A batch that is not full means next ran out of pairs. The other limit is tested between
        // batches, so it can be overshot: n = 8 with 3 threads goes from 15 to 18 pairs, not to
        // 16.
        if (used < tl || opened >= 2 * n)
            break;
    }
    return opened;
}

// Reduces the task results to one entry per moving frame. Translations stored here are offsets
// from pairwise registration, not positions; ComputeMosaic accumulates them afterwards.
template <class P, class W>
void ZRVMosaicMaker<P, W>::_storeTranslationResults(
    const std::vector<std::vector<PairwiseRegistrationParametersType>>& results)
{
    // Points into results, which stays unchanged for the whole call, so nothing is copied while
    // the best one is sought.
    std::vector<const PairwiseRegistrationParametersType*> best(m_NumFrames, nullptr);
    for (const auto& task : results)
        for (const PairwiseRegistrationParametersType& r : task) {
            const std::size_t entry = r.movingID;
            if (entry >= best.size())
                continue;
            // Overlapping ranges can report the same frame twice. The higher confidence wins, and
            // on a tie the earlier task keeps its place, which makes the outcome independent of
            // which task finished first.
            if (!best[entry] || r.confidence > best[entry]->confidence)
                best[entry] = &r;
        }
    // Starts at 1 because frame 0 has no predecessor. The angle is copied from the preceding
    // frame, so the ascending order carries it along the movie; a frame without a result keeps its
    // old entry.
    for (std::size_t u = 1; u < best.size(); ++u)
        if (best[u]) {
            LinearParametersType& e = m_GlobalLinearParameters[u];
            e(0) = m_GlobalLinearParameters[u - 1](0);
            e(1) = best[u]->rigidParameters(1);
            e(2) = best[u]->rigidParameters(2);
        }
}

// Restores the placements from a loaded stage record. The size is checked before the first write,
// so a short record leaves the current placements untouched; surplus frames are ignored.
template <class P, class W>
void ZRVMosaicMaker<P, W>::_takeStageParameters(const MovieSceneInfo& record)
{
    const std::vector<MosGlobalParam> params = record.GetGlobalParameters();
    if (params.size() < m_NumFrames)
        QV_MOSMAKER_FAIL(CriticalException, "BADMOVSCENE", "The scene information has too few frames.");
    for (std::uint32_t i = 0; i < m_NumFrames; ++i) {
        m_GlobalLinearParameters[i](0) = params[i].rot_angle;
        m_GlobalLinearParameters[i](1) = params[i].trans_x;
        m_GlobalLinearParameters[i](2) = params[i].trans_y;
        m_GlobalSpeedParameters[i][0] = params[i].speed_x;
        m_GlobalSpeedParameters[i][1] = params[i].speed_y;
    }
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::ComputeMosaic(ProgressReporter* reporter)
{
    mosaicmaker_detail::info(QStringLiteral("Starting mosaic computation of movie %1 for frames [%2-%3] (%4 frames)")
                                 .arg(m_InputFile)
                                 .arg(m_FirstFrameIdx)
                                 .arg(m_LastFrameIdx)
                                 .arg(m_NumFrames),
                             QV_LOCATION);
    if (!m_TaskManager)
        QV_MOSMAKER_FAIL(RecoverableException, "MOSMAKER", "A task manager is needed");

    // A null reporter is allowed: a default one then takes the increments.
    ProgressReporter progress = reporter ? ProgressReporter(*reporter) : ProgressReporter();
    basic_timer<gtod_device> stopwatch;
    // These three objects live until the method returns, so they span the stages below, whose
    // parallel work comes from tasks on m_TaskManager.
    FFTThreadingGuard fftGuard(1);
    ITKThreadingGuard itkGuard(1);
    MKLThreadingGuard mklGuard(1);

    const bool trusted = m_InitMovieSceneInfo && m_FullyTrustInitMovieSceneInfo;
    const std::uint32_t L = m_NumberOfFrameToMosaicLinearRegistrationLoops;
    const std::uint32_t F = m_NumberOfFrameToMosaicFreeFormRegistrationLoops;
    const PipelinePlan plan = _pipelinePlan(m_NumberOfSpeedUpdates, trusted, L, F);
    const double T = plan.total;
    const QString sWord = QString::number(std::int32_t(m_NumberOfSpeedUpdates));

    Initialize(progress.subtask(1.0 / T));
    const unsigned int N = m_NumFrames;
    // The middle frame is the reference of the mosaic, for example frame 5 of 10. Positions are
    // shifted so that it sits at zero.
    const unsigned int root = N / 2;

    typename MeanRigid2DTransformsType::Pointer averaging = MeanRigid2DTransformsType::New();
    averaging->SetNumberOfFrames(N);
    averaging->SetVerbose(m_Verbosity);
    averaging->SetInformationThreshold(m_InformationThreshold);
    averaging->SetRootId(root);
    averaging->SetFrameInnerRadius(std::min(double(m_InputFOVx), double(m_InputFOVy)) / 2.0);
    averaging->SetMaxDiff(0.001);
    averaging->SetMaxIter(100);
    // pi / 150 is 1.2 degrees.
    averaging->SetSigmaAngle(3.141592653589793 / 150.0);
    averaging->SetSigmaTrans(2.0 / 3.0 * m_InterCoreDistance);

    const QString prefix = _stageFilePrefix();
    const std::string initText = _initSceneInfoText();
    MovieSceneInfo record(0, 1, 0);
    // Brings the averaged placements back into the member that the registrations and
    // WriteSceneInfo work from. Speeds are not touched.
    auto copyPlacements = [&]() {
        for (unsigned int i = 0; i < N; ++i)
            m_GlobalLinearParameters[i] = averaging->GetGlobalParameters(i);
    };

    // Translation stage.
    {
        // The special modes share one translation record and the plain counts another, because the
        // plain ones save it after the chained speed update below, which the special ones skip.
        const QString name = prefix + (plan.special ? QStringLiteral("s-1l0f0") : QStringLiteral("s0l0f0"));
        if (LoadTempFileIfPossible(name, initText, record)) {
            _takeStageParameters(record);
            progress.increment(plan.wt / T);
        } else {
            if (trusted) {
                const MovieSceneInfo& s = *m_InitMovieSceneInfo;
                // Maps this run's frames to entries of a record that may have another start and
                // step. If the record starts at 10 with step 2 and this run at 14 with step 4,
                // then k0 = 2 and q = 2, and frame 3 reads entry 8, which is movie frame 26 in
                // both. The divisions presume that start and step fit the record's grid.
                const std::uint32_t q0 = s.GetSkippedFrames() + 1;
                const std::uint32_t k0 = (m_FirstFrameIdx - s.GetFirstIdx()) / q0;
                const std::uint32_t q = (m_SkippedFrames + 1) / q0;
                const std::vector<MosGlobalParam> params = s.GetGlobalParameters();
                if (params.size() <= std::size_t(k0) + std::size_t(q) * (N - 1))
                    QV_MOSMAKER_FAIL(CriticalException, "BADMOVSCENE", "The scene information has too few frames.");
                for (unsigned int i = 0; i < N; ++i) {
                    const MosGlobalParam& g = params[k0 + i * q];
                    m_GlobalLinearParameters[i](0) = g.rot_angle;
                    m_GlobalLinearParameters[i](1) = g.trans_x;
                    m_GlobalLinearParameters[i](2) = g.trans_y;
                    m_GlobalSpeedParameters[i][0] = g.speed_x;
                    m_GlobalSpeedParameters[i][1] = g.speed_y;
                }
                progress.increment(plan.wt / T);
            } else {
                const auto chunks = _translationChunks(N, unsigned(m_TaskManager->threadLimit()));
                // One slot per task, sized before queueing: the tasks keep pointers to their
                // slots, so this vector and draws must not grow.
                std::vector<std::vector<PairwiseRegistrationParametersType>> results(chunks.size());
                // The tasks' random draws in range order (an empty range draws nothing).
                std::vector<std::pair<int, int>> draws(chunks.size(), std::make_pair(0, 0));
                // Drawn here rather than in the tasks, so that the random sequence does not depend
                // on how the pool schedules them.
                for (std::size_t t = 0; t < chunks.size(); ++t)
                    if (chunks[t].first < chunks[t].second) {
                        draws[t].first = std::rand();
                        draws[t].second = std::rand();
                    }
                for (std::size_t t = 0; t < chunks.size(); ++t) {
                    const double share =
                        double(chunks[t].second - chunks[t].first) * plan.wt / (double(N) * T);
                    std::vector<PairwiseRegistrationParametersType>* out = &results[t];
                    m_TaskManager->queueTask(boost::bind(&ZRVMosaicMaker::_registerTranslationRange, this,
                                                         chunks[t].first, chunks[t].second, progress.subtask(share),
                                                         out, &draws[t]));
                }
                m_TaskManager->waitCompletion();
                m_TaskManager->rethrowCaughtExceptions();
                _storeTranslationResults(results);
                // Works in place, so it must go upwards: entry i still holds an offset while entry
                // i - 1 is already a position. Offsets 3 and 2 after a first frame at 0 give 0,
                // -3, -5.
                for (unsigned int i = 1; i < N; ++i) {
                    m_GlobalLinearParameters[i](1) = m_GlobalLinearParameters[i - 1](1) - m_GlobalLinearParameters[i](1);
                    m_GlobalLinearParameters[i](2) = m_GlobalLinearParameters[i - 1](2) - m_GlobalLinearParameters[i](2);
                }
            }
            // Copied first, because the loop sets the root's own entry to zero on the way. With 0,
            // -3, -5 and root 1 the result is 3, 0, -2.
            const double rx = m_GlobalLinearParameters[root](1);
            const double ry = m_GlobalLinearParameters[root](2);
            for (unsigned int i = 0; i < N; ++i) {
                m_GlobalLinearParameters[i](1) -= rx;
                m_GlobalLinearParameters[i](2) -= ry;
            }
            _stepDone("translation", 0, nullptr);
            if (plan.chainedSpeeds) {
                UpdateSpeedAndPositionsFromNewPositions(root);
                _stepDone("speeds", 0, nullptr);
            }
            // Written last, so that a resumed run gets the recentred positions and, for plain
            // counts, the chained speeds.
            WriteSceneInfo(name);
        }
    }
    mosaicmaker_detail::info(
        QStringLiteral("Translation registration time: %1s").arg(mosaicmaker_detail::seconds(stopwatch.elapsed_seconds())),
        QV_LOCATION);
    stopwatch.restart();

    // Speed update loops.
    for (std::uint32_t k = 0; k < plan.speedLoops; ++k) {
        // Plain counts number the file by loop, s1l0f0, s2l0f0 and so on, so a longer run can
        // reuse the loops of a shorter one. A special mode has one loop and puts its own value in
        // the name.
        const QString name = prefix + (plan.special ? QStringLiteral("s%1l0f0").arg(sWord)
                                                    : QStringLiteral("s%1l0f0").arg(k + 1));
        if (LoadTempFileIfPossible(name, initText, record)) {
            _takeStageParameters(record);
            progress.increment(plan.ws / T);
            continue;
        }
        if (m_Verbosity != 0)
            std::cout << "Starting speed update loop " << k << " / " << (plan.speedLoops - 1) << std::endl
                      << "===========================================" << std::endl;
        averaging->ClearRegistrationGraph();
        MeanRigid2DTransformsType* graph = averaging.GetPointer();
        // A single frame has no pairs, and N - 1 would be a zero divisor in the share.
        if (N != 1) {
            std::vector<TemporalMeasures> measures(N - 1);
            for (unsigned int j = 0; j + 1 < N; ++j)
                m_TaskManager->queueTask(boost::bind(&ZRVMosaicMaker::_measureTemporalPairs, this, j, &measures[j],
                                                     progress.subtask(7.0 / (double(N - 1) * T))));
            m_TaskManager->waitCompletion();
            m_TaskManager->rethrowCaughtExceptions();
            // The edges go in on this thread and in frame order, so the tasks need no access to
            // the graph.
            for (const TemporalMeasures& m : measures) {
                graph->AddEdge(m.forward);
                if (m.hasBackward)
                    graph->AddEdge(m.backward);
            }
        }
        averaging->ComputeMeanParameters(true);
        copyPlacements();
        _stepDone("temporal", k, averaging.GetPointer());

        unsigned int opened = 0;
        // Each round asks for the next pairs, measures them on the pool, adds their edges and, if
        // needed, averages again before asking for more.
        if (plan.spatialPairs) {
            // One slot per pair of the batch, in list order; never resized while tasks run.
            const unsigned int tl = unsigned(std::max(1, m_TaskManager->threadLimit()));
            std::vector<PairwiseRegistrationParametersType> batch(tl);
            unsigned int queued = 0;
            opened = _spatialPairBatches(
                N, tl, T,
                [&](std::vector<std::pair<unsigned int, unsigned int>>& list) {
                    std::vector<typename MeanRigid2DTransformsType::VertexPairType> pairs(list.size());
                    averaging->GetNextMostInformativePairs(pairs);
                    for (std::size_t p = 0; p < list.size(); ++p)
                        list[p] = std::make_pair(unsigned(pairs[p].first), unsigned(pairs[p].second));
                    // Cleared before the batch and tested once its edges are in, so the mean is
                    // recomputed at most once per batch.
                    m_RigidMeanUpdateNeeded = false;
                },
                [&](unsigned int a, unsigned int b, double share) {
                    m_TaskManager->queueTask(boost::bind(&ZRVMosaicMaker::_measureSpatialPair, this, a, b,
                                                         &batch.at(queued++), progress.subtask(share)));
                },
                [&]() {
                    m_TaskManager->waitCompletion();
                    m_TaskManager->rethrowCaughtExceptions();
                    for (unsigned int p = 0; p < queued; ++p)
                        _addSpatialEdge(graph, batch[p]);
                    // Returns the slots to the next batch. A batch holds at most tl pairs, so the
                    // index stays inside the vector.
                    queued = 0;
                    if (m_RigidMeanUpdateNeeded) {
                        averaging->ComputeMeanParameters(false);
                        copyPlacements();
                    }
                });
        }
        mosaicmaker_detail::info(QStringLiteral("Number of open pair registrations: %1").arg(opened), QV_LOCATION);
        if (plan.spatialPairs)
            _stepDone("spatial", k, averaging.GetPointer());
        // Between loops only: the last one keeps its averaged placements. The special modes have
        // at most one loop and so do not come here.
        if (k + 1 < plan.speedLoops) {
            UpdateSpeedAndPositionsFromNewPositions(root);
            // Without this the next loop would average from its own old placements instead of the
            // ones just changed by the speed update.
            averaging->SetGlobalParameters(std::vector<LinearParametersType>(
                m_GlobalLinearParameters.begin(), m_GlobalLinearParameters.begin() + N));
            _stepDone("speeds", k + 1, averaging.GetPointer());
        }
        WriteSceneInfo(name);
    }
    averaging = nullptr;
    _clearGradientCache();
    mosaicmaker_detail::info(
        QStringLiteral("Speed update time: %1s").arg(mosaicmaker_detail::seconds(stopwatch.elapsed_seconds())),
        QV_LOCATION);
    stopwatch.restart();

    // Linear frame-to-mosaic loops, on this thread.
    for (std::uint32_t j = 0; j < L; ++j) {
        const QString name = prefix + QStringLiteral("s%1l%2f0").arg(sWord).arg(j + 1);
        if (LoadTempFileIfPossible(name, initText, record)) {
            _takeStageParameters(record);
            progress.increment(8.0 / T);
            continue;
        }
        if (m_Verbosity != 0)
            std::cout << "Starting linear to mosaic loop " << j << " / " << (L - 1) << std::endl
                      << "======================================" << std::endl;
        for (unsigned int i = 0; i < N; ++i)
            FrameToMosaicLinearRegistration(i, progress.subtask(8.0 / (double(N) * T)));
        LinearParametersType inv;
        // The inverse has to be taken before the root is zeroed. Composing it with the other
        // frames moves the whole mosaic rigidly, so that the root is back at zero angle and shift.
        s_InverseRigid_b(m_GlobalLinearParameters[root], inv);
        m_GlobalLinearParameters[root] = boost::numeric::ublas::zero_vector<double>(3);
        for (unsigned int i = 0; i < N; ++i)
            if (i != root) {
                LinearParametersType composed;
                s_ComposeRigid(inv, m_GlobalLinearParameters[i], composed);
                m_GlobalLinearParameters[i] = composed;
            }
        if (j + 1 < L && plan.chainedSpeeds)
            UpdateSpeedAndPositionsFromNewPositions(root);
        _stepDone("linear", j, nullptr);
        WriteSceneInfo(name);
    }

    // Free-form loops.
    stopwatch.restart();
    // Runs even when F is 0, so the displacements and the builder exist for the linear placement
    // too.
    InitFreeFormTransformations();
    progress.increment(0.0);
    const unsigned int threads = unsigned(m_TaskManager->threadLimit());
    for (std::uint32_t f = 0; f < F; ++f) {
        for (unsigned int i : _freeFormOrder(N, threads))
            m_TaskManager->queueTask(boost::bind(&ZRVMosaicMaker::FrameToMosaicFreeFormRegistration, this, i,
                                                 progress.subtask(55.0 / (double(N) * T))));
        // Ends the pass before the next begins, so a new pass starts from the committed positions
        // of the whole previous one. Within a pass, a frame may meet others before or after their
        // update.
        m_TaskManager->waitCompletion();
        m_TaskManager->rethrowCaughtExceptions();
    }
    mosaicmaker_detail::info(QStringLiteral("Free form frame to mosaic registration time: %1s")
                                 .arg(mosaicmaker_detail::seconds(stopwatch.elapsed_seconds())),
                             QV_LOCATION);
}

} // namespace qv

#endif

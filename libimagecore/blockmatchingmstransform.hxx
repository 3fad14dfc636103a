/*
 * Fits a thin-plate spline from a moving to a fixed image by matching blocks over successive
 * scales. GenerateData checks the inputs and calls GenerateBlockMatch for each scale, which lays
 * out the block grid, fills one shared Job, lets pooled workers run it and turns the block
 * outcomes into point lists, rates and a refitted m_Transform. On a worker, runJob wraps _match,
 * which draws block numbers from an atomic counter and passes each to _matchBlock. Scales must run
 * in order, since from the second on a match is checked against the spline of the scale before.
 */
#ifndef QV_BLOCKMATCHINGMSTRANSFORM_HXX
#define QV_BLOCKMATCHINGMSTRANSFORM_HXX

#include <libimagecore/blockmatchingmstransform.h>
#include <libimagecore/normxcorr2.h>
#include <libimagecore/processingexception.h>
#include <libimagecore/threadingguards.h>

#include <libbasics/threadlocale.h>
#include <libitkextras/itkerrormacro.h>
#include <libjournal/logthrow.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

namespace qv {

namespace bmms_detail {

// Above 1 by at most this, a peak is an exact match rounded (qv::NormXCorr2 scores 1 within 1e-6).
constexpr double CorrelationRounding = 1e-6;

// Looked up once, at first use; the initialisation of a local static is thread-safe, so a worker
// may be the first caller.
inline const Logger* logger()
{
    static const Logger* l = Logger::logger("processing.blockmatchingmstransform");
    return l;
}

// Callers test the level beforehand, so the message text is built only when it will be logged.
inline void log(const LogLevel& level, const QString& message, const LocationInfo& location)
{
    logger()->forceLog(level, IMPROCESS, QString(), message, location);
}

// Half up, negative values included.
inline long roundHalfUp(double v) { return static_cast<long>(std::floor(v + 0.5)); }

// Block side B and search window side W (B plus an even margin) of a scale.
inline void blockAndWindow(const ConfigBlockmatching& c, float bf, float wf, long& B, long& W)
{
    // The margin is rounded up to an even number so that block and window share their centre: B =
    // 64 and S = 101 give W = 64 + 2 * 19 = 102, while S = 100 gives W = 100.
    B = roundHalfUp(static_cast<double>(c._value_block_size * bf));
    const long S = roundHalfUp(static_cast<double>(c._value_block_search_size * wf));
    W = B + 2 * ((S - B + 1) / 2);
}

inline double millisecondsSince(std::clock_t start)
{
    return static_cast<double>(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC;
}

// True when the points span a line at most: the thin-plate spline needs them spread in the
// plane (smallest over largest eigenvalue of their scatter matrix above 1e-10).
template <class TPoints>
bool onOneLine(const TPoints& points)
{
    // No points count as a line, so the caller refuses them as well.
    const std::size_t n = points.size();
    if (n == 0)
        return true;
    double cx = 0, cy = 0;
    for (const auto& p : points) {
        cx += p[0];
        cy += p[1];
    }
    cx /= n;
    cy /= n;
    double sxx = 0, sxy = 0, syy = 0;
    for (const auto& p : points) {
        const double dx = p[0] - cx, dy = p[1] - cy;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    // Eigenvalues of the 2 x 2 scatter matrix. The smaller one is the determinant over the larger,
    // which avoids subtracting two nearly equal numbers. Points (0,0), (1,0), (2,0), (3,0) give
    // sxx = 5 and the rest 0, so eigMax = 5, eigMin = 0 and the answer is true.
    const double disc = std::sqrt(std::max(0.0, 0.25 * (sxx - syy) * (sxx - syy) + sxy * sxy));
    const double eigMax = 0.5 * (sxx + syy) + disc;
    const double eigMin = eigMax > 0 ? (sxx * syy - sxy * sxy) / eigMax : 0.0;
    // The negated comparisons make NaN coordinates and points that all coincide count as a line
    // too.
    return !(eigMax > 0) || !(eigMin > 1e-10 * eigMax);
}

} // namespace bmms_detail

template <class TIn, class TOut, class TInt>
BlockMatchingMSTransform<TIn, TOut, TInt>::BlockMatchingMSTransform()
{
    // ITK itself insists on the moving image only; GenerateData tests for the fixed one.
    this->SetNumberOfRequiredInputs(1);
}

template <class TIn, class TOut, class TInt>
void BlockMatchingMSTransform<TIn, TOut, TInt>::SetInput(const InputImageType* image)
{
    this->SetInput(0u, image);
}

template <class TIn, class TOut, class TInt>
void BlockMatchingMSTransform<TIn, TOut, TInt>::SetInput(unsigned int index, const InputImageType* image)
{
    if (index > 1)
        QV_ITK_EXCEPTION(<< "Filter has two inputs (image and template).");
    // The cast is needed because ITK stores its inputs as non-const objects.
    this->SetNthInput(index, const_cast<InputImageType*>(image));
}

template <class TIn, class TOut, class TInt>
void BlockMatchingMSTransform<TIn, TOut, TInt>::SetInputFix(const InputImageType* image)
{
    this->SetInput(1u, image);
}

template <class TIn, class TOut, class TInt>
auto BlockMatchingMSTransform<TIn, TOut, TInt>::GetInputFix() -> const InputImageType*
{
    // Null while no fixed image is set, which GenerateData relies on to report it.
    return static_cast<const InputImageType*>(this->itk::ProcessObject::GetInput(1));
}

// Null until an update has got past the input checks. The filter owns the object and lets go of it
// at the next update, so a caller who wants to keep it longer must hold it in a smart pointer; the
// same goes for the two point lists.
template <class TIn, class TOut, class TInt>
auto BlockMatchingMSTransform<TIn, TOut, TInt>::GetTransform() -> TransformType*
{
    itkDebugMacro("returning Transform address " << m_Transform);
    return m_Transform.GetPointer();
}

template <class TIn, class TOut, class TInt>
auto BlockMatchingMSTransform<TIn, TOut, TInt>::GetRetainedGridPoints() -> PointSetType*
{
    itkDebugMacro("returning RetainedGridPoints address " << m_RetainedGridPoints);
    return m_RetainedGridPoints.GetPointer();
}

template <class TIn, class TOut, class TInt>
auto BlockMatchingMSTransform<TIn, TOut, TInt>::GetTranslatedPoints() -> PointSetType*
{
    itkDebugMacro("returning TranslatedPoints address " << m_TranslatedPoints);
    return m_TranslatedPoints.GetPointer();
}

template <class TIn, class TOut, class TInt>
void BlockMatchingMSTransform<TIn, TOut, TInt>::EnlargeOutputRequestedRegion(itk::DataObject* output)
{
    Superclass::EnlargeOutputRequestedRegion(output);
    // The spline depends on blocks from the whole image, so the work cannot be split by output
    // region.
    output->SetRequestedRegionToLargestPossibleRegion();
}

template <class TIn, class TOut, class TInt>
void BlockMatchingMSTransform<TIn, TOut, TInt>::GenerateInputRequestedRegion()
{
    Superclass::GenerateInputRequestedRegion();
    // The superclass derives input regions from the output's, which need not fit a fixed image on
    // another grid; each image is therefore asked for its own full extent. Inputs not set are
    // skipped here and reported by GenerateData.
    for (unsigned int i = 0; i < 2; ++i)
        if (auto* input =
                const_cast<InputImageType*>(static_cast<const InputImageType*>(this->itk::ProcessObject::GetInput(i))))
            input->SetRequestedRegionToLargestPossibleRegion();
}

template <class TIn, class TOut, class TInt>
void BlockMatchingMSTransform<TIn, TOut, TInt>::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "BlockCorrelationRate " << m_BlockCorrelationRate << std::endl;
    os << indent << "BlackBlockRate " << m_BlackBlockRate << std::endl;
    // No spline exists before the first update, so the parameters are then left out.
    if (m_Transform) {
        const auto& p = m_Transform->GetParameters();
        const unsigned int half = p.Size() / 2;
        for (const char* heading : {"T = ", "Ti = "}) {
            os << indent << heading << std::endl << indent;
            for (unsigned int i = 0; i < half; ++i)
                os << " " << p[i];
            os << std::endl << indent;
            for (unsigned int i = half; i < p.Size(); ++i)
                os << " " << p[i];
            os << std::endl;
        }
    }
}

template <class TIn, class TOut, class TInt>
void BlockMatchingMSTransform<TIn, TOut, TInt>::GenerateData()
{
    const InputImageType* mov = this->GetInput(0);
    const InputImageType* fix = this->GetInputFix();
    if (!mov || !fix)
        QV_ITK_EXCEPTION(<< "Filter has two inputs (image and template).");
    const auto sm = mov->GetSpacing(), sf = fix->GetSpacing();
    // Compared exactly, because later steps turn pixel shifts into lengths for both images with
    // the moving image's spacing alone.
    if (sm[0] != sf[0] || sm[1] != sf[1])
        QV_THROW(ProcessingException, bmms_detail::logger(), IMPROCESS, QStringLiteral("BMSPACING"),
                 QStringLiteral("Both inputs must have the same spacing"), QString());

    m_RetainedGridPoints = PointSetType::New();
    m_TranslatedPoints = PointSetType::New();
    m_Transform = TransformType::New();
    m_Transform->SetFactorization(TransformType::Qr);

    const ConfigBlockmatching& c = blockmatching;
    GenerateBlockMatch(c._value_scale01, c._value_scale11, c._value_corr_thresh1, 0);
    // GenerateBlockMatch has just set m_MeanDisplacement, in pixels: with a displacement_eps of
    // 0.5, a mean of 0.3 ends the update here with the first scale's spline.
    if (c._value_displacement_eps > m_MeanDisplacement)
        return;
    GenerateBlockMatch(c._value_scale02, c._value_scale12, c._value_corr_thresh2, 1);
    // The third scale needs a setting of exactly 3; with other values the update ends after two.
    if (c._value_displacement_eps > m_MeanDisplacement || c._value_number_of_scales != 3)
        return;
    GenerateBlockMatch(c._value_scale03, c._value_scale13, c._value_corr_thresh3, 2);
}

// Works in four steps: grid layout, parallel matching, gathering in block order, spline fit.
// Members are changed only after the workers are done, as these read the previous spline through
// m_Transform.
template <class TIn, class TOut, class TInt>
void BlockMatchingMSTransform<TIn, TOut, TInt>::GenerateBlockMatch(float bf, float wf, float xc, int iteration)
{
    using bmms_detail::log;
    using bmms_detail::roundHalfUp;
    using Thread = MatchingThread<Self>;
    const Logger* logger = bmms_detail::logger();
    const ConfigBlockmatching& c = blockmatching;

    const std::clock_t startTime = std::clock();
    const InputImageType* mov = this->GetInput(0);
    InputImageType* fix = const_cast<InputImageType*>(this->GetInputFix());
    fix->SetRequestedRegionToLargestPossibleRegion();
    const auto s = mov->GetSpacing();
    const auto movSize = mov->GetLargestPossibleRegion().GetSize();
    const auto fixSize = fix->GetLargestPossibleRegion().GetSize();

    long B = 0, W = 0;
    bmms_detail::blockAndWindow(c, bf, wf, B, W);
    const long m = (W - B) / 2;

    long o[2], start[2], nb[2];
    for (unsigned int d = 0; d < 2; ++d) {
        // Moving pixel x lies at fixed pixel x + o, in whole pixels: origins 105 and 100 with
        // spacing 2 give 2.5, rounded to 3.
        o[d] = roundHalfUp((mov->GetOrigin()[d] - fix->GetOrigin()[d]) / s[d]);
        // Blocks start where their window, reaching m pixels further, first fits in the fixed
        // image, and end where it last does. With both sides 1000, o = 10, B = 100 and m = 20,
        // start is 10, end is 970 and 9 blocks fit; the last window ends at fixed pixel 940.
        start[d] = std::max(0L, m - o[d]);
        const long fixEnd = static_cast<long>(fixSize[d]) - m - o[d];
        const long end = std::min(static_cast<long>(movSize[d]), fixEnd);
        // The B test also guards the division. A direction without room yields no blocks.
        nb[d] = (fixEnd < 0 || B <= 0 || end < start[d]) ? 0 : (end - start[d]) / B;
    }
    // With no blocks, no worker runs and the check on kept blocks below ends the update with
    // "BMTOOFEWMATCHES".
    const long nblocks = nb[0] * nb[1];
    if (logger->isInfoEnabled())
        log(LogLevel::getInfo(),
            QStringLiteral("GenerateBlockMatch, iteration=%1, nblocks=%2").arg(iteration).arg(nblocks), QV_LOCATION);

    itk::ImageRegion<2u> blockRegion, searchRegion;
    for (unsigned int d = 0; d < 2; ++d) {
        blockRegion.SetIndex(d, start[d]);
        blockRegion.SetSize(d, static_cast<itk::SizeValueType>(std::max(0L, B)));
        // The block's position moved into the fixed image's grid, less the margin.
        searchRegion.SetIndex(d, start[d] + o[d] - m);
        searchRegion.SetSize(d, static_cast<itk::SizeValueType>(std::max(0L, W)));
    }

    // Read before the guards hold ITK at one thread. More workers than processors would only
    // take turns.
    const long T = workersFor<Thread>(nblocks, std::min<long>(static_cast<long>(this->GetNumberOfWorkUnits()),
                                                           static_cast<long>(std::max(1, QThread::idealThreadCount()))));

    // Lives on this stack frame while other threads use it, which holds because runOnWorkers
    // returns only after every worker has finished.
    typename Thread::Job job;
    job.scale = iteration;
    job.previous = iteration == 0 ? nullptr : m_Transform.GetPointer();
    job.fix = fix;
    job.mov = mov;
    job.blockRegion = blockRegion;
    job.searchRegion = searchRegion;
    job.rows = nb[1];
    job.xcThreshold = xc;
    job.translationThreshold = c._value_trans_thresh;
    job.interscaleThreshold = c._value_interscale_thresh;
    // Sized before the workers start: each writes to its own slot without a lock, so the vector
    // must not grow while they run.
    job.blocks.resize(static_cast<std::size_t>(std::max(0L, nblocks)));
    // A fresh process would otherwise make the later scales' plans on the path of every worker
    // of those scales. One thread keeps its order of work.
    if (iteration == 0 && T > 1) {
        job.laterSides.emplace_back();
        bmms_detail::blockAndWindow(c, c._value_scale02, c._value_scale12, job.laterSides.back().first,
                                    job.laterSides.back().second);
        if (c._value_number_of_scales == 3) {
            job.laterSides.emplace_back();
            bmms_detail::blockAndWindow(c, c._value_scale03, c._value_scale13, job.laterSides.back().first,
                                        job.laterSides.back().second);
        }
    }
    if (T > 0) {
        // Declared ahead of the lease, so the thread settings are restored only after the workers
        // have gone back to their pool, on a failure too.
        FFTThreadingGuard fftGuard(1);
        ITKThreadingGuard itkGuard(1);
        const auto fixTest =
            makeBadBlockDetector<float>(fix, c._value_zero_background_detection_fix, c._value_black_thresh_fix);
        const auto movTest =
            makeBadBlockDetector<float>(mov, c._value_zero_background_detection_mov, c._value_black_thresh_mov);
        // Both tests are built once for the scale and shared by the workers; they are destroyed at
        // the end of this block, when no worker uses the job any more.
        job.fixTest = fixTest.get();
        job.movTest = movTest.get();
        const WorkerLease<Thread> lease(static_cast<std::size_t>(T));
        const auto& workers = lease.workers;
        runOnWorkers(workers, [&job](Thread& w) { w.runJob(&job); });
        // Blocks are handed out in order, so every block before the first failing one was
        // matched: that failure is the one a single thread would have met.
        const Thread* first = nullptr;
        for (const auto& w : workers)
            if (w->failure() && (!first || w->failedBlock() < first->failedBlock()))
                first = w.get();
        // Thrown before this scale has changed any member, so the figures, lists and spline are
        // still those from before it.
        if (first)
            std::rethrow_exception(first->failure());
    }

    // Gathered in block order with the arithmetic of a single band, whatever the worker count.
    unsigned int kept = 0, black = 0, badCorr = 0, badInterscale = 0;
    double displacementSum = 0, correlationSum = 0;
    for (const auto& b : job.blocks) {
        switch (b.outcome) {
        case Thread::Block::Black: ++black; break;
        case Thread::Block::BadCorrelation: ++badCorr; break;
        case Thread::Block::BadInterscale:
            displacementSum += b.displacement;
            ++badInterscale;
            break;
        case Thread::Block::Kept:
            displacementSum += b.displacement;
            correlationSum += b.correlation;
            ++kept;
            break;
        }
    }
    // The sums are divided by kept, multiplied back and divided again further down. Each step
    // rounds, so shortening the chain could alter the last bits of the means, and with them a
    // close comparison with displacement_eps.
    if (kept > 0) {
        displacementSum /= static_cast<std::size_t>(kept);
        correlationSum /= static_cast<std::size_t>(kept);
    }
    m_MeanDisplacement = 0;
    m_MeanCorrelation = 0;
    m_MeanDisplacement += kept * displacementSum;
    m_MeanCorrelation += kept * correlationSum;

    // Collected separately so that the check below comes before the lists are emptied.
    std::vector<PointType> sources;
    sources.reserve(kept);
    for (const auto& b : job.blocks)
        if (b.outcome == Thread::Block::Kept)
            sources.push_back(b.xy);
    // Kept blocks on one line (one row, for example) leave the spline undetermined.
    if (kept <= 3 || bmms_detail::onOneLine(sources))
        QV_THROW(ProcessingException, logger, IMPROCESS, QStringLiteral("BMTOOFEWMATCHES"),
                 QStringLiteral("Not enough matches to fit tps transform"), QString());

    // The same two lists are refilled at every scale, so after an update they hold the points of
    // the last scale run.
    m_RetainedGridPoints->Initialize();
    m_TranslatedPoints->Initialize();
    m_RetainedGridPoints->reserve(kept);
    m_TranslatedPoints->reserve(kept);
    for (const auto& b : job.blocks) {
        if (b.outcome != Thread::Block::Kept)
            continue;
        m_RetainedGridPoints->push_back(b.xy);
        m_TranslatedPoints->push_back(b.uv);
    }

    // Neither nblocks nor kept can be zero here, as more than 3 blocks were kept. Of 40 blocks, 30
    // kept, 4 black, 5 badly correlated and 1 refused by the spline give 0.75, 0.1, 0.125 and
    // 0.025.
    const double n = static_cast<double>(nblocks);
    m_BlockCorrelationRate = kept / n;
    m_BlackBlockRate = black / n;
    m_BadCorrelationRate = badCorr / n;
    m_BadInterscaleCorrelationRate = badInterscale / n;
    m_MeanDisplacement /= kept;
    m_MeanCorrelation /= kept;

    if (logger->isDebugEnabled())
        log(LogLevel::getDebug(),
            QStringLiteral("Block correlation rate=%1, black block rate=%2, bad correlation rate=%3, bad interscale "
                           "correlation rate=%4")
                .arg(m_BlockCorrelationRate)
                .arg(m_BlackBlockRate)
                .arg(m_BadCorrelationRate)
                .arg(m_BadInterscaleCorrelationRate),
            QV_LOCATION);
    if (logger->isInfoEnabled()) {
        log(LogLevel::getInfo(), QStringLiteral("Mean correlation: %1").arg(m_MeanCorrelation), QV_LOCATION);
        log(LogLevel::getInfo(), QStringLiteral("Mean displacement: %1 pixel").arg(m_MeanDisplacement), QV_LOCATION);
    }
    if (logger->isDebugEnabled())
        log(LogLevel::getDebug(),
            QStringLiteral("BlockMatch time: %1 ms").arg(bmms_detail::millisecondsSince(startTime)), QV_LOCATION);

    const std::clock_t fitStart = std::clock();
    // Landmarks and stiffness must be in place before ComputeTransform solves for the spline.
    // Stiffness 0 makes it pass through the matches instead of smoothing them. The next scale
    // reads the result as its previous spline.
    m_Transform->SetSourceLandmarks(m_RetainedGridPoints);
    m_Transform->SetTargetLandmarks(m_TranslatedPoints);
    m_Transform->SetStiffness(0.0);
    m_Transform->ComputeTransform();
    if (logger->isDebugEnabled())
        log(LogLevel::getDebug(),
            QStringLiteral("ThinPlateSpline computation time: %1 ms").arg(bmms_detail::millisecondsSince(fitStart)),
            QV_LOCATION);
    if (logger->isInfoEnabled())
        log(LogLevel::getInfo(), QStringLiteral("GenerateBlockMatch, nb of kept blocks=%1").arg(kept), QV_LOCATION);
}

template <class TIn, class TOut, class TInt>
MatchingThread<BlockMatchingMSTransform<TIn, TOut, TInt>>::MatchingThread() = default;

template <class TIn, class TOut, class TInt>
MatchingThread<BlockMatchingMSTransform<TIn, TOut, TInt>>::~MatchingThread() = default;

// Shared by the matching correlators and the one that prepares later plans, so that both ask for
// plans with the same settings.
template <class TIn, class TOut, class TInt>
void MatchingThread<BlockMatchingMSTransform<TIn, TOut, TInt>>::_configure(Correlator& correlator)
{
    correlator.setCorrelationSize(Correlator::Valid);
    correlator.setFFTWPlannerFlags(1);
}

template <class TIn, class TOut, class TInt>
void MatchingThread<BlockMatchingMSTransform<TIn, TOut, TInt>>::runJob(Job* job)
{
    ThreadLocale locale;
    // Workers are reused, so the outcome of an earlier job has to be cleared. A failure before the
    // first block keeps -1 and thus sorts ahead of any failing block.
    _failedBlock = -1;
    _failure =
        captureFailure([this, job] { _match(*job); }, bmms_detail::logger(), "BMTHREADEX", "block matching thread");
    // Stops the other workers from drawing further blocks; those already drawn are still finished.
    // The exception stays in this worker until the caller collects it, since a pooled job must not
    // throw.
    if (_failure)
        job->failed = true;
}

template <class TIn, class TOut, class TInt>
void MatchingThread<BlockMatchingMSTransform<TIn, TOut, TInt>>::_match(Job& job)
{
    const std::size_t scale = static_cast<std::size_t>(std::max(0, job.scale));
    // Correlators are made on first need, one for each scale, and stay with the worker for later
    // jobs.
    if (_correlators.size() <= scale)
        _correlators.resize(scale + 1);
    if (!_correlators[scale]) {
        _correlators[scale].reset(new Correlator);
        _configure(*_correlators[scale]);
    }
    Correlator& correlator = *_correlators[scale];
    // Pixels may have changed in place since the last job.
    correlator.forgetImages();
    const long count = static_cast<long>(job.blocks.size());
    // The flag is read before a number is drawn, never between drawing and matching, so each drawn
    // block is either matched or fails itself. The choice of the lowest failing block in
    // GenerateBlockMatch depends on this. Seeing the flag late only costs some extra blocks.
    while (!job.failed.load(std::memory_order_relaxed)) {
        const long k = job.next.fetch_add(1);
        // The counter runs past the end, as several workers may each draw a number beyond the last
        // block.
        if (k >= count)
            break;
        // Noted before matching, because an exception leaves the loop without coming back here.
        _failedBlock = k;
        _matchBlock(job, correlator, k);
    }
    _failedBlock = -1;
    // exchange() returns false to a single worker, so the plans are prepared once. It stands last
    // in the condition, so that nobody claims the task without doing it.
    if (!job.laterSides.empty() && !job.failed.load(std::memory_order_relaxed) && !job.laterClaimed.exchange(true)) {
        try {
            // A temporary correlator is enough: the plans are shared and outlast it.
            Correlator later;
            _configure(later);
            // Sizes for which no block could be matched are passed over.
            for (const auto& bw : job.laterSides)
                if (bw.first > 0 && bw.second >= bw.first)
                    later.preparePlans(
                        {{static_cast<itk::SizeValueType>(bw.second), static_cast<itk::SizeValueType>(bw.second)}},
                        {{static_cast<itk::SizeValueType>(bw.first), static_cast<itk::SizeValueType>(bw.first)}});
        } catch (...) {
            // A plan that cannot be made here fails again, and is reported, where it is used.
        }
    }
}

// Puts a block through the background tests, the correlation tests and, from the second scale on,
// the comparison with the previous spline; the first one failed sets the outcome. It writes to
// nothing in the job but the block's own slot.
template <class TIn, class TOut, class TInt>
void MatchingThread<BlockMatchingMSTransform<TIn, TOut, TInt>>::_matchBlock(Job& job, Correlator& correlator, long k)
{
    const Logger* logger = bmms_detail::logger();
    const bool trace = logger->isTraceEnabled();
    Block& out = job.blocks[static_cast<std::size_t>(k)];
    // With 5 rows, block 13 is column 2, row 3.
    const long i = k / job.rows, j = k % job.rows;
    const auto B = job.blockRegion.GetSize();
    const auto W = job.searchRegion.GetSize();
    const auto s = job.mov->GetSpacing();
    const auto fixOrigin = job.fix->GetOrigin();
    const double cx = (static_cast<double>(W[0]) - 1.0) / 2.0, cy = (static_cast<double>(W[1]) - 1.0) / 2.0;
    // The largest shift that keeps the block inside its window: sides 64 and 102 give 19.
    const double M = static_cast<double>((static_cast<long>(W[0]) - static_cast<long>(B[0])) / 2);
    const auto blockLine = [i, j](const char* text) {
        return QStringLiteral("Block [%1,%2]").arg(i).arg(j) + QString::fromLatin1(text);
    };

    RegionType rw = job.searchRegion, rb = job.blockRegion;
    // Window and block both advance by the block side, so blocks tile the image while neighbouring
    // windows overlap by W - B pixels.
    const itk::Index<2u> iw = {
        {rw.GetIndex(0) + i * static_cast<long>(B[0]), rw.GetIndex(1) + j * static_cast<long>(B[1])}};
    const itk::Index<2u> ib = {
        {rb.GetIndex(0) + i * static_cast<long>(B[0]), rb.GetIndex(1) + j * static_cast<long>(B[1])}};
    rw.SetIndex(iw);
    rb.SetIndex(ib);

    // The fixed image is tested over the whole window, the moving one over the block alone;
    // failing either refuses the block before the costly correlation.
    if (!job.fixTest->ok(job.fix, rw) || !job.movTest->ok(job.mov, rb)) {
        if (trace)
            logger->forceLog(LogLevel::getTrace(), IMPROCESS, QString(), blockLine(", too black"), QV_LOCATION);
        out.outcome = Block::Black;
        return;
    }

    PointType p;
    // The window's centre in physical coordinates, which the even margin makes the block's centre
    // as well. Index 100, side 102, spacing 0.5 and origin 0 give 0.5 * (100 + 50.5) = 75.25.
    p[0] = fixOrigin[0] + s[0] * (static_cast<double>(iw[0]) + cx);
    p[1] = fixOrigin[1] + s[1] * (static_cast<double>(iw[1]) + cy);

    double corr = 0;
    double t[2] = {0, 0};
    bool peak = true;
    try {
        corr = correlator.computeCorrelation(job.fix, rw, job.mov, rb);
    } catch (const ProcessingException& e) {
        // No position scoring above zero is a block without a match, not a failure.
        if (e.getCode() != QLatin1String("NXCORR2NOPEAK"))
            throw;
        peak = false;
    }
    if (peak) {
        const auto ct = correlator.getCenterTranslation();
        // t has the opposite sign of the correlator's shift and is subtracted again for q below,
        // so the two signs must change together. A shift of (3, -2) at spacing 0.5 gives t = (-3,
        // 2) and q = p + (1.5, -1).
        t[0] = -ct[0];
        t[1] = -ct[1];
    }
    const double d = std::sqrt(t[0] * t[0] + t[1] * t[1]);

    // An exact match scores 1 within the correlator's rounding; only more is suspect.
    const bool tooBig = corr > 1.0 + bmms_detail::CorrelationRounding;
    if (tooBig)
        logger->log(LogLevel::getWarning(), IMPROCESS, QStringLiteral("CORRELTOOBIG"),
                    QStringLiteral("Correlation> 1 (%1) detected").arg(corr), QV_LOCATION);
    // The negated comparisons also refuse a NaN correlation or distance.
    if (!peak || !(corr > job.xcThreshold) || tooBig || !(d < job.translationThreshold) || std::abs(t[0]) > M ||
        std::abs(t[1]) > M) {
        if (trace)
            logger->forceLog(LogLevel::getTrace(), IMPROCESS, QString(),
                             blockLine(" corr=%1 t=[%2,%3], corr too low").arg(corr).arg(t[0]).arg(t[1]), QV_LOCATION);
        out.outcome = Block::BadCorrelation;
        return;
    }
    // Set ahead of the spline comparison, as gathering adds it up for BadInterscale blocks as well
    // as for kept ones.
    out.displacement = d;

    PointType q;
    q[0] = p[0] - s[0] * t[0];
    q[1] = p[1] - s[1] * t[1];

    if (job.previous) {
        const auto P = job.previous->TransformPoint(p);
        const double d1x = P[0] - p[0], d1y = P[1] - p[1];
        const double d2x = q[0] - p[0], d2y = q[1] - p[1];
        const double n2 = (t[0] * s[0]) * (t[0] * s[0]) + (t[1] * s[1]) * (t[1] * s[1]);
        // Agreement of the shift the previous spline predicts (d1) with the one found (d2), whose
        // squared length is n2: 1 when equal, 0 when perpendicular, -1 when opposite. Shifts (2,
        // 0) and (1, 0) give 2 * 2 / (4 + 1) = 0.8.
        const double K = 2.0 * (d1x * d2x + d1y * d2y) / (d1x * d1x + d1y * d1y + n2);
        // Shifts of up to one pixel pass whatever K is. That covers two zero shifts as well, where
        // K is NaN.
        if (K < job.interscaleThreshold && d > 1.0) {
            if (trace)
                logger->forceLog(
                    LogLevel::getTrace(), IMPROCESS, QString(),
                    blockLine(" corr=%1 t=[%2,%3], interscale corr too low (%4)").arg(corr).arg(t[0]).arg(t[1]).arg(K),
                    QV_LOCATION);
            out.outcome = Block::BadInterscale;
            return;
        }
    }

    // The points are stored for kept blocks only; gathering reads them after checking the outcome.
    out.outcome = Block::Kept;
    out.correlation = corr;
    out.xy = p;
    out.uv = q;
    if (trace)
        logger->forceLog(LogLevel::getTrace(), IMPROCESS, QString(),
                         blockLine(" corr=%1 t=[%2,%3], OK").arg(corr).arg(t[0]).arg(t[1]), QV_LOCATION);
}

} // namespace qv

#endif

/*
 * Runs the matching, the two fits and the resampling as one pass driven by GenerateData. It
 * derives the block grid and the reference statistics, stores them in a Job and has the leased
 * workers run it. In runJob each worker draws block numbers from the job's atomic counter;
 * _matchBlock loads the two blocks into the worker's Imp, tests and correlates them, and fills one
 * Block slot. The slots then become point lists, which transfoFromPseudoInverse fits twice, the
 * second time on points mapped through the first fit. The forward fit, narrowed to float, finally
 * drives the resampling.
 */
#ifndef QV_BLOCKMATCHINGPOLYNOMIALTRANSFORM_HXX
#define QV_BLOCKMATCHINGPOLYNOMIALTRANSFORM_HXX

#include <libimagecore/blockmatchingpolynomialtransform.h>
#include <libimagecore/normxcorr2.h>
#include <libimagecore/processingexception.h>
#include <libimagecore/threadingguards.h>

#include <libbasics/threadlocale.h>
#include <libitkextras/itkFastBSplineInterpolateImageFunction.h>
#include <libitkextras/itkerrormacro.h>
#include <libjournal/logthrow.h>

#include <itkDataObject.h>
#include <itkExtractImageFilter.h>
#include <itkNormalizeImageFilter.h>
#include <itkProgressReporter.h>
#include <itkResampleImageFilter.h>
#include <itkStatisticsImageFilter.h>
#include <vnl/algo/vnl_svd.h>
#include <vnl/vnl_matrix.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <limits>
#include <memory>

namespace qv {

namespace bmpoly_detail {

// The workers call this too: C++ lets one thread initialise the static while the others wait, so
// the lookup happens once.
inline const Logger* statsLogger()
{
    static const Logger* l = Logger::logger("calibration.autocalib");
    return l;
}

inline const Logger* fitLogger()
{
    static const Logger* l = Logger::logger("processing.BlockMatchingPolynomialTransform");
    return l;
}

// Below this reciprocal condition number of the scaled design the matches do not determine a
// cubic (for example all in one row or in three columns).
constexpr double MinRcond = 1e-10;

// Common exit of transfoFromPseudoInverse for too few points, unequal lists, a badly conditioned
// design and non-finite coefficients. The caller passes its own location, so the log tells these
// cases apart although the code and text are the same.
[[noreturn]] inline void tooFewMatches(const LocationInfo& location)
{
    logAndThrow<ProcessingException>(
        fitLogger(), IMPROCESS, QStringLiteral("BMTOOFEWMATCHES"),
        QStringLiteral("BlockMatchingPolynomialTransform failure: not enough matches to estimate transformation"),
        QString(), location);
}

// Mean and deviation of a region, through ITK's extraction and statistics.
template <class TImage>
void regionStatistics(const TImage* image, const itk::ImageRegion<2u>& region, double& mean, double& sigma)
{
    // Mean and deviation do not depend on the direction matrix, so the collapse strategy chosen
    // below has no influence on the result.
    auto extract = itk::ExtractImageFilter<TImage, TImage>::New();
    extract->SetInput(image);
    extract->SetExtractionRegion(region);
    extract->SetDirectionCollapseToIdentity();
    auto stats = itk::StatisticsImageFilter<TImage>::New();
    stats->SetInput(extract->GetOutput());
    stats->Update();
    mean = stats->GetMean();
    sigma = stats->GetSigma();
}

} // namespace bmpoly_detail

// Asks for 8 by 8 blocks until told otherwise; the block size stays 0 until GenerateData derives
// it. One input is declared as required, so a missing fixed image is caught by the test in
// GenerateData, not by ITK's own input check.
template <class TIn, class TOut, unsigned int O, class TInt>
BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>::BlockMatchingPolynomialTransform()
{
    m_NbBlocks.Fill(8);
    m_BlockSize.Fill(0);
    this->SetNumberOfRequiredInputs(1);
}

template <class TIn, class TOut, unsigned int O, class TInt>
BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>::~BlockMatchingPolynomialTransform()
{
    m_Inverse = nullptr;
    m_Transform = nullptr;
}

template <class TIn, class TOut, unsigned int O, class TInt>
void BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>::SetInput(const InputImageType* image)
{
    this->SetInput(0u, image);
}

// ITK keeps its inputs as non-const data objects, hence the cast. The filter does not write their
// pixels, but it does change their requested regions.
template <class TIn, class TOut, unsigned int O, class TInt>
void BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>::SetInput(unsigned int index, const InputImageType* image)
{
    if (index > 1)
        QV_ITK_EXCEPTION(<< "Filter has two inputs (image and template).");
    this->SetNthInput(index, const_cast<InputImageType*>(image));
}

template <class TIn, class TOut, unsigned int O, class TInt>
void BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>::SetInputFix(const InputImageType* image)
{
    this->SetInput(1u, image);
}

template <class TIn, class TOut, unsigned int O, class TInt>
auto BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>::GetInputFix() -> const InputImageType*
{
    return static_cast<const InputImageType*>(this->itk::ProcessObject::GetInput(1));
}

// The filter owns the transform and each run puts a new object in its place. A caller who needs
// the result beyond the next run or the filter's life has to hold it in a smart pointer.
template <class TIn, class TOut, unsigned int O, class TInt>
auto BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>::GetTransform() -> TransformType*
{
    itkDebugMacro("returning Transform address " << m_Transform);
    return m_Transform.GetPointer();
}

template <class TIn, class TOut, unsigned int O, class TInt>
auto BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>::GetInverse() -> TransformType*
{
    itkDebugMacro("returning Inverse address " << m_Inverse);
    return m_Inverse.GetPointer();
}

// The polynomial depends on all blocks and the resampled image is grafted as a whole, so a request
// for part of the output is widened to the full image.
template <class TIn, class TOut, unsigned int O, class TInt>
void BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>::EnlargeOutputRequestedRegion(itk::DataObject* output)
{
    Superclass::EnlargeOutputRequestedRegion(output);
    output->SetRequestedRegionToLargestPossibleRegion();
}

// The superclass derives the input regions from the output's, but the blocks are spread over both
// images and load() reads straight from their buffers, so both have to be buffered entirely. An
// input that is not set is skipped here.
template <class TIn, class TOut, unsigned int O, class TInt>
void BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>::GenerateInputRequestedRegion()
{
    Superclass::GenerateInputRequestedRegion();
    for (unsigned int i = 0; i < 2; ++i)
        if (auto* input =
                const_cast<InputImageType*>(static_cast<const InputImageType*>(this->itk::ProcessObject::GetInput(i))))
            input->SetRequestedRegionToLargestPossibleRegion();
}

template <class TIn, class TOut, unsigned int O, class TInt>
void BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "NbBlocks " << m_NbBlocks << std::endl;
    os << indent << "BlockSize " << m_BlockSize << std::endl;
    os << indent << "ResidualSumSqr " << m_ResidualSumSqr << std::endl;
    os << indent << "BlockCorrelationRate " << m_BlockCorrelationRate << std::endl;
    os << indent << "BlackBlockRate " << m_BlackBlockRate << std::endl;
    // The first half of the parameters belongs to x and the second half to y, as
    // transfoFromPseudoInverse lays them out; each half gets its own line.
    const auto halves = [&os, &indent](const TransformType* t, bool indentEach) {
        const auto& p = t->GetParameters();
        const unsigned int half = p.Size() / 2;
        os << indent;
        for (unsigned int i = 0; i < half; ++i)
            os << " " << p[i];
        os << std::endl;
        if (!indentEach)
            os << indent;
        for (unsigned int i = half; i < p.Size(); ++i)
            os << (indentEach ? indent : itk::Indent()) << " " << p[i];
        os << std::endl;
    };
    if (m_Transform) {
        os << indent << "T = " << std::endl;
        halves(m_Transform, false);
    }
    if (m_Inverse) {
        os << indent << "Ti = " << std::endl;
        halves(m_Inverse, true);
    }
}

template <class TIn, class TOut, unsigned int O, class TInt>
void BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>::DumpPoints(const PointListType& points, const char* fileName)
{
    // An existing file of that name is emptied first.
    std::ofstream out(fileName, std::ios::out | std::ios::trunc);
    if (!out)
        return;
    out << std::setprecision(15);
    for (const auto& p : points)
        out << p[0] << " " << p[1] << "\n";
}

// Solves for x and y together: each point gives one row of 10 monomials in A and one row of target
// coordinates in B. The columns are scaled before the decomposition and the scaling is folded back
// into the coefficients, so the parameters apply to unscaled positions.
template <class TIn, class TOut, unsigned int O, class TInt>
double BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>::transfoFromPseudoInverse(const PointListType& source,
                                                                                      const PointListType& target,
                                                                                      itk::Array<double>& parameters)
{
    constexpr unsigned int P = TransformType::NumberOfMonomials;
    if (source.size() != target.size() || target.size() < P)
        bmpoly_detail::tooFewMatches(QV_LOCATION);

    // Coordinates are scaled by the geometric mean of their smallest and largest magnitude so
    // that the monomials stay of comparable size. Zero coordinates take no part in the smallest
    // one: they would make the scale 0.
    double smallest = std::numeric_limits<double>::max(), largest = 0;
    for (const auto& a : source) {
        for (unsigned int d = 0; d < 2; ++d) {
            const double v = std::abs(a[d]);
            if (v > 0)
                smallest = std::min(smallest, v);
        }
        largest = std::max(largest, std::max(std::abs(a[0]), std::abs(a[1])));
    }
    // With magnitudes from 4 to 400, s is sqrt(1600) = 40: the scaled coordinates run from 0.1 to
    // 10 and their cubes from 0.001 to 1000, instead of 64 to 64000000. If all coordinates are
    // zero, the product is 0 and s falls back to 1, which leaves the columns as they are.
    double s = std::sqrt(smallest * largest);
    if (!(largest > 0) || !std::isfinite(s) || !(s > 0))
        s = 1.0;

    // Total degree of each monomial, in the order buildPolynom returns them. The two orders have
    // to agree, otherwise columns are scaled by the wrong power. The weight of column j becomes 1
    // / s to the power degree[j].
    static const unsigned int degree[P] = {0, 1, 1, 2, 2, 2, 3, 3, 3, 3};
    double w[P];
    for (unsigned int j = 0; j < P; ++j) {
        w[j] = 1.0;
        for (unsigned int k = 0; k < degree[j]; ++k)
            w[j] /= s;
    }

    const unsigned int count = static_cast<unsigned int>(source.size());
    vnl_matrix<double> A(count, P), B(count, 2);
    for (unsigned int k = 0; k < count; ++k) {
        const auto m = buildPolynom(source[k]);
        for (unsigned int j = 0; j < P; ++j)
            A(k, j) = m[j] * w[j];
        B(k, 0) = target[k][0];
        B(k, 1) = target[k][1];
    }
    // A tolerance of 0 keeps every singular value as computed, so the ratio below shows the real
    // conditioning of the design. The test after it is written as a negation so that a NaN ratio
    // is refused too.
    vnl_svd<double> svd(A, 0.0);
    const double rcond = svd.sigma_min() / svd.sigma_max();
    // A rank-deficient design would give huge or NaN coefficients.
    if (!(rcond > bmpoly_detail::MinRcond))
        bmpoly_detail::tooFewMatches(QV_LOCATION);
    // One decomposition serves both target columns.
    const vnl_matrix<double> X = svd.solve(B);

    if (parameters.Size() != 2 * P)
        parameters.SetSize(2 * P);
    // X belongs to the scaled columns, so each coefficient is multiplied by the weight once more,
    // not divided. With s = 10 and x = 20, the square 400 enters A as 4; a solved value of 0.5
    // becomes 0.005, and 400 * 0.005 gives the same 2 as 4 * 0.5.
    for (unsigned int j = 0; j < P; ++j) {
        parameters[j] = X(j, 0) * w[j];
        parameters[P + j] = X(j, 1) * w[j];
    }
    for (unsigned int i = 0; i < 2 * P; ++i)
        if (!std::isfinite(parameters[i]))
            bmpoly_detail::tooFewMatches(QV_LOCATION);
    return rcond;
}

// The order matters: the grid and reference statistics must be in the job before the workers
// start, the forward fit must be stored before the grid is mapped for the inverse, and the
// resampling needs the finished forward transform. The two rates are set before the fits, so they
// are up to date even when a fit throws.
template <class TIn, class TOut, unsigned int O, class TInt>
void BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>::GenerateData()
{
    using Band = MatchingThread<Self>;
    const Logger* logger = bmpoly_detail::statsLogger();

    InputImageType* fix = const_cast<InputImageType*>(this->GetInputFix());
    const InputImageType* mov = this->GetInput(0);
    if (!fix || !mov)
        QV_ITK_EXCEPTION(<< "Filter has two inputs (image and template).");
    fix->SetRequestedRegionToLargestPossibleRegion();
    const auto spacing = mov->GetSpacing();

    const auto fixRegion = fix->GetLargestPossibleRegion();
    const itk::SizeValueType W = fixRegion.GetSize(0), H = fixRegion.GetSize(1);
    itk::SizeValueType nb[2];
    const itk::SizeValueType sizes[2] = {W, H};
    // Halving and doubling makes the trial block width even, which can yield more blocks than
    // requested. For 1000 pixels and 30 blocks, h = 33 / 2 = 16, nb = floor(1000 / 32) = 31 and
    // the block size is 1000 / 31 = 32. The last 1000 - 31 * 32 = 8 pixels belong to no block.
    for (unsigned int d = 0; d < 2; ++d) {
        const itk::SizeValueType h = (sizes[d] / m_NbBlocks[d]) / 2;
        nb[d] = static_cast<itk::SizeValueType>(std::floor(static_cast<double>(sizes[d]) / (2.0 * h)));
        m_BlockSize[d] = sizes[d] / nb[d];
    }
    const itk::SizeValueType N = nb[0] * nb[1];

    itk::ProgressReporter progress(this, 0, N + 2, N + 1);

    // Reference statistics of a central region k blocks wide in each image.
    const itk::SizeValueType k = nb[0] / 3;
    const auto reference = [&](const InputImageType* image) {
        const auto largest = image->GetLargestPossibleRegion();
        itk::ImageRegion<2u> r;
        for (unsigned int d = 0; d < 2; ++d) {
            const itk::SizeValueType side = k * m_BlockSize[d];
            r.SetSize(d, side);
            // Centres the region, counting from the image's own start index: for 100 pixels
            // starting at 0 and a side of 24, it begins at 50 - 12 = 38.
            r.SetIndex(d, static_cast<itk::IndexValueType>(largest.GetSize(d) / 2) + largest.GetIndex(d) -
                              static_cast<itk::IndexValueType>(side / 2));
        }
        return r;
    };
    double meanF, stdF, meanM, stdM;
    bmpoly_detail::regionStatistics(fix, reference(fix), meanF, stdF);
    bmpoly_detail::regionStatistics(mov, reference(mov), meanM, stdM);
    if (logger->isDebugEnabled())
        logger->forceLog(LogLevel::getDebug(), IMPROCESS, QString(),
                         QStringLiteral("Block Matching Image Statistics Fix: (m=%1, s=%2), Mov: (m=%3, s=%4)")
                             .arg(meanF)
                             .arg(stdF)
                             .arg(meanM)
                             .arg(stdM),
                         QV_LOCATION);

    // New objects replace those of the last run before anything can fail, so after a failed match
    // or forward fit the getters do not return the previous registration.
    m_Transform = TransformType::New();
    m_Inverse = TransformType::New();
    PointListType fixPoints, movPoints, grid, gridMapped;
    fixPoints.reserve(N);
    movPoints.reserve(N);
    grid.reserve(N);
    gridMapped.reserve(N);

    // Read before the guards hold ITK at one thread. More workers than processors would only
    // take turns.
    const long T = workersFor<Band>(static_cast<long>(N),
                                   std::min<long>(static_cast<long>(this->GetNumberOfWorkUnits()),
                                                  static_cast<long>(std::max(1, QThread::idealThreadCount()))));
    typename Band::Job job;
    job.fix = fix;
    job.mov = mov;
    job.meanF = static_cast<float>(meanF);
    job.stdF = static_cast<float>(stdF);
    job.meanM = static_cast<float>(meanM);
    job.stdM = static_cast<float>(stdM);
    job.blockSize = m_BlockSize;
    job.rows = static_cast<long>(nb[1]);
    job.faThresholdFix = m_FAThresholdFix;
    job.faThresholdMov = m_FAThresholdMov;
    job.xcThreshold = m_XCThreshold;
    // One slot per block is made before the workers start. They write to slots by index without a
    // lock, so the vector must not be resized while they run.
    job.blocks.resize(N);
    if (T > 0) {
        FFTThreadingGuard fftGuard(1);
        ITKThreadingGuard itkGuard(1);
        // The failures live in the workers and runJob overwrites them, so they are read while the
        // lease still holds the workers. The lease is also destroyed before the two guards, being
        // declared after them.
        const WorkerLease<Band> lease(static_cast<std::size_t>(T));
        runOnWorkers(lease.workers, [&job](Band& w) { w.runJob(&job); });
        // Blocks are handed out in order, so every block before the first failing one was
        // matched: that failure is the one a single thread would have met.
        const Band* first = nullptr;
        for (const auto& w : lease.workers)
            if (w->failure() && (!first || w->failedBlock() < first->failedBlock()))
                first = w.get();
        if (first)
            std::rethrow_exception(first->failure());
    }
    unsigned int black = 0;
    // fixPoints and movPoints grow together, so equal indices form a pair. Black and unmatched
    // blocks still add their centre to grid, which the inverse fit uses.
    for (const auto& b : job.blocks) {
        grid.push_back(b.xy);
        if (b.black)
            ++black;
        if (b.matched) {
            fixPoints.push_back(b.xy);
            movPoints.push_back(b.uv);
        }
    }

    // G is the number of blocks expected not to be black and NE the number expected to be. For N =
    // 64 and E = 0.25, NE = 16 and G = 48: 20 black blocks give a rate of (20 - 16) / 48 = 0.083,
    // while 10 give 0.
    const float E = m_ExpectedBlackBlockRate;
    const float G = static_cast<float>(N * (1.0 - E));
    const std::size_t M = fixPoints.size();
    const double NE = N * static_cast<double>(E);
    m_BlackBlockRate = NE <= black ? static_cast<float>((black - NE) / G) : 0.0f;
    if (logger->isDebugEnabled())
        logger->forceLog(LogLevel::getDebug(), IMPROCESS, QString(),
                         QStringLiteral("Real black block ratio: %1 / %2").arg(black - NE).arg(G), QV_LOCATION);
    // Matches are counted against the blocks expected not to be black: with G = 48, 36 matches
    // give 0.75, and more than 48 are capped at 1.
    m_BlockCorrelationRate = M <= G ? static_cast<float>(M / G) : 1.0f;
    if (logger->isDebugEnabled())
        logger->forceLog(LogLevel::getDebug(), IMPROCESS, QString(),
                         QStringLiteral("Real block corr. rate: %1 / %2").arg(M).arg(G), QV_LOCATION);

    itk::Array<double> parameters(2 * TransformType::NumberOfMonomials);
    m_Rcond = transfoFromPseudoInverse(fixPoints, movPoints, parameters);
    m_Transform->SetParameters(parameters);

    // The inverse is fitted from the mapped centres of all blocks back to the centres themselves,
    // not from the matches. It therefore approximates the inverse of the fitted polynomial over
    // the whole grid, including places without a match.
    for (const auto& g : grid)
        gridMapped.push_back(m_Transform->TransformVector(g));
    m_Rcond = std::min(m_Rcond, transfoFromPseudoInverse(gridMapped, grid, parameters));
    m_Inverse->SetParameters(parameters);

    // The forward fit has already refused fewer than 10 points, so M is not zero in the division.
    float sum = 0;
    for (std::size_t i = 0; i < M; ++i)
        sum += static_cast<float>((m_Transform->TransformVector(fixPoints[i]) - movPoints[i]).GetNorm());
    m_ResidualSumSqr = sum / M;
    progress.CompletedPixel();

    using FloatTransform = itk::PolynomialTransform<float, O>;
    // The resampler is instantiated with float coordinates and takes a transform of the same
    // precision, so the double coefficients are copied one by one.
    auto floatTransform = FloatTransform::New();
    typename FloatTransform::ParametersType floatParameters(2 * TransformType::NumberOfMonomials);
    for (unsigned int i = 0; i < floatParameters.Size(); ++i)
        floatParameters[i] = static_cast<float>(m_Transform->GetParameters()[i]);
    floatTransform->SetParameters(floatParameters);

    using ResampleType = itk::ResampleImageFilter<InputImageType, OutputImageType, float>;
    // The output takes the moving image's size and geometry, not the fixed image's. Points mapped
    // outside the moving image become 0.
    auto resample = ResampleType::New();
    resample->SetSize(mov->GetLargestPossibleRegion().GetSize());
    resample->SetOutputStartIndex(mov->GetLargestPossibleRegion().GetIndex());
    resample->SetOutputOrigin(mov->GetOrigin());
    resample->SetOutputSpacing(mov->GetSpacing());
    resample->SetOutputDirection(mov->GetDirection());
    resample->SetDefaultPixelValue(0);
    resample->SetInterpolator(itk::FastBSplineInterpolateImageFunction<itk::Image<float, 2u>, float>::New());
    resample->SetInput(mov);
    // For each output point the resampler asks where to read its input, which is the
    // fixed-to-moving direction; the inverse would warp the wrong way.
    resample->SetTransform(floatTransform);
    resample->UpdateLargestPossibleRegion();
    // Grafting hands over the pixel buffer and the geometry without copying the pixels.
    this->GraftOutput(resample->GetOutput());
}

// A worker's block images and the filters and correlator working on them.
template <class TIn, class TOut, unsigned int O, class TInt>
struct MatchingThread<BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>>::Imp
{
    using StatsType = itk::StatisticsImageFilter<ImageType>;
    using NormalizeType = itk::NormalizeImageFilter<ImageType, ImageType>;
    using Correlator = NormXCorr2<float, float>;

    // The filters are connected to the block images once. load() later changes the pixels inside
    // these same images, so the connections hold for every block and every job.
    Imp()
    {
        for (int k = 0; k < 2; ++k) {
            block[k] = ImageType::New();
            stats[k] = StatsType::New();
            normalize[k] = NormalizeType::New();
            stats[k]->SetInput(block[k]);
            normalize[k]->SetInput(block[k]);
        }
        correlator.setCorrelationSize(Correlator::Full);
        correlator.setFFTWPlannerFlags(1);
    }

    // Copies the region of the image into block k, which takes the region's index and the
    // image's geometry, as an extraction would.
    // A block outside the image fails as ITK's extraction would.
    void load(int k, const ImageType* image, const itk::ImageRegion<2u>& region)
    {
        // The copy below reads the buffer directly, so the test is against the buffered region. It
        // is what stops a moving image that does not cover a block of the fixed image's grid.
        if (!image->GetBufferedRegion().IsInside(region)) {
            itk::InvalidRequestedRegionError e(__FILE__, __LINE__);
            e.SetLocation(ITK_LOCATION);
            e.SetDescription("Requested region is (at least partially) outside the largest possible region.");
            throw e;
        }
        ImageType* b = block[k];
        // The sizes are compared before SetRegions overwrites the old one. Blocks of a job share
        // one size, so memory is allocated at most once per job and image; afterwards just the
        // index moves.
        if (b->GetBufferedRegion().GetSize() != region.GetSize()) {
            b->SetRegions(region);
            b->Allocate();
        } else {
            b->SetRegions(region);
        }
        b->SetOrigin(image->GetOrigin());
        b->SetSpacing(image->GetSpacing());
        b->SetDirection(image->GetDirection());
        const auto buffered = image->GetBufferedRegion();
        const std::size_t stride = buffered.GetSize(0);
        // The block's start is located relative to the buffer's own index: with a stride of 100
        // and a buffer starting at (0, 0), a block at (12, 24) begins at 24 * 100 + 12 = 2412.
        // Source rows are a stride apart, while the block's rows follow each other without gaps.
        const float* src = image->GetBufferPointer() +
                           (region.GetIndex(1) - buffered.GetIndex(1)) * static_cast<std::ptrdiff_t>(stride) +
                           (region.GetIndex(0) - buffered.GetIndex(0));
        float* dst = b->GetBufferPointer();
        const std::size_t w = region.GetSize(0);
        for (std::size_t y = 0; y < region.GetSize(1); ++y)
            std::copy_n(src + y * stride, w, dst + y * w);
        // Writing through the raw pointer leaves the time stamp unchanged. Without this call, a
        // worker that gets the same region again in a later job could keep the statistics and
        // normalised pixels of the old content.
        b->Modified();
        stats[k]->UpdateLargestPossibleRegion();
        normalize[k]->UpdateLargestPossibleRegion();
    }

    ImageType::Pointer block[2]; // fixed, moving
    typename StatsType::Pointer stats[2];
    typename NormalizeType::Pointer normalize[2];
    Correlator correlator;
};

template <class TIn, class TOut, unsigned int O, class TInt>
MatchingThread<BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>>::MatchingThread() = default;

// Defined after Imp because unique_ptr needs the complete type to delete it.
template <class TIn, class TOut, unsigned int O, class TInt>
MatchingThread<BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>>::~MatchingThread() = default;

template <class TIn, class TOut, unsigned int O, class TInt>
void MatchingThread<BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>>::runJob(Job* job)
{
    ThreadLocale locale;
    // Stays -1 if the worker fails before taking a block, for example while building Imp.
    // GenerateData picks the lowest number, so such a failure comes before that of any block.
    _failedBlock = -1;
    _failure = captureFailure(
        [this, job] {
            // Built on the job's thread, under the caller's single-thread guards.
            if (!_imp)
                _imp.reset(new Imp);
            // Pixels may have changed in place since the last job.
            _imp->correlator.forgetImages();
            const long count = static_cast<long>(job->blocks.size());
            // The flag is tested before a number is drawn, not after: a drawn block is always
            // attempted, so no block ahead of a failing one is dropped. Relaxed order is enough
            // because the flag guards no data; seeing it late costs just some extra blocks.
            while (!job->failed.load(std::memory_order_relaxed)) {
                // Each worker may push the counter past the end once, so a number at or above
                // count means that nothing is left.
                const long k = job->next.fetch_add(1);
                if (k >= count)
                    break;
                // Noted before the work starts, so that an exception leaves the failing block's
                // number behind; the reset after the loop is reached when no block failed.
                _failedBlock = k;
                _matchBlock(*job, k);
            }
            _failedBlock = -1;
        },
        bmpoly_detail::statsLogger(), "BMTHREADEX", "polynomial block matching thread");
    if (_failure)
        job->failed = true;
}

template <class TIn, class TOut, unsigned int O, class TInt>
void MatchingThread<BlockMatchingPolynomialTransform<TIn, TOut, O, TInt>>::_matchBlock(Job& job, long k)
{
    const Logger* logger = bmpoly_detail::statsLogger();
    const bool trace = logger->isTraceEnabled();
    Block& out = job.blocks[static_cast<std::size_t>(k)];
    // With 8 rows, block 19 is column 2, row 3.
    const itk::IndexValueType i = k / job.rows, j = k % job.rows;
    const itk::SizeValueType bx = job.blockSize[0], by = job.blockSize[1];
    const auto s = job.mov->GetSpacing();
    const itk::IndexValueType x0 = job.fix->GetLargestPossibleRegion().GetIndex(0);
    const itk::IndexValueType y0 = job.fix->GetLargestPossibleRegion().GetIndex(1);

    itk::ImageRegion<2u> block;
    block.SetIndex({{x0 + i * static_cast<itk::IndexValueType>(bx), y0 + j * static_cast<itk::IndexValueType>(by)}});
    block.SetSize(job.blockSize);
    // The same index region is cut from both images, so the correlation measures the shift
    // relative to the block's place in the fixed image.
    _imp->load(0, job.fix, block);
    _imp->load(1, job.mov, block);

    VectorType c;
    // Centre in physical units, using the moving image's spacing for both images and rounded to
    // float. For x0 = 0, column 2, 12 pixels per block and a spacing of 0.5, this is (24 + 6) *
    // 0.5 = 15.
    c[0] = static_cast<float>(
        (x0 + i * static_cast<itk::IndexValueType>(bx) + static_cast<itk::IndexValueType>(bx / 2)) * s[0]);
    c[1] = static_cast<float>(
        (y0 + j * static_cast<itk::IndexValueType>(by) + static_cast<itk::IndexValueType>(by / 2)) * s[1]);
    // Stored before the darkness test, because the inverse fit needs the centres of skipped blocks
    // too.
    out.xy = c;

    // Distance from the reference mean in reference deviations. With mean 100, deviation 20 and
    // threshold 1, a block mean of 70 gives -1.5 and is black, while 85 gives -0.75 and passes. A
    // deviation of 0 with equal means gives NaN, which fails every comparison, hence the explicit
    // NaN tests.
    const double critF = (_imp->stats[0]->GetMean() - job.meanF) / job.stdF;
    const double critM = (_imp->stats[1]->GetMean() - job.meanM) / job.stdM;
    if (trace)
        logger->forceLog(LogLevel::getTrace(), IMPROCESS, QString(),
                         QStringLiteral("Block [%1, %2] critF=%3 critM=%4 FA threshF=%5 threshM=%6")
                             .arg(i)
                             .arg(j)
                             .arg(critF)
                             .arg(critM)
                             .arg(static_cast<double>(job.faThresholdFix))
                             .arg(static_cast<double>(job.faThresholdMov)),
                         QV_LOCATION);
    if (critF <= -job.faThresholdFix || critM <= -job.faThresholdMov || std::isnan(critF) || std::isnan(critM)) {
        out.black = true;
        return;
    }

    const ImageType* nf = _imp->normalize[0]->GetOutput();
    const ImageType* nm = _imp->normalize[1]->GetOutput();
    double peak;
    try {
        peak = _imp->correlator.computeCorrelation(nf, nf->GetBufferedRegion(), nm, nm->GetBufferedRegion());
    } catch (const ProcessingException& e) {
        // No position scoring above zero: the block is correlated but not matched.
        if (e.getCode() != QLatin1String("NXCORR2NOPEAK"))
            throw;
        return;
    }
    const auto t = _imp->correlator.getCenterTranslation();
    if (trace)
        logger->forceLog(LogLevel::getTrace(), IMPROCESS, QString(),
                         QStringLiteral("   -> trans =  [%1, %2] %3 <? th=%4")
                             .arg(-t[0])
                             .arg(-t[1])
                             .arg(peak)
                             .arg(static_cast<double>(job.xcThreshold)),
                         QV_LOCATION);
    // A peak equal to the threshold is not kept. The translation is in pixels and is subtracted:
    // with the centre at 15, t = 3 and a spacing of 0.5, the matched position is 15 - 1.5 = 13.5.
    if (peak > job.xcThreshold) {
        VectorType u;
        u[0] = static_cast<float>(c[0] - t[0] * s[0]);
        u[1] = static_cast<float>(c[1] - t[1] * s[1]);
        out.matched = true;
        out.uv = u;
    }
}

} // namespace qv

#endif

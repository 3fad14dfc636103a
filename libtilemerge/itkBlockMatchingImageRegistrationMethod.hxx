/*
 * Carries out the registration in a fixed order: StartRegistration() calls Initialize(), then
 * MakeBlockSelection() once, then matching and estimation in each iteration. The stages pass their
 * data through members: the selection fills m_BlockSelectionVector,
 * RegisterBlocksAroundInitialPosition() turns it into point pairs in m_AssociationVector, and
 * EstimateTransform() fits these and writes the parameters into m_Transform. That transform is
 * both the starting point of the next matching and the object held by the output. The stages can
 * be called singly, but each needs the results of those before it.
 */
#ifndef QV_ITKBLOCKMATCHINGIMAGEREGISTRATIONMETHOD_HXX
#define QV_ITKBLOCKMATCHINGIMAGEREGISTRATIONMETHOD_HXX

#include <libtilemerge/itkBlockMatchingImageRegistrationMethod.h>

#include <libimagecore/histogramtools.h>
#include <libimagecore/normxcorr2.h>
#include <libitkextras/itkerrormacro.h>

#include <libbasics/processingexception.h>

#include <librobustfit/rrel_irls.h>
#include <librobustfit/rrel_lms_obj.h>
#include <librobustfit/rrel_muset_obj.h>
#include <librobustfit/rrel_ran_sam_search.h>
#include <librobustfit/rrel_ransac_obj.h>
#include <librobustfit/rrel_rigid2d_est.h>
#include <librobustfit/rrel_shift2d_est.h>
#include <librobustfit/rrel_trunc_quad_obj.h>
#include <librobustfit/rrel_tukey_obj.h>

#include <itkRegionOfInterestImageFilter.h>
#include <itkRigid2DTransform.h>
#include <itkShiftScaleImageFilter.h>
#include <itkStatisticsImageFilter.h>
#include <itkTranslationTransform.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

namespace itk {

// Both parameter arrays start with one element, while a translation has 2 parameters and a rigid
// motion 3, so for these Initialize() throws until the caller has set initial parameters of the
// right length. Blocks of 40 pixels that overlap by 20 start every 20 pixels. The output is made
// here because Initialize() writes into it without creating it.
template <class TFixedImage, class TMovingImage>
BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::BlockMatchingImageRegistrationMethod()
    : m_InitialTransformParameters(1), m_LastTransformParameters(1), m_FixedImageRegionDefined(false),
      m_UsedBlocksRatio(0.5), m_DefiniteMinimunRatioOfUsedBlocks(0.1), m_BlockSigmaThreshold(0.0),
      m_MinimumOtsuConfidence(0.8), m_Estimator(LMS), m_MaxNumIterations(1)
{
    m_InitialTransformParameters.Fill(0.0);
    m_LastTransformParameters.Fill(0.0);
    m_BlockSize.Fill(40);
    m_BlockOverlap.Fill(20);
    m_SearchRadius.Fill(20);
    this->SetNumberOfRequiredOutputs(1);
    this->SetNthOutput(0, this->MakeOutput(0));
}

template <class TFixedImage, class TMovingImage>
BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::~BlockMatchingImageRegistrationMethod() = default;

// Keeps the image in a member for the stages and also registers it as pipeline input 0. Setting
// the same pointer again changes nothing; a change inside the image is noticed by GetMTime()
// instead. The const_cast is there because the pipeline takes non-const inputs, while the stages
// only read the image.
template <class TFixedImage, class TMovingImage>
void BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::SetFixedImage(const FixedImageType* image)
{
    if (m_FixedImage.GetPointer() == image)
        return;
    m_FixedImage = image;
    this->ProcessObject::SetNthInput(0, const_cast<FixedImageType*>(image));
    this->Modified();
}

// Works like SetFixedImage(), with pipeline input 1.
template <class TFixedImage, class TMovingImage>
void BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::SetMovingImage(const MovingImageType* image)
{
    if (m_MovingImage.GetPointer() == image)
        return;
    m_MovingImage = image;
    this->ProcessObject::SetNthInput(1, const_cast<MovingImageType*>(image));
    this->Modified();
}

template <class TFixedImage, class TMovingImage>
void BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::SetInitialTransformParameters(
    const ParametersType& param)
{
    m_InitialTransformParameters = param;
    this->Modified();
}

// An equal array leaves the modification time alone. EstimateTransform() and StartRegistration()
// write the member directly and do not pass through here.
template <class TFixedImage, class TMovingImage>
void BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::SetLastTransformParameters(ParametersType param)
{
    if (param.size() == m_LastTransformParameters.size() && param == m_LastTransformParameters)
        return;
    m_LastTransformParameters = param;
    this->Modified();
}

template <class TFixedImage, class TMovingImage>
void BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::SetFixedImageRegion(const RegionType& region)
{
    m_FixedImageRegion = region;
    m_FixedImageRegionDefined = true;
}

// The cast holds because MakeOutput() creates output 0 as this type.
template <class TFixedImage, class TMovingImage>
const typename BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::TransformOutputType*
BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::GetOutput() const
{
    return static_cast<const TransformOutputType*>(this->ProcessObject::GetOutput(0));
}

template <class TFixedImage, class TMovingImage>
DataObject::Pointer BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::MakeOutput(
    DataObjectPointerArraySizeType output)
{
    if (output != 0)
        QV_ITK_EXCEPTION(<< "MakeOutput request for an output number larger than the expected number of outputs");
    // The temporary smart pointer lives until the returned one has taken its own reference, so the
    // new object survives the raw pointer in between.
    return TransformOutputType::New().GetPointer();
}

// Returns the newest time among this object, its transform and both images, so a change made
// directly to one of them also counts as a change of the method. Members that are still null are
// left out.
template <class TFixedImage, class TMovingImage>
ModifiedTimeType BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::GetMTime() const
{
    ModifiedTimeType mtime = Superclass::GetMTime();
    if (m_Transform)
        mtime = std::max(mtime, m_Transform->GetMTime());
    if (m_FixedImage)
        mtime = std::max(mtime, m_FixedImage->GetMTime());
    if (m_MovingImage)
        mtime = std::max(mtime, m_MovingImage->GetMTime());
    return mtime;
}

// Prints the addresses of the transform and the images, not their contents, so unset ones can be
// printed too.
template <class TFixedImage, class TMovingImage>
void BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::PrintSelf(std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "Transform: " << m_Transform.GetPointer() << std::endl;
    os << indent << "Fixed Image: " << m_FixedImage.GetPointer() << std::endl;
    os << indent << "Moving Image: " << m_MovingImage.GetPointer() << std::endl;
    os << indent << "Fixed Image Region Defined: " << m_FixedImageRegionDefined << std::endl;
    os << indent << "Fixed Image Region: " << m_FixedImageRegion << std::endl;
    os << indent << "Initial Transform Parameters: " << m_InitialTransformParameters << std::endl;
    os << indent << "Last    Transform Parameters: " << m_LastTransformParameters << std::endl;
}

template <class TFixedImage, class TMovingImage>
void BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::Initialize()
{
    if (!m_FixedImage)
        QV_ITK_EXCEPTION(<< "FixedImage is not present");
    if (!m_MovingImage)
        QV_ITK_EXCEPTION(<< "MovingImage is not present");
    if (!m_Transform)
        QV_ITK_EXCEPTION(<< "Transform is not present");

    // The output holds the caller's transform itself, not a copy, so the parameters that
    // EstimateTransform() sets later show up in the output without another step.
    TransformOutputType* output = static_cast<TransformOutputType*>(this->ProcessObject::GetOutput(0));
    output->Set(m_Transform.GetPointer());

    // The length is checked before the parameters are handed over; it must fit the transform in
    // use, for example 2 values for a translation.
    if (m_InitialTransformParameters.Size() != m_Transform->GetNumberOfParameters())
        QV_ITK_EXCEPTION(<< "Size mismatch between initial parameter and transform");
    m_Transform->SetParameters(m_InitialTransformParameters);

    // The buffered region is taken once and then counts as defined: later runs use it again until
    // another region is set or the flag is cleared.
    if (!m_FixedImageRegionDefined) {
        m_FixedImageRegion = m_FixedImage->GetBufferedRegion();
        m_FixedImageRegionDefined = true;
    }
    // Blocks are compared with the moving image pixel by pixel, so a pixel must have the same size
    // in both. The comparison is exact, and its negated form also refuses a NaN spacing.
    for (unsigned int d = 0; d < 2; ++d)
        if (!(m_FixedImage->GetSpacing()[d] == m_MovingImage->GetSpacing()[d]))
            QV_ITK_EXCEPTION(
                << "This filter only works with images having the same spacing. Please resample one image");
}

// Lays a centred grid of overlapping blocks, measures mean and deviation of each, and keeps those
// with the largest deviation. The means are stored too, since the matching subtracts them later.
// Afterwards the vector is sorted by falling deviation and holds at least one block.
template <class TFixedImage, class TMovingImage>
void BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::MakeBlockSelection()
{
    typedef Image<double, 2> DoubleImage;
    m_BlockSelectionVector.clear();
    const SizeType size = m_FixedImageRegion.GetSize();
    unsigned int numBlocksDim[2], start[2], step[2];
    for (unsigned int d = 0; d < 2; ++d) {
        // The two checks carry the arithmetic below: the first keeps step above 0 for the
        // divisions, the second keeps the unsigned difference from wrapping and guarantees at
        // least one block per direction, so front() and back() exist.
        if (m_BlockSize[d] <= m_BlockOverlap[d])
            QV_ITK_EXCEPTION(<< "The block size must be larger than the block overlap");
        if (size[d] < m_BlockSize[d])
            QV_ITK_EXCEPTION(<< "The fixed image region holds no whole block");
        step[d] = unsigned(m_BlockSize[d] - m_BlockOverlap[d]);
        // With size 110, block 40 and overlap 20 the step is 20, so 90 / 20 gives 4 blocks. The
        // remainder 10 is halved into a start of 5; the last block covers 65 to 104 and leaves 5
        // pixels at the far end as well.
        numBlocksDim[d] = unsigned(size[d] - m_BlockOverlap[d]) / step[d];
        start[d] = (unsigned(size[d] - m_BlockOverlap[d]) % step[d]) / 2;
    }
    const unsigned int numBlocks = numBlocksDim[0] * numBlocksDim[1];

    typedef RegionOfInterestImageFilter<FixedImageType, DoubleImage> ExtractType;
    typedef StatisticsImageFilter<DoubleImage> StatisticsType;
    typename ExtractType::Pointer extract = ExtractType::New();
    extract->SetInput(m_FixedImage);
    typename StatisticsType::Pointer stats = StatisticsType::New();
    stats->SetInput(extract->GetOutput());
    for (unsigned int k = 0; k < numBlocks; ++k) {
        // The first direction runs fastest: with 4 blocks per row, k = 5 is column 1 of row 1.
        const unsigned int blockindex[2] = {k % numBlocksDim[0], (k / numBlocksDim[0]) % numBlocksDim[1]};
        RegionType region;
        for (unsigned int d = 0; d < 2; ++d) {
            region.SetIndex(d, IndexValueType(step[d] * blockindex[d] + start[d]));
            region.SetSize(d, m_BlockSize[d]);
        }
        extract->SetRegionOfInterest(region);
        stats->UpdateLargestPossibleRegion();
        m_BlockSelectionVector.push_back(BlockInfoType {stats->GetMean(), stats->GetSigma(), region});
    }
    // The steps below rely on this falling order: the reverse search for the last good block, and
    // the cut that keeps the front of the vector.
    std::sort(m_BlockSelectionVector.begin(), m_BlockSelectionVector.end(), block_sigma_first_more());
    SetOtsuSigmaThreshold(m_MinimumOtsuConfidence);

    unsigned int numgoodblocks = numBlocks;
    const double t = m_BlockSigmaThreshold;
    // Only a threshold that really splits the blocks discards some; otherwise all count as good.
    // Deviations 9, 7, 2, 1 with t = 3 are searched from the small end: 1 and 2 are passed, 7
    // stops the search, so 2 are discarded and 2 are good.
    if (m_BlockSelectionVector.back().sigma <= t && t < m_BlockSelectionVector.front().sigma) {
        const auto lastGood =
            std::find_if(m_BlockSelectionVector.rbegin(), m_BlockSelectionVector.rend(), block_sigma_greater_than(t));
        const unsigned int discarded = unsigned(lastGood - m_BlockSelectionVector.rbegin());
        std::cout << "Number of discarded block (variance below threshold) " << discarded << std::endl;
        numgoodblocks = numBlocks - discarded;
    }
    // Takes the used share of the good blocks, but no less than the minimum share of all blocks,
    // plus one so that the result is never 0. Of 16 blocks with 10 good ones, the default ratios
    // give max(5, 1) + 1 = 6. The sum can exceed numBlocks, in which case nothing is erased.
    const unsigned int numSelectBlocks =
        std::max(unsigned(std::floor(numgoodblocks * m_UsedBlocksRatio)),
                 unsigned(std::floor(numBlocks * m_DefiniteMinimunRatioOfUsedBlocks))) +
        1;
    if (numSelectBlocks < numBlocks)
        m_BlockSelectionVector.erase(m_BlockSelectionVector.begin() + numSelectBlocks, m_BlockSelectionVector.end());
}

// Looks for a cut between weakly and strongly textured blocks on the logarithm of their
// deviations. The threshold is replaced only when the confidence reaches minOtsuConfidence;
// otherwise it keeps its value, which is 0 after construction and then separates only the flat
// blocks.
template <class TFixedImage, class TMovingImage>
void BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::SetOtsuSigmaThreshold(double minOtsuConfidence)
{
    // Flat blocks (deviation 0) would put minus infinity into the histogram: they stay out
    // of it and remain below any threshold.
    std::vector<double> logSigma;
    logSigma.reserve(m_BlockSelectionVector.size());
    for (const BlockInfoType& b : m_BlockSelectionVector)
        if (b.sigma > 0.0)
            logSigma.push_back(std::log(b.sigma));
    double otsuthreshold = 0.0;
    const unsigned int bins = 100;
    const double otsuconfidence = qv::OtsuThresholdCalculator(logSigma.begin(), logSigma.end(), bins, otsuthreshold);
    std::cout << "logvariance threshold " << otsuthreshold << std::endl;
    std::cout << "Otsu criterion " << otsuconfidence << std::endl;
    // The cut was found on logarithms; the exponential brings it back to the scale of
    // BlockInfoType::sigma, with which it is compared.
    if (otsuconfidence >= minOtsuConfidence)
        m_BlockSigmaThreshold = std::exp(otsuthreshold);
}

// Matches each selected block near the place where the current transform puts its centre. Blocks
// that would not lie wholly inside the moving image there, or that have no correlation peak, are
// skipped, so the association vector can be shorter than the selection, or empty. The filters and
// the correlator are set up once and reused; per block only regions and shifts change.
template <class TFixedImage, class TMovingImage>
void BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::RegisterBlocksAroundInitialPosition()
{
    typedef Image<double, 2> DoubleImage;
    typedef RegionOfInterestImageFilter<FixedImageType, DoubleImage> FixedExtractType;
    typedef RegionOfInterestImageFilter<MovingImageType, DoubleImage> MovingExtractType;
    typedef StatisticsImageFilter<DoubleImage> StatisticsType;
    // ITK 5 has no in-place shift filter: each shift filter keeps its own output buffer.
    typedef ShiftScaleImageFilter<DoubleImage, DoubleImage> ShiftType;

    m_AssociationVector.clear();
    typename FixedExtractType::Pointer fixedExtract = FixedExtractType::New();
    fixedExtract->SetInput(m_FixedImage);
    typename MovingExtractType::Pointer movingExtract = MovingExtractType::New();
    movingExtract->SetInput(m_MovingImage);
    typename StatisticsType::Pointer stats = StatisticsType::New();
    stats->SetInput(movingExtract->GetOutput());
    typename ShiftType::Pointer fixedShift = ShiftType::New();
    fixedShift->SetInput(fixedExtract->GetOutput());
    typename ShiftType::Pointer movingShift = ShiftType::New();
    movingShift->SetInput(movingExtract->GetOutput());
    qv::NormXCorr2<double, float> correlator;
    correlator.setFFTWPlannerFlags(1);
    correlator.setCorrelationSize(qv::NormXCorr2<double, float>::Valid);

    const RegionType movingLargest = m_MovingImage->GetLargestPossibleRegion();
    const SizeType movingImageSize = movingLargest.GetSize();
    for (const BlockInfoType& block : m_BlockSelectionVector) {
        long beforeSize[2], afterSize[2], movingindex[2];
        typename FixedImageType::IndexType fixedindex;
        Point<double, 2> fixedPoint;
        for (unsigned int d = 0; d < 2; ++d) {
            // For an odd size the extra pixel falls after the centre: 41 is split into 20 before
            // and 21 from the centre on. The centre pixel's position in world coordinates becomes
            // the fixed point of the pair.
            beforeSize[d] = long(m_BlockSize[d] / 2);
            afterSize[d] = long(m_BlockSize[d]) - beforeSize[d];
            fixedindex[d] = block.referenceregion.GetIndex()[d] + beforeSize[d];
            fixedPoint[d] = m_FixedImage->GetOrigin()[d] + double(fixedindex[d]) * m_FixedImage->GetSpacing()[d];
        }
        const typename TransformType::OutputPointType pt = m_Transform->TransformPoint(fixedPoint);
        bool inside = true;
        for (unsigned int d = 0; d < 2; ++d) {
            // This is the predicted centre as a fractional pixel index. The test below is negated
            // so that NaN also counts as outside; converting NaN or a huge value to long would be
            // undefined.
            const double m = (pt[d] - m_MovingImage->GetOrigin()[d]) / m_MovingImage->GetSpacing()[d];
            // Beyond the long range the block is outside anyway.
            if (!(std::abs(m) < 1e15)) {
                inside = false;
                break;
            }
            movingindex[d] = long(m);
            const long lo = long(movingLargest.GetIndex()[d]);
            if (movingindex[d] < lo || movingindex[d] >= lo + long(movingImageSize[d]))
                inside = false;
        }
        if (!inside)
            continue;
        RegionType movregion;
        bool fits = true;
        for (unsigned int d = 0; d < 2; ++d) {
            // The block must fit at its predicted place even before any search. The window built
            // below then contains this place whole, so it is never smaller than the block.
            if (movingindex[d] < beforeSize[d] || movingindex[d] + afterSize[d] > long(movingImageSize[d])) {
                fits = false;
                break;
            }
            // The window is the predicted block widened by the search radius and clipped to the
            // image. With block 40, radius 20 and image size 100, a centre at 30 gives start
            // max(0, -10) = 0 and size 70; a centre at 75 gives start 35 and size 80, cut to 65.
            const long start = std::max(0L, movingindex[d] - beforeSize[d] - long(m_SearchRadius[d]));
            long size = movingindex[d] + afterSize[d] + long(m_SearchRadius[d]) - start;
            size = std::min(size, long(movingImageSize[d]) - start);
            movregion.SetIndex(d, start);
            movregion.SetSize(d, SizeValueType(size));
        }
        if (!fits)
            continue;

        fixedExtract->SetRegionOfInterest(block.referenceregion);
        movingExtract->SetRegionOfInterest(movregion);
        // Both images are shifted to mean 0 before the correlation. The block's mean is known from
        // the selection, but the window's must be measured first, so the statistics filter has to
        // run before movingShift gets its shift.
        fixedShift->SetShift(-block.mean);
        stats->UpdateLargestPossibleRegion();
        movingShift->SetShift(-stats->GetMean());
        // Windows near the border are smaller than others, so the whole new region is requested
        // for each block instead of the region left from the block before.
        fixedShift->UpdateLargestPossibleRegion();
        movingShift->UpdateLargestPossibleRegion();

        const DoubleImage* window = movingShift->GetOutput();
        const DoubleImage* tmpl = fixedShift->GetOutput();
        double bestcoor = 0.0;
        try {
            bestcoor = correlator.computeCorrelation(window, window->GetLargestPossibleRegion(), tmpl,
                                                     tmpl->GetLargestPossibleRegion());
        } catch (const qv::ProcessingException& e) {
            // A flat block or window has no peak: the block stays unmatched, the run goes on.
            if (e.getCode() != QLatin1String("NXCORR2NOPEAK"))
                throw;
            continue;
        }
        const Vector<double, 2> blocktranslation = correlator.getWorldTranslation();
        // The translation is added to the fixed point as a displacement in world units. The
        // squared correlation serves as the weight of the pair in the least squares fit.
        m_AssociationVector.push_back(BlockPairType {bestcoor * bestcoor, fixedPoint, fixedPoint + blocktranslation});
    }
}

// Fits the motion model that belongs to the transform's type to the point pairs, with the method
// chosen by m_Estimator, and stores the result in m_LastTransformParameters and in the transform.
// If the estimate has the wrong length, both stay as they are.
template <class TFixedImage, class TMovingImage>
void BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::EstimateTransform()
{
    std::vector<vnl_vector<double>> from_points, to_points;
    std::vector<double> weights;
    for (const BlockPairType& p : m_AssociationVector) {
        vnl_vector<double> f(2), t(2);
        f[0] = p.fixedPoint[0], f[1] = p.fixedPoint[1];
        t[0] = p.movingPoint[0], t[1] = p.movingPoint[1];
        from_points.push_back(f);
        to_points.push_back(t);
        weights.push_back(p.correlation2);
    }
    // The fitted vector is later copied into the transform element by element, so each problem
    // class must deliver its parameters in the order and units of the matching transform.
    std::unique_ptr<rrel_estimation_problem> problem;
    if (dynamic_cast<TranslationTransform<double, 2>*>(m_Transform.GetPointer()))
        problem.reset(new rrel_shift2d_est(from_points, to_points));
    else if (dynamic_cast<Rigid2DTransform<double>*>(m_Transform.GetPointer()))
        problem.reset(new rrel_rigid2d_est(from_points, to_points));
    else
        QV_ITK_EXCEPTION(<< "The transformation type used is not supported yet");
    // This comes after the choice of the model, so an unsupported transform is reported even when
    // no block was matched.
    if (m_AssociationVector.empty())
        QV_ITK_EXCEPTION(<< "No block of the selection could be matched in the moving image");

    vnl_vector<double> params;
    // Shared by the estimators that try random samples of pairs. A failed search is only reported;
    // whatever it leaves in params still goes through the length check below.
    auto sample = [&](const rrel_objective& obj, double maxOutlierFrac, const char* failure) {
        rrel_ran_sam_search search;
        search.set_sampling_params(maxOutlierFrac, 0.999, 1, 0);
        search.set_trace_level(0);
        if (!search.estimate(problem.get(), &obj))
            std::cout << failure;
        params = search.params();
    };
    switch (m_Estimator) {
    // Uses all pairs at once, so a false match pulls on the result in proportion to its weight.
    // The other estimators do not receive the weights.
    case WLS: {
        vnl_matrix<double> covar;
        problem->weighted_least_squares_fit(params, covar, &weights);
        break;
    }
    case LMS: sample(rrel_lms_obj(problem->num_samples_to_instantiate(), 0.5), 0.5, "LMS failed!!\n"); break;
    // RANSAC and MSAC judge residuals against a scale given in advance, which therefore has to be
    // set on the problem before the search starts.
    case RANSAC:
        problem->set_prior_scale(1.0);
        sample(rrel_ransac_obj(2.0), 0.5, "RANSAC failed!!\n");
        break;
    case MSAC:
        problem->set_prior_scale(1.0);
        sample(rrel_trunc_quad_obj(2.0), 0.5, "MSAC failed!!\n");
        break;
    case MUSE: {
        rrel_muset_obj muse(int(from_points.size()) + 1, true);
        // The outlier share given to the search is derived from this fraction, 1 - 0.25 = 0.75, so
        // the two stay in step when it is changed.
        muse.min_frac_ = 0.25;
        problem->set_no_prior_scale();
        sample(muse, 1.0 - muse.min_frac_, "MUSE failed!!\n");
        break;
    }
    // Reweights all pairs repeatedly instead of drawing samples. No prior scale is given, so the
    // scale has to come from the residuals.
    case BEATON_TUKEY: {
        rrel_tukey_obj tukey(4.0);
        problem->set_no_prior_scale();
        rrel_irls irls(30);
        irls.set_est_scale(5, false);
        irls.set_convergence_test(0.0001);
        irls.set_trace_level(0);
        if (!irls.estimate(problem.get(), &tukey))
            std::cout << "M-est (IRLS) failed!" << std::endl;
        params = irls.params();
        break;
    }
    }
    std::cout << "estimated params: " << params << std::endl;
    // A failed estimate may leave a vector of another length: it must not reach the transform.
    if (params.size() != m_Transform->GetNumberOfParameters()) {
        std::cout << "The estimate has " << params.size() << " parameters instead of "
                  << m_Transform->GetNumberOfParameters() << ": the previous parameters are kept" << std::endl;
        return;
    }
    // The array may still have another length, such as the single element from the constructor, so
    // it is resized before the copy. Setting the transform last makes the result visible in the
    // output and gives the next iteration its starting point.
    m_LastTransformParameters.SetSize(params.size());
    for (unsigned int i = 0; i < params.size(); ++i)
        m_LastTransformParameters[i] = params[i];
    m_Transform->SetParameters(m_LastTransformParameters);
}

// Runs all stages. The blocks are selected only once, since they depend on the fixed image alone,
// while each iteration matches them again from the transform left by the one before.
template <class TFixedImage, class TMovingImage>
void BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::StartRegistration()
{
    try {
        Initialize();
    } catch (const ExceptionObject&) {
        // After a failed initialisation the last parameters are reset to a single 0, so no result
        // of an earlier run remains there. Exceptions from the later stages pass through without
        // this reset.
        m_LastTransformParameters = ParametersType(1);
        m_LastTransformParameters.Fill(0.0);
        throw;
    }
    MakeBlockSelection();
    for (unsigned int i = 0; i < m_MaxNumIterations; ++i) {
        std::cout << std::endl << "Iter " << i << std::endl;
        std::cout << "     Estimate " << m_LastTransformParameters << std::endl << std::endl;
        RegisterBlocksAroundInitialPosition();
        EstimateTransform();
    }
}

// The pipeline calls this during an update, so Update() and a direct StartRegistration() do the
// same work.
template <class TFixedImage, class TMovingImage>
void BlockMatchingImageRegistrationMethod<TFixedImage, TMovingImage>::GenerateData()
{
    StartRegistration();
}

} // namespace itk

#endif

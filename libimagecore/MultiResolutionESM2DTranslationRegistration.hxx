/*
 * Carries a translation estimate from coarse image levels to the full-resolution one. Setters only
 * record inputs and clear _initDone; the next registerImages() or evaluateMetric() then runs
 * _init, which checks the inputs, builds the decimated images and masks, and hands all settings to
 * one registrator per level. registerImages passes one translation down the levels, dividing it by
 * the level's factors before each run and multiplying it back afterwards. evaluateMetric uses the
 * full-resolution registrator alone, with its iteration limit set to zero for the duration. The
 * level buffers outlive a set-up, so _init also decides which of them can serve again.
 */
#ifndef QV_MULTIRESOLUTIONESM2DTRANSLATIONREGISTRATION_HXX
#define QV_MULTIRESOLUTIONESM2DTRANSLATIONREGISTRATION_HXX

#include <libimagecore/ESM2DTranslationRegistration.hxx>
#include <libimagecore/MultiResolutionESM2DTranslationRegistration.h>
#include <libitkextras/yvvrecursivefilter.h>
#include <libutilkit/progressreporter.h>

#include <algorithm>

namespace qv {
namespace esmdetail {

// The function-local static looks the logger up once, on first use, and its initialisation is
// thread-safe; inline lets several translation units include this header.
inline Logger* multiResLogger()
{
    static Logger* const logger = Logger::logger("processing.MultiResolutionESM2DTranslationRegistration");
    return logger;
}

} // namespace esmdetail
} // namespace qv

// A macro rather than a function, so that __PRETTY_FUNCTION__ and __LINE__ name the throwing
// place. QStringLiteral needs string literals for both arguments. The checks in _init rely on this
// not returning: the code after the null test dereferences both images.
#define QV_MRESM_THROW(code, message)                                                                                  \
    ::qv::logAndThrow<::qv::ProcessingException>(                                                                      \
        ::qv::esmdetail::multiResLogger(), ::qv::SOFTWARE, QStringLiteral(code), QStringLiteral(message), QString(),   \
        ::qv::LocationInfo("libimagecore/MultiResolutionESM2DTranslationRegistration", __PRETTY_FUNCTION__, __LINE__))

namespace qv {

// The defaults are one level decimated by 4 in x and y, then full resolution, with 100 iterations
// each. _downsampleFactors and _maxIterVect are parallel lists, so changing the length of one
// means changing the other before the next set-up.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel,
                                            TWorkPixel>::MultiResolutionESM2DTranslationRegistration()
    : _fixedIm(nullptr), _fixedMaskIm(nullptr), _movingIm(nullptr), _movingMaskIm(nullptr),
      _downsampleFactors({FactorsType(4, 4), FactorsType(1, 1)}), _fixedRegion(), _fixedSize(), _movingRegion(),
      _movingSize(), _maxIterVect({100, 100}), _simType(InputRegistratorType::MSE), _bestSim(-2.0), _verbosity(1),
      _initDone(false), _g_tol(1e-10), _x_tol(1e-10)
{
    _fixedSize.Fill(0);
    _movingSize.Fill(0);
    // The built sizes are compared in _init before anything has been built, so they need a defined
    // value; zero matches no image that passes the size check.
    _builtFixedSize.Fill(0);
    _builtMovingSize.Fill(0);
    _bestContIndex.Fill(0.0);
}

// Null is accepted here and refused only by _init. Since the rebuild is deferred, any number of
// setters called in a row cost a single set-up.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::setFixedImage(
    const InputImageType* fixedIm)
{
    _fixedIm = fixedIm;
    _initDone = false;
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::setMovingImage(
    const InputImageType* movingIm)
{
    _movingIm = movingIm;
    _initDone = false;
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::setFixedMaskImage(
    const MaskImageType* mask)
{
    _fixedMaskIm = mask;
    _initDone = false;
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::setMovingMaskImage(
    const MaskImageType* mask)
{
    _movingMaskIm = mask;
    _initDone = false;
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::setSimilarityMetricType(
    const SimilarityMetricType& s)
{
    _simType = s;
    _initDone = false;
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::setVerbosityLevel(
    const unsigned int& v)
{
    _verbosity = v;
    _initDone = false;
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::setProjectedGradientTolerance(
    double tol)
{
    _g_tol = tol;
    _initDone = false;
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::setStepTolerance(double tol)
{
    _x_tol = tol;
    _initDone = false;
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::setSimpleBounds(
    const std::vector<ESMBoundInfoType>& b)
{
    _boundsInfo = b;
    _initDone = false;
}

// The length is compared with the number of levels only in _init, so this and setDowsampleFactors
// may be called in either order.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void MultiResolutionESM2DTranslationRegistration<
    TInputPixel, TMaskPixel, TWorkPixel>::setMaximumNumberOfIterationVector(const std::vector<unsigned int>& v)
{
    _maxIterVect = v;
    _initDone = false;
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::setFixedImIndexesSubset(
    const std::vector<unsigned int>& indexes)
{
    _fixedImIndexesSubset = indexes;
    _initDone = false;
}

// Levels are built and run up to the first (1, 1) pair; pairs listed after it are neither built
// nor run.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::setDowsampleFactors(
    const std::vector<FactorsType>& d)
{
    _downsampleFactors = d;
    _initDone = false;
}

// Converts the index translation to physical units per axis and adds the offset between the image
// origins. With an index of 10, a spacing of 0.5, a moving origin of 3 and a fixed origin of 1,
// the result is 10 * 0.5 + 3 - 1 = 7. Spacing and origins come from the images set at the time of
// the call, so read the result before setting other images. Gives zeros while either image is
// missing.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
itk::Vector<double, 2u> MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel,
                                                                    TWorkPixel>::getWorldTranslation() const
{
    itk::Vector<double, 2u> trans;
    trans.Fill(0.0);
    if (!_fixedIm || !_movingIm)
        return trans;
    for (unsigned int d = 0; d < 2; ++d)
        trans[d] = _bestContIndex[d] * _fixedIm->GetSpacing()[d] + _movingIm->GetOrigin()[d] - _fixedIm->GetOrigin()[d];
    return trans;
}

// Runs all checks before touching any level, and sets _initDone only as its last step, so a set-up
// that throws is tried again at the next call.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_init(
    const InputImageType* fixedIm, const InputImageType* movingIm)
{
    if (!fixedIm || !movingIm)
        QV_MRESM_THROW("ESMMISSINGIM", "An input image is missing");
    _fixedIm = fixedIm;
    _movingIm = movingIm;
    // One index translation is scaled by the fixed image's spacing alone in getWorldTranslation,
    // which holds only when both images share it.
    if (esmdetail::spacingsDiffer(fixedIm, movingIm))
        QV_MRESM_THROW("ESMDIFFSPACING", "Different spacings not supported");
    _fixedRegion = fixedIm->GetLargestPossibleRegion();
    _fixedSize = _fixedRegion.GetSize();
    _movingRegion = movingIm->GetLargestPossibleRegion();
    _movingSize = _movingRegion.GetSize();
    if (esmdetail::tooSmall(_fixedSize, _movingSize))
        QV_MRESM_THROW("ESMSMALLIM", "Too small imagesnot supported");
    // The decimation addresses pixels from the start of the buffer and gives its own regions a
    // zero index, so the inputs must start at zero too.
    if (esmdetail::badRegionIndex(_fixedRegion, _movingRegion))
        QV_MRESM_THROW("ESMBADIDX", "Region index not zero");
    // Both lists are indexed by the same level number below and in registerImages.
    if (_downsampleFactors.size() != _maxIterVect.size())
        QV_MRESM_THROW("ESMBADSIZE", "Vectors should be of the same size");
    // A zero factor would divide by zero in the level weights and the translation scaling.
    for (const FactorsType& f : _downsampleFactors) {
        if (f.first == 0 || f.second == 0)
            QV_MRESM_THROW("ESMBADFACTOR", "Downsampling factors must be at least 1");
    }
    // The mask decimation walks each mask's buffer with its image's width.
    const MaskImageType* masks[2] = {_fixedMaskIm, _movingMaskIm};
    const itk::ImageRegion<2u>* regions[2] = {&_fixedRegion, &_movingRegion};
    for (int k = 0; k < 2; ++k) {
        // Masks are optional, so null ones are skipped. The buffered region is compared as well as
        // the largest one, because a partly buffered mask would have another row length or start.
        if (masks[k] && (masks[k]->GetLargestPossibleRegion() != *regions[k] ||
                         masks[k]->GetBufferedRegion() != *regions[k] || !masks[k]->GetBufferPointer()))
            QV_MRESM_THROW("ESMBADMASK", "Mask size differs from its image size");
    }

    // Level images, level registrators and their gradient buffers are kept from the last set-up
    // when the levels and the image sizes are the same: a registration per frame pair then
    // allocates nothing.
    const std::size_t n = _downsampleFactors.size();
    const bool sameLevels = _builtFactors == _downsampleFactors && _builtFixedSize == _fixedSize &&
                            _builtMovingSize == _movingSize && _workRegistrators.size() == n;
    if (!sameLevels) {
        // Cleared first, so that an exception during the rebuild leaves no record that could match
        // and make the next set-up keep half-made levels.
        _builtFactors.clear();
        // Each list gets a slot for every level, to keep one index for all of them; the slots of
        // the full-resolution level stay null because it works on the caller's images.
        _downsampledFixedImages.assign(n, nullptr);
        _downsampledFixedMasks.assign(n, nullptr);
        _downsampledMovingImages.assign(n, nullptr);
        _downsampledMovingMasks.assign(n, nullptr);
        _inputRegistrator = InputRegistratorType();
        _workRegistrators.assign(n, WorkRegistratorType());
    }
    // Creates the image on first use and returns the existing one later. The slot is taken by
    // reference and remains the owner; the returned pointer is only borrowed.
    const auto level = [](typename WorkImageType::Pointer& im) {
        if (!im)
            im = WorkImageType::New();
        return im.GetPointer();
    };
    const auto levelMask = [](typename MaskImageType::Pointer& m) {
        if (!m)
            m = MaskImageType::New();
        return m.GetPointer();
    };
    // The last moving image back, unchanged, as the fixed one (a chain of pairs): its levels are
    // swapped into the fixed slots, and so are its mask's when the mask is the same too.
    const bool chained = sameLevels && _lastMoving && _lastMoving.GetPointer() == fixedIm &&
                         fixedIm->GetMTime() == _lastMovingTime && _builtMovingSize == _fixedSize;
    // Both the address and the modification time must match. A mask or image edited through its
    // raw buffer needs a Modified() call, otherwise its old levels are taken as current.
    const bool maskChained = chained && _fixedMaskIm && _lastMovingMask.GetPointer() == _fixedMaskIm &&
                             _fixedMaskIm->GetMTime() == _lastMovingMaskTime;
    // Known again only once every level is made.
    _lastMoving = nullptr;
    _lastMovingMask = nullptr;
    const FactorsType fullResolution(1, 1);
    for (std::size_t i = 0; i < n; ++i) {
        const FactorsType& f = _downsampleFactors[i];
        if (f == fullResolution)
            break;
        // The swap must come before the moving level is written. After the pair (A, B), the pair
        // (B, C) finds B in the moving slot: the swap makes B the fixed level and moves A's buffer
        // to the moving slot, where C overwrites it.
        if (chained)
            std::swap(_downsampledFixedImages[i], _downsampledMovingImages[i]);
        else
            _downsample(_fixedIm, _fixedSize, f, level(_downsampledFixedImages[i]));
        _downsample(_movingIm, _movingSize, f, level(_downsampledMovingImages[i]));
        // The same exchange for masks, again ahead of the moving mask's decimation, which would
        // otherwise overwrite the level about to be reused.
        if (maskChained)
            std::swap(_downsampledFixedMasks[i], _downsampledMovingMasks[i]);
        else if (_fixedMaskIm)
            _downsampleMask(_fixedMaskIm, _fixedSize, f, levelMask(_downsampledFixedMasks[i]));
        if (_movingMaskIm)
            _downsampleMask(_movingMaskIm, _movingSize, f, levelMask(_downsampledMovingMasks[i]));
    }
    // These smart pointers hold a reference, so the address cannot be given to a new image in the
    // meantime and comparing addresses in the next set-up is meaningful.
    _lastMoving = movingIm;
    _lastMovingTime = movingIm->GetMTime();
    _lastMovingMask = _movingMaskIm;
    _lastMovingMaskTime = _movingMaskIm ? _movingMaskIm->GetMTime() : 0;

    // Every setting is given again, so a kept registrator holds exactly what a new one would;
    // setting the masks (null included) makes it recompute its gradients.
    for (std::size_t i = 0; i < n; ++i) {
        if (_downsampleFactors[i] == fullResolution) {
            InputRegistratorType& r = _inputRegistrator;
            r.setVerbosityLevel(_verbosity);
            r.setStepTolerance(_x_tol);
            r.setProjectedGradientTolerance(_g_tol);
            r.setSimilarityMetricType(_simType);
            r.setFixedMaskImage(_fixedMaskIm);
            r.setMovingMaskImage(_movingMaskIm);
            r.setMaximumNumberOfIteration(_maxIterVect[i]);
            r.setSimpleBounds(_boundsInfo);
            r.setFixedImIndexesSubset(_fixedImIndexesSubset);
            break;
        }
        WorkRegistratorType& r = _workRegistrators[i];
        r.setVerbosityLevel(_verbosity);
        r.setStepTolerance(_x_tol);
        r.setProjectedGradientTolerance(_g_tol);
        // The two registrator types are different instances of one template with separate nested
        // types, hence the cast.
        r.setSimilarityMetricType(static_cast<typename WorkRegistratorType::SimilarityMetricType>(_simType));
        // The choice depends on the caller's mask, not on the slot: a slot can still hold a level
        // from an earlier set-up that had a mask.
        r.setFixedMaskImage(_fixedMaskIm ? _downsampledFixedMasks[i].GetPointer() : nullptr);
        r.setMovingMaskImage(_movingMaskIm ? _downsampledMovingMasks[i].GetPointer() : nullptr);
        r.setMaximumNumberOfIteration(_maxIterVect[i]);
    }
    // Recorded only after every level is made and configured, so a match in the next set-up means
    // complete levels.
    _builtFactors = _downsampleFactors;
    _builtFixedSize = _fixedSize;
    _builtMovingSize = _movingSize;
    _initDone = true;
}

// The exit state of a level does not stop the descent: the next level starts from whatever
// translation the previous one reports. The best translation and similarity are overwritten after
// each level, so they belong to the last one run.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
typename MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::ExitStatusType
MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::registerImages(
    const ContinuousIndexType& startcind, ProgressReporter* reporter)
{
    if (!_initDone)
        _init(_fixedIm, _movingIm);

    // Each level's share of the progress: its iteration limit over its pixel-count reduction.
    const std::size_t n = _downsampleFactors.size();
    std::vector<float> rep_incs(n);
    // Starting at 1 leaves a share for the set-up step and keeps the divisions below valid when
    // there are no levels or all iteration limits are zero.
    float rep_total = 1.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const double pixelReduction =
            static_cast<double>(_downsampleFactors[i].first) * static_cast<double>(_downsampleFactors[i].second);
        // With the default levels the shares are 100 / 16 = 6.25 and 100, and the total is 107.25,
        // so the coarse level takes about 6% of the progress and the full-resolution one about
        // 93%.
        rep_incs[i] = static_cast<float>(static_cast<double>(_maxIterVect[i]) / pixelReduction);
        rep_total += rep_incs[i];
    }

    ContinuousIndexType cind = startcind;
    if (reporter)
        reporter->increment(1.0 / rep_total);

    // Stays the result when the level list is empty.
    ExitStatusType status = InputRegistratorType::Unknown;
    const FactorsType fullResolution(1, 1);
    for (std::size_t i = 0; i < n; ++i) {
        const FactorsType& f = _downsampleFactors[i];
        if (f == fullResolution) {
            _inputRegistrator.setInitialContinuousIndex(cind);
            if (reporter) {
                ProgressReporter sub = reporter->subtask(rep_incs[i] / rep_total);
                status = _inputRegistrator.registerImages(_fixedIm, _movingIm, &sub);
            } else {
                status = _inputRegistrator.registerImages(_fixedIm, _movingIm, nullptr);
            }
            _bestContIndex = _inputRegistrator.getOriginTranslation();
            _bestSim = _inputRegistrator.getSimilarityMetric();
            break;
        }

        // Full-resolution pixels become level pixels: a start of 10 at factor 4 is 2.5. If the
        // level then finds 2.6, the multiplication below gives 10.4 as the next start. Each axis
        // uses its own factor.
        cind[0] /= f.first;
        cind[1] /= f.second;
        WorkRegistratorType& r = _workRegistrators[i];
        r.setInitialContinuousIndex(cind);
        typename WorkRegistratorType::ExitStatusType levelStatus;
        if (reporter) {
            ProgressReporter sub = reporter->subtask(rep_incs[i] / rep_total);
            levelStatus = r.registerImages(_downsampledFixedImages[i], _downsampledMovingImages[i], &sub);
        } else {
            levelStatus = r.registerImages(_downsampledFixedImages[i], _downsampledMovingImages[i], nullptr);
        }
        status = static_cast<ExitStatusType>(levelStatus);
        cind = r.getOriginTranslation();
        cind[0] *= f.first;
        cind[1] *= f.second;
        // Stored already scaled back, so a list that ends on a decimated level still reports
        // full-resolution pixels; the similarity is then the one measured on the decimated images.
        _bestContIndex = cind;
        _bestSim = r.getSimilarityMetric();
    }
    return status;
}

// Leaves _bestContIndex and _bestSim alone, so the getters still describe the last registration.
// If a start throws, metrics holds the values of those before it.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::evaluateMetric(
    const std::vector<ContinuousIndexType>& initCond, std::vector<double>& metrics)
{
    if (!_initDone)
        _init(_fixedIm, _movingIm);
    metrics.clear();
    // The limit has to be put back on both the normal and the exception path: _initDone stays
    // true, so the next registerImages() would not set it again and would run with zero
    // iterations.
    const unsigned int maxIter = _inputRegistrator.getMaximumNumberOfIteration();
    _inputRegistrator.setMaximumNumberOfIteration(0);
    try {
        for (const ContinuousIndexType& c : initCond) {
            _inputRegistrator.setInitialContinuousIndex(c);
            _inputRegistrator.registerImages(_fixedIm, _movingIm, nullptr);
            metrics.push_back(_inputRegistrator.getSimilarityMetric());
        }
    } catch (...) {
        _inputRegistrator.setMaximumNumberOfIteration(maxIter);
        throw;
    }
    _inputRegistrator.setMaximumNumberOfIteration(maxIter);
}

// Smooths im by a Gaussian of sigma (fx / 2, fy / 2) and point-samples it every (fx, fy) pixels,
// the leftover pixels split between both sides (the odd one on the far side).
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_downsample(
    const InputImageType* im, const itk::Size<2u>& imsize, const FactorsType& dfactors, WorkImageType* dim) const
{
    const unsigned int fx = dfactors.first;
    const unsigned int fy = dfactors.second;
    // The scratch image is shared by every call, which is why this const method changes a mutable
    // member and cannot run in two threads at once on the same object.
    if (!_smoothedIm)
        _smoothedIm = WorkImageType::New();
    WorkImageType* tmpIm = _smoothedIm;
    typename WorkImageType::RegionType fullRegion;
    fullRegion.SetSize(imsize);
    tmpIm->SetRegions(fullRegion);
    tmpIm->SetSpacing(im->GetSpacing());
    tmpIm->Allocate();

    YvVRecursiveFilter<TInputPixel, TWorkPixel> smoother;
    // Sigma is in input pixels: a factor of 4 gives 2, and a factor of 1 on one axis still gives
    // 0.5 there.
    smoother._su = static_cast<TWorkPixel>(fx) * 0.5;
    smoother._sv = static_cast<TWorkPixel>(fy) * 0.5;
    smoother._initDone = false;
    smoother.filter(im, tmpIm);

    itk::Size<2u> dsize;
    // Integer division keeps whole blocks only. A width of 515 at factor 4 gives 128 samples and 3
    // leftover pixels.
    dsize[0] = imsize[0] / fx;
    dsize[1] = imsize[1] / fy;
    typename WorkImageType::RegionType dregion;
    dregion.SetSize(dsize);
    dim->SetRegions(dregion);
    dim->Allocate();

    // In that example startx is 3 / 2 = 1, so one pixel is skipped on the near side and two on the
    // far side; the last sample is column 1 + 127 * 4 = 509. _downsampleMask must use the same
    // start and size, or masks and images would no longer line up.
    const std::size_t startx = (imsize[0] % fx) / 2;
    const std::size_t starty = (imsize[1] % fy) / 2;
    const std::size_t stride = imsize[0];
    const TWorkPixel* src = tmpIm->GetBufferPointer();
    TWorkPixel* out = dim->GetBufferPointer();
    for (std::size_t j = 0; j < dsize[1]; ++j) {
        // With starty 1 and fy 4, output row 2 reads input row 1 + 2 * 4 = 9.
        const TWorkPixel* row = src + (starty + j * fy) * stride + startx;
        for (std::size_t i = 0; i < dsize[0]; ++i)
            *out++ = row[i * fx];
    }    dim->Modified();
}

// Block maximum of the mask over the blocks that _downsample samples, so a level's mask keeps
// every block touching the full-resolution mask. Compares as TMaskPixel (signed for char).
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void MultiResolutionESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_downsampleMask(
    const MaskImageType* mask, const itk::Size<2u>& imsize, const FactorsType& dfactors, MaskImageType* dmask) const
{
    const unsigned int fx = dfactors.first;
    const unsigned int fy = dfactors.second;
    itk::Size<2u> dsize;
    dsize[0] = imsize[0] / fx;
    dsize[1] = imsize[1] / fy;
    const std::size_t startx = (imsize[0] % fx) / 2;
    const std::size_t starty = (imsize[1] % fy) / 2;
    typename MaskImageType::RegionType dregion;
    dregion.SetSize(dsize);
    dmask->SetRegions(dregion);
    dmask->Allocate();

    const std::size_t stride = imsize[0];
    // Offsets of all pixels of the first block, relative to the first row of a block row. For 2 x
    // 2 blocks, no leftover and a stride of 10 they are 0, 10, 1 and 11.
    std::vector<std::size_t> offsets;
    // Widened before multiplying, so the product is not computed in unsigned int.
    offsets.reserve(static_cast<std::size_t>(fx) * fy);
    for (std::size_t a = 0; a < fx; ++a)
        for (std::size_t b = 0; b < fy; ++b)
            offsets.push_back(startx + a + (starty + b) * stride);

    std::vector<const TMaskPixel*> inputPtrs(offsets.size());
    const TMaskPixel* src = mask->GetBufferPointer();
    TMaskPixel* out = dmask->GetBufferPointer();
    for (std::size_t j = 0; j < dsize[1]; ++j) {
        const TMaskPixel* blockRow = src + j * fy * stride;
        // The pointers are set afresh for each block row, since stepping on from the previous row
        // would not skip the leftover columns.
        for (std::size_t k = 0; k < offsets.size(); ++k)
            inputPtrs[k] = blockRow + offsets[k];
        for (std::size_t i = 0; i < dsize[0]; ++i) {
            // At least one pointer exists because _init refuses zero factors. Starting from a
            // pixel of the block rather than from zero keeps the maximum right for negative
            // values.
            TMaskPixel m = *inputPtrs[0];
            for (std::size_t k = 0; k < inputPtrs.size(); ++k) {
                m = std::max(m, *inputPtrs[k]);
                // Every pointer moves one block to the right, so together they always cover the
                // next block.
                inputPtrs[k] += fx;
            }
            *out++ = m;
        }
    }
    // Writing through the raw buffer pointer does not advance the modification time, and a reused
    // image of unchanged size would otherwise look the same as before.
    dmask->Modified();
}

} // namespace qv

#endif

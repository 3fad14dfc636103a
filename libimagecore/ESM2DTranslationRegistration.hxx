/*
 * Prepares a translation-only registration of two 2D images and passes it to an optimisation loop.
 * registerImages first runs _init, which checks the inputs, rebuilds gradient images that are out
 * of date, turns the pixel subset into buffer offsets and stores a pointer to the similarity
 * kernel that fits the masks, subset and similarity type. It then chooses the loop from the bounds
 * and the solver type. The setters store their argument and mark derived data as stale, so a
 * change takes effect at the next registerImages. Gradients, offsets and cached samples survive
 * between calls, and the order of steps in _init decides when they are reused.
 */
#ifndef QV_ESM2DTRANSLATIONREGISTRATION_HXX
#define QV_ESM2DTRANSLATIONREGISTRATION_HXX

// Object, settings, set-up and gradient images of ESM2DTranslationRegistration.

#include <libimagecore/ESM2DTranslationRegistration.h>
#include <libimagecore/processingexception.h>
#include <libjournal/logthrow.h>
#include <libutilkit/progressreporter.h>

#include <cmath>
#include <iostream>

namespace qv {
namespace esmdetail {

inline Logger* esmLogger()
{
    // The static local looks the logger up once, on first use, and its initialisation is
    // thread-safe in C++11 and later.
    static Logger* const logger = Logger::logger("processing.ESM2DTranslationRegistration");
    return logger;
}

// Checks shared by the single-level and the coarse-to-fine set-up.
template <class TImage>
bool spacingsDiffer(const TImage* fixedIm, const TImage* movingIm)
{
    // Spacing is compared by the length of the difference vector, so tiny rounding differences
    // between two headers are accepted.
    const typename TImage::SpacingType diff = fixedIm->GetSpacing() - movingIm->GetSpacing();
    // Written as a negated <= so that a NaN spacing counts as different; with a plain > it would
    // pass as equal.
    return !(diff.GetNorm() <= 1e-10);
}

// The smallest accepted image is 5 by 5.
inline bool tooSmall(const itk::Size<2u>& fixedSize, const itk::Size<2u>& movingSize)
{
    return fixedSize[0] <= 4 || fixedSize[1] <= 4 || movingSize[0] <= 4 || movingSize[1] <= 4;
}

inline bool badRegionIndex(const itk::ImageRegion<2u>& fixedRegion, const itk::ImageRegion<2u>& movingRegion)
{
    // Both regions must start at (0, 0), because the pixel loops compute a buffer position as x +
    // y * width with no index subtracted.
    return fixedRegion.GetIndex() != movingRegion.GetIndex() || fixedRegion.GetIndex()[0] != 0 ||
           fixedRegion.GetIndex()[1] != 0;
}

} // namespace esmdetail
} // namespace qv

// Log on the registration's logger, then throw ProcessingException with an empty details text.
#define QV_ESM_THROW(code, message)                                                                                    \
    ::qv::logAndThrow<::qv::ProcessingException>(                                                                      \
        ::qv::esmdetail::esmLogger(), ::qv::SOFTWARE, QStringLiteral(code), QStringLiteral(message), QString(),        \
        ::qv::LocationInfo("libimagecore/ESM2DTranslationRegistration", __PRETTY_FUNCTION__, __LINE__))

namespace qv {

// The kernel pointer starts on a valid default and is replaced by _init before a loop runs. Both
// _needCompute flags start true, so the first _init builds both gradients without looking at time
// stamps.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::ESM2DTranslationRegistration()
    : _computeMatricesImplPtr(&Self::_computeMatricesNoMask), _fixedIm(nullptr), _fixedMaskIm(nullptr),
      _movingIm(nullptr), _movingMaskIm(nullptr), _needComputeDF(true), _needComputeDM(true), _vectSelectionMTime(0),
      _fixedRegion(), _fixedSize(), _movingRegion(), _movingSize(), _maxIter(100), _iterCount(0), _evalCount(0),
      _simType(MSE), _sysSolveType(DogLegSolve), _JTJ(2, 2), _minusJTPhi(2), _ArmijoWeight(0.0), _bestPSim(0.0),
      _verbosity(1), _minNumberPixCounted(20), _ArmijoAlpha(1e-5), _minUpdateStepLength(1e-4), _g_tol(0.1), _x_tol(1e-5)
{
    _fixedSize.Fill(0);
    _movingSize.Fill(0);
    _initContIndex.Fill(0.0);
    _bestContIndex.Fill(0.0);
    _setSystem(0.0, 0.0, 0.0, 0.0, 0.0);
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::setFixedMaskImage(const MaskImageType* mask)
{
    // A null mask switches masking off. The flag is raised even then, because gradients computed
    // under the old mask hold zeros outside it and one-sided differences along its edge.
    _fixedMaskIm = mask;
    _needComputeDF = true;
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::setMovingMaskImage(const MaskImageType* mask)
{
    _movingMaskIm = mask;
    _needComputeDM = true;
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::setFixedImIndexesSubset(
    const std::vector<unsigned int>& indexes)
{
    // The list holds x, y pairs, so an odd length cannot be split into pixels. Whether the pixels
    // lie inside the image is checked later, in _checkMasksAndSubset, where the image size is
    // known.
    if (indexes.size() % 2 != 0)
        QV_ESM_THROW("ESMODDINDEXSIZE", " Tried an odd sized index vector");
    _fixedImIndexesSubset = indexes;
    // Empty offsets tell the next _init both to rebuild them and to drop the cached fixed samples,
    // which belong to the old list.
    _fixedImOffsetsSubset.clear();
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::getSimilarityMetric() const
{
    // _bestPSim follows a lower-is-better convention, and the correlation kernels return minus the
    // squared correlation. Flipping the sign gives callers the positive value: a stored -0.81 is
    // reported as 0.81.
    return _simType == MSE ? _bestPSim : -_bestPSim;
}

// Converts the best pixel translation to world units. Fixed pixel x matches moving pixel x + t, so
// the world shift is t * spacing plus the difference of the origins. With t = 3, spacing 0.5,
// fixed origin 10 and moving origin 12 the result is 1.5 + 12 - 10 = 3.5. Using the fixed spacing
// for both images relies on _init refusing different spacings.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
itk::Vector<double, 2u> ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::getWorldTranslation() const
{
    itk::Vector<double, 2u> trans;
    // Before the first registration there are no images to take origins from, so a zero vector is
    // returned.
    trans.Fill(0.0);
    if (!_fixedIm || !_movingIm)
        return trans;
    const typename InputImageType::SpacingType& spacing = _fixedIm->GetSpacing();
    const typename InputImageType::PointType& fixedOrigin = _fixedIm->GetOrigin();
    const typename InputImageType::PointType& movingOrigin = _movingIm->GetOrigin();
    for (unsigned int d = 0; d < 2; ++d)
        trans[d] = _bestContIndex[d] * spacing[d] + movingOrigin[d] - fixedOrigin[d];
    return trans;
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
typename ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::ExitStatusType ESM2DTranslationRegistration<
    TInputPixel, TMaskPixel, TWorkPixel>::registerImages(const InputImageType* fixedIm, const InputImageType* movingIm,
                                                         ProgressReporter* reporter)
{
    // Has to come first: the loop relies on the gradients, the offsets and the kernel pointer that
    // _init sets. When _init throws, no loop is started.
    _init(fixedIm, movingIm);
    if (reporter)
        reporter->increment(0.05);

    // Two independent choices give four loops: bounds present or not, and naive or dog-leg
    // solving. Any solver type other than NaiveSolve takes the dog-leg loop.
    ExitStatusType (Self::*loop)(ProgressReporter*);
    if (_boundsInfo.empty())
        loop = _sysSolveType == NaiveSolve ? &Self::_unboundedRegistration : &Self::_unboundedRegistrationDogLeg;
    else
        loop = _sysSolveType == NaiveSolve ? &Self::_boundedRegistration : &Self::_boundedRegistrationDogLeg;

    // A null reporter is allowed and is passed on as null. Otherwise the loop gets the 0.95 share
    // that remains after the 0.05 reported for set-up.
    if (!reporter)
        return (this->*loop)(nullptr);
    ProgressReporter subreporter = reporter->subtask(0.95);
    return (this->*loop)(&subreporter);
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_init(const InputImageType* fixedIm,
                                                                              const InputImageType* movingIm)
{
    // The counters are reset before the first check, so they read zero after a call that throws
    // here.
    _evalCount = 0;
    _iterCount = 0;
    if (!fixedIm || !movingIm)
        QV_ESM_THROW("ESMMISSINGIM", "An input image is missing");

    // These staleness tests compare with the images of the previous call and must stay ahead of
    // the assignments to _fixedIm and _movingIm below; after those, a new image would look
    // unchanged.
    if (fixedIm != _fixedIm || _vectSelectionMTime < fixedIm->GetMTime() || _fixedImOffsetsSubset.empty())
        _vectSelection.clear();

    // A flag already raised by a setter, or left raised by a call that threw, is kept. Otherwise
    // the gradient is rebuilt for a different image, a missing gradient, or an image or mask
    // modified after the gradient. The null test stands before the time stamp tests, so
    // short-circuiting keeps them from dereferencing a missing gradient.
    if (!_needComputeDF) {
        _needComputeDF = fixedIm != _fixedIm || !_fixedImGradient ||
                         _fixedImGradient->GetMTime() < fixedIm->GetMTime() ||
                         (_fixedMaskIm && _fixedImGradient->GetMTime() < _fixedMaskIm->GetMTime());
    }
    if (!_needComputeDM) {
        _needComputeDM = movingIm != _movingIm || !_movingImGradient ||
                         _movingImGradient->GetMTime() < movingIm->GetMTime() ||
                         (_movingMaskIm && _movingImGradient->GetMTime() < _movingMaskIm->GetMTime());
    }

    _fixedIm = fixedIm;
    _movingIm = movingIm;

    if (esmdetail::spacingsDiffer(fixedIm, movingIm))
        QV_ESM_THROW("ESMDIFFSPACING", "Different spacings not supported");

    _fixedRegion = fixedIm->GetLargestPossibleRegion();
    _fixedSize = _fixedRegion.GetSize();
    _movingRegion = movingIm->GetLargestPossibleRegion();
    _movingSize = _movingRegion.GetSize();

    if (esmdetail::tooSmall(_fixedSize, _movingSize))
        QV_ESM_THROW("ESMSMALLIM", "Too small imagesnot supported");
    if (esmdetail::badRegionIndex(_fixedRegion, _movingRegion))
        QV_ESM_THROW("ESMBADIDX", "Region index not zero");

    // Must run before the gradients and offsets are built, since both use the buffers and the
    // subset without further range checks.
    _checkMasksAndSubset();

    if (_needComputeDF) {
        if (_verbosity > 2)
            std::cout << "Computing fixed image gradient" << std::endl;
        if (!_fixedImGradient)
            _fixedImGradient = GradientImageType::New();
        // The gradient image takes the size of the current input, so one left from a smaller or
        // larger image is reused as an object with new dimensions.
        _fixedImGradient->SetRegions(_fixedRegion);
        _fixedImGradient->Allocate();
        if (_fixedMaskIm)
            _computeGradient(fixedIm, _fixedMaskIm, _fixedSize, _fixedImGradient);
        else
            _computeGradient(fixedIm, _fixedSize, _fixedImGradient);
        // The pixels are written through a raw pointer, which does not touch the ITK time stamp.
        // Modified() sets it, and the staleness tests above depend on it being newer than the
        // image and the mask.
        _fixedImGradient->Modified();
    }
    if (_needComputeDM) {
        if (_verbosity > 2)
            std::cout << "Computing moving image gradient" << std::endl;
        if (!_movingImGradient)
            _movingImGradient = GradientImageType::New();
        _movingImGradient->SetRegions(_movingRegion);
        _movingImGradient->Allocate();
        if (_movingMaskIm)
            _computeGradient(movingIm, _movingMaskIm, _movingSize, _movingImGradient);
        else
            _computeGradient(movingIm, _movingSize, _movingImGradient);
        _movingImGradient->Modified();
    }
    // Cleared only once both gradients are finished. If a check above throws, the flags stay
    // raised and the next call rebuilds, even though _fixedIm and _movingIm already hold the new
    // images.
    _needComputeDF = false;
    _needComputeDM = false;

    // Offsets are built once per subset, and again when the fixed width has changed since.
    if (!_fixedImIndexesSubset.empty()) {
        // An offset is x + y * width, so it depends on the image as well as on the list. Pixel (3,
        // 2) is offset 203 at width 100 but 243 at width 120. Comparing the stored offsets with
        // fresh ones detects such a change without remembering the old width.
        const std::uint32_t width = static_cast<std::uint32_t>(_fixedSize[0]);
        const std::size_t n = _fixedImIndexesSubset.size() / 2;
        bool stale = _fixedImOffsetsSubset.size() != n;
        for (std::size_t k = 0; k < n && !stale; ++k)
            stale = _fixedImOffsetsSubset[k] != _fixedImIndexesSubset[2 * k] + _fixedImIndexesSubset[2 * k + 1] * width;
        if (stale) {
            _fixedImOffsetsSubset.resize(n);
            for (std::size_t k = 0; k < n; ++k)
                _fixedImOffsetsSubset[k] = _fixedImIndexesSubset[2 * k] + _fixedImIndexesSubset[2 * k + 1] * width;
            // The cached fixed samples were read at the old offsets and would no longer match the
            // list.
            _vectSelection.clear();
        }
    }

    const bool mse = _simType == MSE;
    // A subset takes precedence over the masks when the kernel is chosen. The fixed mask then no
    // longer selects pixels, though it has still shaped the fixed gradient.
    if (!_fixedImIndexesSubset.empty()) {
        if (_movingMaskIm)
            _computeMatricesImplPtr =
                mse ? &Self::_computeMatricesSubsetMovMask : &Self::_computeNCC2MatricesSubsetMovMask;
        else
            _computeMatricesImplPtr =
                mse ? &Self::_computeMatricesSubsetNoMask : &Self::_computeNCC2MatricesSubsetNoMask;
    } else if (_movingMaskIm && _fixedMaskIm) {
        // Without a subset, masks are supported as a pair. The two branches for a single mask
        // below select kernels that throw ESMNOIMPL when they are called.
        _computeMatricesImplPtr = mse ? &Self::_computeMatricesTwoMasks : &Self::_computeNCC2MatricesTwoMasks;
    } else if (_movingMaskIm) {
        _computeMatricesImplPtr = mse ? &Self::_computeMatricesMovMaskOnly : &Self::_computeNCC2MatricesMovMaskOnly;
    } else if (_fixedMaskIm) {
        _computeMatricesImplPtr = mse ? &Self::_computeMatricesFixMaskOnly : &Self::_computeNCC2MatricesFixMaskOnly;
    } else {
        _computeMatricesImplPtr = mse ? &Self::_computeMatricesNoMask : &Self::_computeNCC2MatricesNoMask;
    }
}

// The kernels and gradients walk raw buffers with the width of the largest possible region:
// every buffer must cover that region, every mask must lie on its image's grid and every
// subset pixel inside the fixed image.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_checkMasksAndSubset() const
{
    // Region equality covers index and size. A partly buffered image would make y * width point at
    // the wrong row.
    if (_fixedIm->GetBufferedRegion() != _fixedRegion || _movingIm->GetBufferedRegion() != _movingRegion ||
        !_fixedIm->GetBufferPointer() || !_movingIm->GetBufferPointer())
        QV_ESM_THROW("ESMBADBUFFER", "Image buffer does not cover the largest possible region");

    if (_fixedMaskIm && (_fixedMaskIm->GetLargestPossibleRegion() != _fixedRegion ||
                         _fixedMaskIm->GetBufferedRegion() != _fixedRegion || !_fixedMaskIm->GetBufferPointer()))
        QV_ESM_THROW("ESMBADMASK", "Mask size differs from its image size");
    if (_movingMaskIm && (_movingMaskIm->GetLargestPossibleRegion() != _movingRegion ||
                          _movingMaskIm->GetBufferedRegion() != _movingRegion || !_movingMaskIm->GetBufferPointer()))
        QV_ESM_THROW("ESMBADMASK", "Mask size differs from its image size");

    const std::size_t n = _fixedImIndexesSubset.size() / 2;
    // Coordinates are unsigned, so testing the upper limit is enough. The first pixel outside the
    // image rejects the whole list.
    for (std::size_t k = 0; k < n; ++k) {
        if (_fixedImIndexesSubset[2 * k] >= _fixedSize[0] || _fixedImIndexesSubset[2 * k + 1] >= _fixedSize[1])
            QV_ESM_THROW("ESMBADSUBSET", "Fixed pixel subset outside the fixed image");
    }
}

// Central differences inside the image and one-sided differences on its border, in grey levels per
// pixel, not per world unit. For a row starting 10, 14, 20 the x derivative is 14 - 10 = 4 at the
// first pixel and (20 - 10) * 0.5 = 5 at the second.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_computeGradient(const InputImageType* im,
                                                                                         const itk::Size<2u>& imsize,
                                                                                         GradientImageType* grad) const
{
    const long W = static_cast<long>(imsize[0]);
    const long H = static_cast<long>(imsize[1]);
    const TInputPixel* const buf = im->GetBufferPointer();
    GradientPixelType* out = grad->GetBufferPointer();
    for (long y = 0; y < H; ++y) {
        const TInputPixel* row = buf + y * W;
        // On the first and last row the missing neighbour is replaced by the row itself. The
        // difference then spans one pixel instead of two, hence the factor 1.0 in place of 0.5.
        const TInputPixel* up = y > 0 ? row - W : row;
        const TInputPixel* down = y < H - 1 ? row + W : row;
        const double sy = (y > 0 && y < H - 1) ? 0.5 : 1.0;

        // The two edge columns are handled outside the inner loop so that it needs no border test.
        // This needs a width of at least 2, which the minimum size enforced in _init guarantees.
        out->first = static_cast<double>(row[1]) - static_cast<double>(row[0]);
        out->second = (static_cast<double>(down[0]) - static_cast<double>(up[0])) * sy;
        ++out;
        for (long x = 1; x < W - 1; ++x, ++out) {
            out->first = (static_cast<double>(row[x + 1]) - static_cast<double>(row[x - 1])) * 0.5;
            out->second = (static_cast<double>(down[x]) - static_cast<double>(up[x])) * sy;
        }
        out->first = static_cast<double>(row[W - 1]) - static_cast<double>(row[W - 2]);
        out->second = (static_cast<double>(down[W - 1]) - static_cast<double>(up[W - 1])) * sy;
        ++out;
    }
}

// Same differences as the unmasked overload, except that a neighbour outside the mask is treated
// like one outside the image. Grey levels beyond the mask therefore never enter a derivative.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_computeGradient(const InputImageType* im,
                                                                                         const MaskImageType* mask,
                                                                                         const itk::Size<2u>& imsize,
                                                                                         GradientImageType* grad) const
{
    const long W = static_cast<long>(imsize[0]);
    const long H = static_cast<long>(imsize[1]);
    const TInputPixel* const buf = im->GetBufferPointer();
    const TMaskPixel* const mbuf = mask->GetBufferPointer();
    GradientPixelType* out = grad->GetBufferPointer();

    // Derivative along one axis from the inside-ness of the two neighbours.
    auto derivative = [](bool prevIn, bool nextIn, double prev, double here, double next) {
        // With prev 10, here 14 and next 20 the result is 5 when both neighbours are inside, 4
        // with prev alone, 6 with next alone and 0 with neither.
        if (prevIn)
            return nextIn ? (next - prev) * 0.5 : here - prev;
        return nextIn ? next - here : 0.0;
    };

    for (long y = 0; y < H; ++y) {
        const TInputPixel* row = buf + y * W;
        const TMaskPixel* mrow = mbuf + y * W;
        for (long x = 0; x < W; ++x, ++out) {
            // Masked-out pixels still get a defined zero gradient, and out advances in the loop
            // header, so skipping them keeps it in step with x.
            if (mrow[x] == 0) {
                out->first = 0.0;
                out->second = 0.0;
                continue;
            }
            const double here = static_cast<double>(row[x]);
            // The position test must precede the mask read: at x = 0, mrow[x - 1] belongs to the
            // previous row, or lies before the buffer when y is 0.
            const bool leftIn = x > 0 && mrow[x - 1] != 0;
            const bool rightIn = x < W - 1 && mrow[x + 1] != 0;
            const bool upIn = y > 0 && mrow[x - W] != 0;
            const bool downIn = y < H - 1 && mrow[x + W] != 0;
            // A neighbour that is not inside may not exist in the buffer, so it is not read. The
            // 0.0 passed in its place is ignored by derivative.
            out->first = derivative(leftIn, rightIn, leftIn ? static_cast<double>(row[x - 1]) : 0.0, here,
                                    rightIn ? static_cast<double>(row[x + 1]) : 0.0);
            out->second = derivative(upIn, downIn, upIn ? static_cast<double>(row[x - W]) : 0.0, here,
                                     downIn ? static_cast<double>(row[x + W]) : 0.0);
        }
    }
}

} // namespace qv

#endif

/*
 * Evaluates the similarity of the two images at one translation and leaves behind the 2 x 2 system
 * for the next step. A public-signature kernel forwards to _meanSquareKernel or
 * _correlationKernel, which asks _kernelGeometry for the overlap window, walks it with _scanWindow
 * or _scanSubset, feeds each counted pixel to a visitor and lets a _finish method store the system
 * and return the value. Lower values are better throughout. _init must have run first, because the
 * walks read its gradients, offsets and sizes unchecked. The correlation kernels share the _vect
 * buffers, so they must respect the sample cache one of them keeps there.
 */
#ifndef QV_ESM2DTRANSLATIONREGISTRATION_KERNELS_HXX
#define QV_ESM2DTRANSLATIONREGISTRATION_KERNELS_HXX

// Similarity kernels of ESM2DTranslationRegistration: for one translation, resample the moving
// image bilinearly at the fixed pixels, measure the similarity and accumulate the 2 x 2 normal
// equations of the ESM step from the mean of the fixed and moving gradients.

#include <libimagecore/ESM2DTranslationRegistration.hxx>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>

namespace qv {

// Geometry of one evaluation. The fixed pixel (x, y) of the window reads the moving pixels
// (x + tx + dx[k], y + ty + dy[k]) of its used corners and the moving gradient at
// (x + tx + nearDx, y + ty + nearDy).
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
struct ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::KernelGeometry
{
    long tx, ty;   // floor of the translation
    double fx, fy; // its fractions, in [0, 1)
    // Takes the values 1, 2 or 4, because along each axis either one neighbour or both are used.
    // Entries of dx, dy and weights from nCorners onwards are not set.
    unsigned int nCorners;
    long dx[4], dy[4]; // used corners in the order ul, ur, ll, lr
    double weights[4]; // their bilinear weights, not rescaled
    // Offset of the moving pixel nearest to the translated position. It is one of the used
    // corners: a fraction above 0.5 keeps the right or lower corner, and one up to 0.5 keeps the
    // left or upper corner.
    long nearDx, nearDy;
    long bFmx, bFmy, bFMx, bFMy; // fixed window; upper bounds exclusive
};

// Splits the translation into whole and fractional parts, chooses the corners and clips the fixed
// window so that the used corners stay inside the moving image. Returns false, with geo untouched,
// when the translation is not finite or lies outside the accepted range. A true result can still
// come with an empty window, for example when cx equals the moving width.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
bool ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_kernelGeometry(const ContinuousIndexType& cind,
                                                                                        KernelGeometry& geo) const
{
    const double cx = cind[0];
    const double cy = cind[1];
    const double fw = static_cast<double>(_fixedSize[0]);
    const double fh = static_cast<double>(_fixedSize[1]);
    const double mw = static_cast<double>(_movingSize[0]);
    const double mh = static_cast<double>(_movingSize[1]);
    // A translation that is not finite must never reach the floors below.
    if (!std::isfinite(cx) || !std::isfinite(cy) || cx < 1.0 - fw || cy < 1.0 - fh || cx > mw || cy > mh)
        return false;

    const double flx = std::floor(cx);
    const double fly = std::floor(cy);
    geo.tx = static_cast<long>(flx);
    geo.ty = static_cast<long>(fly);
    geo.fx = cx - flx;
    geo.fy = cy - fly;

    // A neighbour whose weight along an axis is below about 1e-5 is dropped. This is more than a
    // saving: at a whole-pixel translation the window reaches the last moving column, where the
    // right-hand corner would lie beyond the row. The tolerance also covers fractions lost to
    // rounding in the window limits.
    const bool left = geo.fx <= 0.99999;
    const bool right = geo.fx >= 1e-5;
    const bool upper = geo.fy <= 0.99999;
    const bool lower = geo.fy >= 1e-5;
    const double fx = geo.fx;
    const double fy = geo.fy;
    unsigned int n = 0;
    auto add = [&](bool used, long dx, long dy, double w) {
        if (!used)
            return;
        geo.dx[n] = dx;
        geo.dy[n] = dy;
        geo.weights[n] = w;
        ++n;
    };
    // With fx = 0.25 and fy = 0.5 the four weights are 0.375, 0.125, 0.375 and 0.125. When corners
    // are dropped the rest falls short of 1 by no more than about 2e-5, which is why no rescaling
    // follows.
    add(upper && left, 0, 0, (1.0 - fx) * (1.0 - fy));
    add(upper && right, 1, 0, fx * (1.0 - fy));
    add(lower && left, 0, 1, (1.0 - fx) * fy);
    add(lower && right, 1, 1, fx * fy);
    geo.nCorners = n;

    // Gradients are taken from the nearest moving pixel instead of being interpolated. A fraction
    // of exactly 0.5 goes to the left or upper pixel.
    geo.nearDx = fx > 0.5 ? 1 : 0;
    geo.nearDy = fy > 0.5 ? 1 : 0;

    // For a negative translation the first fixed pixels fall before the moving image. With cx =
    // -1.5, tx is -2 and the window starts at x = 2, which reads moving columns 0 and 1.
    geo.bFmx = std::max(0L, -geo.tx);
    geo.bFmy = std::max(0L, -geo.ty);
    // Leaves room for the right-hand corner exactly when it is used. With both widths 10, cx =
    // 2.25 gives floor(7.75) = 7, so the last x is 6 and its right corner is column 9. With cx = 2
    // the limit is 8, and x = 7 reads column 9 alone.
    geo.bFMx = std::min(static_cast<long>(std::floor(mw - cx)), static_cast<long>(_fixedSize[0]));
    geo.bFMy = std::min(static_cast<long>(std::floor(mh - cy)), static_cast<long>(_fixedSize[1]));
    return true;
}

// Writes the upper triangle and the right-hand side. _JTJ(1, 0) is left as it is, so the symmetric
// entry has to be read from _JTJ(0, 1).
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
void ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_setSystem(double a00, double a01, double a11,
                                                                                   double g0, double g1)
{
    _JTJ(0, 0) = a00;
    _JTJ(0, 1) = a01;
    _JTJ(1, 1) = a11;
    _minusJTPhi[0] = g0;
    _minusJTPhi[1] = g1;
}

// Leaves an identity matrix with a zero right-hand side, so solving the system gives a zero step
// instead of one from an earlier translation. Callers pass a value worse than a usable result:
// DBL_MAX for mean squares, and 1.0 for correlation, whose results lie between -1 and 0.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_noOverlapResult(double invalidValue)
{
    if (_verbosity != 0)
        std::cout << "No overlap!" << std::endl;
    _setSystem(1.0, 0.0, 1.0, 0.0, 0.0);
    return invalidValue;
}

// Gives the same neutral system as _noOverlapResult. In _finishMSE it runs after the real sums
// were stored and replaces them.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_tooFewPixelsResult(double invalidValue)
{
    if (_verbosity != 0)
        std::cout << "Too few pixels counted!" << std::endl;
    _setSystem(1.0, 0.0, 1.0, 0.0, 0.0);
    return invalidValue;
}

// Raster walk over the window; visit(F, minterp, gF, gM) for every counted pixel. With
// UseMasks a pixel counts only when the fixed mask and the moving mask at every used corner
// are non-zero. Returns the number of counted pixels.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
template <bool UseMasks, class Visitor>
unsigned long ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_scanWindow(const KernelGeometry& geo,
                                                                                             Visitor& visit) const
{
    const long fixLineWidth = static_cast<long>(_fixedSize[0]);
    const long movLineWidth = static_cast<long>(_movingSize[0]);
    const TInputPixel* const fixBuf = _fixedIm->GetBufferPointer();
    const TInputPixel* const movBuf = _movingIm->GetBufferPointer();
    const GradientPixelType* const fixGradBuf = _fixedImGradient->GetBufferPointer();
    const GradientPixelType* const movGradBuf = _movingImGradient->GetBufferPointer();
    const TMaskPixel* const fixMaskBuf = UseMasks ? _fixedMaskIm->GetBufferPointer() : nullptr;
    const TMaskPixel* const movMaskBuf = UseMasks ? _movingMaskIm->GetBufferPointer() : nullptr;
    const unsigned int nc = geo.nCorners;
    // An empty window makes the loops below do nothing and the count stays 0, which the kernels
    // turn into the too-few-pixels result.
    const long width = geo.bFMx - geo.bFmx;

    unsigned long count = 0;
    const TInputPixel* movPtrs[4];
    const TMaskPixel* movMaskPtrs[4];
    for (long y = geo.bFmy; y < geo.bFMy; ++y) {
        const long fixRowStart = y * fixLineWidth + geo.bFmx;
        const long movX = geo.bFmx + geo.tx;
        const long movY = y + geo.ty;
        const TInputPixel* fixPtr = fixBuf + fixRowStart;
        const GradientPixelType* fixGradPtr = fixGradBuf + fixRowStart;
        // No separate mask test is needed for the gradient pixel: it is one of the used corners,
        // and those are all tested when masks are in use.
        const GradientPixelType* movGradPtr = movGradBuf + (movY + geo.nearDy) * movLineWidth + movX + geo.nearDx;
        const TMaskPixel* fixMaskPtr = UseMasks ? fixMaskBuf + fixRowStart : nullptr;
        // One pointer per corner is set up for each row, so that the inner loop reaches all its
        // inputs by adding i.
        for (unsigned int k = 0; k < nc; ++k) {
            const long off = (movY + geo.dy[k]) * movLineWidth + movX + geo.dx[k];
            movPtrs[k] = movBuf + off;
            if (UseMasks)
                movMaskPtrs[k] = movMaskBuf + off;
        }
        for (long i = 0; i < width; ++i) {
            if (UseMasks) {
                bool unmasked = fixMaskPtr[i] != 0;
                // Stops at the first masked corner. A single masked corner excludes the pixel,
                // because interpolation would mix in a grey level from outside the mask.
                for (unsigned int k = 0; k < nc && unmasked; ++k)
                    unmasked = movMaskPtrs[k][i] != 0;
                if (!unmasked)
                    continue;
            }
            double minterp = 0.0;
            for (unsigned int k = 0; k < nc; ++k)
                minterp += static_cast<double>(movPtrs[k][i]) * geo.weights[k];
            visit(static_cast<double>(fixPtr[i]), minterp, fixGradPtr[i], movGradPtr[i]);
            ++count;
        }
    }
    return count;
}

// Walk over the listed fixed pixels, in list order; those outside the window are skipped.
// With UseMovingMask a pixel counts only when the moving mask is non-zero at every used corner.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
template <bool UseMovingMask, class Visitor>
unsigned long ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_scanSubset(const KernelGeometry& geo,
                                                                                             Visitor& visit) const
{
    const long movLineWidth = static_cast<long>(_movingSize[0]);
    const TInputPixel* const fixBuf = _fixedIm->GetBufferPointer();
    const TInputPixel* const movBuf = _movingIm->GetBufferPointer();
    const GradientPixelType* const fixGradBuf = _fixedImGradient->GetBufferPointer();
    const GradientPixelType* const movGradBuf = _movingImGradient->GetBufferPointer();
    const TMaskPixel* const movMaskBuf = UseMovingMask ? _movingMaskIm->GetBufferPointer() : nullptr;
    const unsigned int nc = geo.nCorners;

    long mpixoff[4];
    // Corner offsets relative to x + movLineWidth * y. With moving width 50 and translation (2,
    // 3), the lower right corner is at 3 + 50 * 4 = 203. Fixed pixel (10, 4) has base 210 and
    // reads 413, which is moving pixel (13, 8).
    for (unsigned int k = 0; k < nc; ++k)
        mpixoff[k] = geo.tx + geo.dx[k] + movLineWidth * (geo.ty + geo.dy[k]);
    const long toffNear = geo.tx + geo.nearDx + movLineWidth * (geo.ty + geo.nearDy);

    const std::size_t n = _fixedImOffsetsSubset.size();
    // The coordinate pairs and the offsets run in parallel: entry i of _fixedImOffsetsSubset
    // belongs to pairs 2i and 2i + 1. A pixel listed twice is counted twice.
    const unsigned int* pairs = _fixedImIndexesSubset.data();
    unsigned long count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const long x = static_cast<long>(pairs[2 * i]);
        const long y = static_cast<long>(pairs[2 * i + 1]);
        // Must precede the moving reads below, since a listed pixel may land outside the moving
        // image at this translation.
        if (x < geo.bFmx || x >= geo.bFMx || y < geo.bFmy || y >= geo.bFMy)
            continue;
        // Fixed coordinates combined with the moving row width. The sum is not a position in
        // either image until a corner offset is added, so the fixed buffers are read through S
        // instead.
        const long base = x + movLineWidth * y;
        if (UseMovingMask) {
            bool unmasked = true;
            for (unsigned int k = 0; k < nc && unmasked; ++k)
                unmasked = movMaskBuf[base + mpixoff[k]] != 0;
            if (!unmasked)
                continue;
        }
        double minterp = 0.0;
        for (unsigned int k = 0; k < nc; ++k)
            minterp += static_cast<double>(movBuf[base + mpixoff[k]]) * geo.weights[k];
        const unsigned int S = _fixedImOffsetsSubset[i];
        visit(static_cast<double>(fixBuf[S]), minterp, fixGradBuf[S], movGradBuf[base + toffNear]);
        ++count;
    }
    return count;
}

namespace esmdetail {

// Mean-square sums of one evaluation.
struct MSEAccumulator
{
    double sumSq = 0.0;
    // The order matches the parameters of _setSystem, and _finishMSE passes the entries on by
    // position.
    double sums[5] = {0.0, 0.0, 0.0, 0.0, 0.0}; // JTJ00, JTJ01, JTJ11, minusJTPhi0, minusJTPhi1

    void operator()(double F, double M, const std::pair<double, double>& gF, const std::pair<double, double>& gM)
    {
        // Taking the residual as F - M makes the sums below the negated right-hand side directly.
        // With F = 10, M = 7 and x gradients 2 and 4, r is 3 and jx is 3, so sums[3] and sums[0]
        // both grow by 9.
        const double r = F - M;
        sumSq += r * r;
        const double jx = (gF.first + gM.first) * 0.5;
        const double jy = (gF.second + gM.second) * 0.5;
        sums[3] += r * jx;
        sums[4] += r * jy;
        sums[0] += jx * jx;
        sums[1] += jx * jy;
        sums[2] += jy * jy;
    }
};

// Stores the samples of a correlation evaluation, optionally with running (Welford) statistics
// or with plain sums.
struct NCC2Collector
{
    // References to the registration's work buffers. The collector appends to them, so they have
    // to be emptied before a walk, as _correlationKernel does.
    std::vector<double>& vF;
    std::vector<double>& vM;
    std::vector<std::pair<double, double>>& vDF;
    std::vector<std::pair<double, double>>& vDM;
    // Chooses which statistics are kept. When true the means and centred sums are filled and sumF
    // and sumM stay 0; when false it is the other way round.
    bool running;
    unsigned long n = 0;
    double meanF = 0.0, meanM = 0.0, sFF = 0.0, sMM = 0.0, sFM = 0.0;
    double sumF = 0.0, sumM = 0.0;

    void operator()(double F, double M, const std::pair<double, double>& gF, const std::pair<double, double>& gM)
    {
        vF.push_back(F);
        vM.push_back(M);
        vDF.push_back(gF);
        vDM.push_back(gM);
        // Counted before the update so that dn is at least 1 in the divisions below.
        ++n;
        if (running) {
            // Deviations are taken from the means before this sample, and sweep corrects for that.
            // For F values 2 and 4, the first adds nothing because sweep is 0; the second has
            // deltaF 2 and sweep 0.5, so sFF becomes 2, equal to the squared deviations from the
            // mean 3.
            const double deltaF = F - meanF;
            const double deltaM = M - meanM;
            const double dn = static_cast<double>(n);
            const double sweep = (dn - 1.0) / dn;
            sFF += deltaF * deltaF * sweep;
            sMM += deltaM * deltaM * sweep;
            sFM += deltaF * deltaM * sweep;
            meanF += deltaF / dn;
            meanM += deltaM / dn;
        } else {
            sumF += F;
            sumM += M;
        }
    }
};

} // namespace esmdetail

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_finishMSE(unsigned long n, double sumSq,
                                                                                     const double sums[5])
{
    // Stored before the pixel count is judged; _tooFewPixelsResult overwrites it if the count does
    // not suffice.
    _setSystem(sums[0], sums[1], sums[2], sums[3], sums[4]);
    // The derivative of the mean of r * r is -2 / n times the sum of r * J. This factor therefore
    // scales the unnormalised sums in the system to the slope of the returned value.
    _ArmijoWeight = 2.0 / static_cast<double>(n);
    // The comparison is strict: with the default limit of 20, at least 21 pixels are needed.
    if (n > _minNumberPixCounted)
        return sumSq / static_cast<double>(n);
    return _tooFewPixelsResult(DBL_MAX);
}

// Gain-and-bias fit of the stored samples, then the normal equations of the residual after the
// fit with the moving gradient scaled by the gain. selection (may be null) marks the entries
// that take part.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_finishNCC2(double meanF, double meanM,
                                                                                      double sumFFbar, double sumMMbar,
                                                                                      double sumFMbar,
                                                                                      const TMaskPixel* selection)
{
    // Least-squares fit of F by gain * M + bias. The bias makes the fitted line pass through both
    // means, so the residuals of the contributing samples add up to zero apart from rounding.
    const double gain = sumFMbar / sumMMbar;
    const double bias = meanF - gain * meanM;
    double JTJ00 = 0.0, JTJ01 = 0.0, JTJ11 = 0.0, minusJTPhi0 = 0.0, minusJTPhi1 = 0.0;
    const std::size_t n = _vectF.size();
    for (std::size_t k = 0; k < n; ++k) {
        // The same entries must be skipped here as in the sums passed in. Entries marked 0 may
        // hold moving samples from an earlier translation.
        if (selection && selection[k] == 0)
            continue;
        const double FminM = _vectF[k] - gain * _vectM[k] - bias;
        // The residual compares F with gain * M, so the moving gradient needs the same factor
        // before it is averaged with the fixed one.
        const double jx = (gain * _vectDM[k].first + _vectDF[k].first) * 0.5;
        const double jy = (gain * _vectDM[k].second + _vectDF[k].second) * 0.5;
        minusJTPhi0 += FminM * jx;
        minusJTPhi1 += FminM * jy;
        JTJ00 += jx * jx;
        JTJ01 += jx * jy;
        JTJ11 += jy * jy;
    }
    _setSystem(JTJ00, JTJ01, JTJ11, minusJTPhi0, minusJTPhi1);
    // The squared residuals after the fit, divided by sumFFbar, equal 1 minus the squared
    // correlation. Their slope thus carries 2 / sumFFbar where the mean-square case has 2 / n.
    _ArmijoWeight = 2.0 / sumFFbar;
    // Equals minus sumFMbar squared over the product of the two variances. With sumFFbar = 4,
    // sumMMbar = 9 and sumFMbar = 3 the gain is 1/3 and the result is 0.75 * (-1/3) = -0.25, for a
    // correlation of 0.5. Squaring makes an inverted contrast score as well as a matching one.
    return (sumFMbar / sumFFbar) * (-gain);
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_finishNCC2TwoPass(
    unsigned long n, double sumF, double sumM, const TMaskPixel* selection)
{
    // n is the number of contributing samples, not the buffer length, which is larger when a
    // selection is in use. Callers have already checked that it exceeds the minimum, so it is not
    // zero.
    const double meanF = sumF / static_cast<double>(n);
    const double meanM = sumM / static_cast<double>(n);
    double sumFFbar = 0.0, sumMMbar = 0.0, sumFMbar = 0.0;
    const std::size_t size = _vectF.size();
    for (std::size_t k = 0; k < size; ++k) {
        if (selection && selection[k] == 0)
            continue;
        // Centring with the final means needs a complete first walk, which is why the samples were
        // stored.
        const double dF = _vectF[k] - meanF;
        const double dM = _vectM[k] - meanM;
        sumFFbar += dF * dF;
        sumFMbar += dF * dM;
        sumMMbar += dM * dM;
    }
    return _finishNCC2(meanF, meanM, sumFFbar, sumMMbar, sumFMbar, selection);
}

// Mean-square kernels: mean of the squared residuals, normal equations of the residuals,
// _ArmijoWeight = 2 / N (also when too few pixels were counted).
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
template <bool Subset, bool UseMasks>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_meanSquareKernel(
    const ContinuousIndexType& cind)
{
    // Counted before the overlap test, so translations without overlap count as evaluations too.
    ++_evalCount;
    KernelGeometry geo;
    if (!_kernelGeometry(cind, geo))
        return _noOverlapResult(DBL_MAX);
    esmdetail::MSEAccumulator acc;
    // UseMasks has two meanings: the window walk tests both masks, while the subset walk tests the
    // moving mask alone.
    const unsigned long n = Subset ? _scanSubset<UseMasks>(geo, acc) : _scanWindow<UseMasks>(geo, acc);
    return _finishMSE(n, acc.sumSq, acc.sums);
}

// Correlation kernels: samples stored in the work buffers (whose capacity is kept), gain and
// bias fitted, minus the squared correlation returned. Without masks the centred sums are
// running (Welford) sums; with masks they come from a second pass over the samples.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
template <bool Subset, bool UseMasks>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_correlationKernel(
    const ContinuousIndexType& cind)
{
    ++_evalCount;
    KernelGeometry geo;
    if (!_kernelGeometry(cind, geo))
        return _noOverlapResult(1.0);
    // The buffers are rebuilt here, so a subset cache they may have held is gone.
    _vectSelection.clear();
    // An upper bound on the samples: the overlap window is no wider or higher than either image.
    // With this much reserved, push_back does not reallocate during the walk.
    const std::size_t reserve = Subset ? _fixedImOffsetsSubset.size()
                                       : std::min(_fixedRegion.GetNumberOfPixels(), _movingRegion.GetNumberOfPixels());
    _vectF.clear();
    _vectM.clear();
    _vectDF.clear();
    _vectDM.clear();
    _vectF.reserve(reserve);
    _vectM.reserve(reserve);
    _vectDF.reserve(reserve);
    _vectDM.reserve(reserve);
    // Running sums are requested for the unmasked walks. This flag has to agree with the choice of
    // _finish method below, because the other set of statistics stays at zero.
    esmdetail::NCC2Collector col {_vectF, _vectM, _vectDF, _vectDM, !UseMasks};
    const unsigned long n = Subset ? _scanSubset<UseMasks>(geo, col) : _scanWindow<UseMasks>(geo, col);
    // Checked before the finish methods, which divide by the count or by the centred sums.
    if (!(n > _minNumberPixCounted))
        return _tooFewPixelsResult(1.0);
    if (UseMasks)
        return _finishNCC2TwoPass(n, col.sumF, col.sumM, nullptr);
    return _finishNCC2(col.meanF, col.meanM, col.sFF, col.sMM, col.sFM, nullptr);
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_computeMatricesNoMask(
    const ContinuousIndexType& cind)
{
    // The thin members from here on give the template kernels plain names with one shared
    // signature, so that _init can store any of them in _computeMatricesImplPtr. The template
    // arguments are Subset and UseMasks, in that order.
    return _meanSquareKernel<false, false>(cind);
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_computeMatricesTwoMasks(
    const ContinuousIndexType& cind)
{
    return _meanSquareKernel<false, true>(cind);
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_computeMatricesSubsetNoMask(
    const ContinuousIndexType& cind)
{
    return _meanSquareKernel<true, false>(cind);
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_computeMatricesSubsetMovMask(
    const ContinuousIndexType& cind)
{
    // Chosen by _init when there is a subset and a moving mask, whether or not a fixed mask is
    // set.
    return _meanSquareKernel<true, true>(cind);
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_computeNCC2MatricesNoMask(
    const ContinuousIndexType& cind)
{
    return _correlationKernel<false, false>(cind);
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_computeNCC2MatricesTwoMasks(
    const ContinuousIndexType& cind)
{
    return _correlationKernel<false, true>(cind);
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_computeNCC2MatricesSubsetNoMask(
    const ContinuousIndexType& cind)
{
    // Serves a subset without a moving mask. With a moving mask, _init takes the caching kernel
    // below instead of _correlationKernel<true, true>.
    return _correlationKernel<true, false>(cind);
}

// Keeps the fixed samples of the subset in a cache (_vectF, _vectDF) across evaluations;
// _vectSelection marks the listed pixels used by the last evaluation. Interpolates over all
// four corners, on a window one column and one row shorter, and reads the moving mask at the
// nearest moving pixel only.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_computeNCC2MatricesSubsetMovMask(
    const ContinuousIndexType& cind)
{
    ++_evalCount;
    const std::size_t n = _fixedImOffsetsSubset.size();
    // Another kernel may have rebuilt the buffers since the cache was filled.
    const bool cacheValid = !_vectSelection.empty() && _vectSelection.size() == n && _vectF.size() == n &&
                            _vectM.size() == n && _vectDF.size() == n && _vectDM.size() == n;
    // Filled before the overlap test, so the fixed samples remain cached even if this translation
    // has no overlap. The moving entries are just sized here and are written per evaluation.
    if (!cacheValid) {
        _vectF.resize(n, 0.0);
        _vectM.resize(n, 0.0);
        _vectDF.resize(n, GradientPixelType(0.0, 0.0));
        _vectDM.resize(n, GradientPixelType(0.0, 0.0));
        _vectSelection.resize(n, TMaskPixel(0));
        const TInputPixel* const fixBuf = _fixedIm->GetBufferPointer();
        const GradientPixelType* const fixGradBuf = _fixedImGradient->GetBufferPointer();
        for (std::size_t i = 0; i < n; ++i) {
            _vectF[i] = static_cast<double>(fixBuf[_fixedImOffsetsSubset[i]]);
            _vectDF[i] = fixGradBuf[_fixedImOffsetsSubset[i]];
        }
        // _init compares this stamp with the fixed image and drops the cache if the image has been
        // modified since.
        _vectSelectionMTime = _fixedIm->GetMTime();
    }

    KernelGeometry geo;
    if (!_kernelGeometry(cind, geo))
        return _noOverlapResult(1.0);

    const long movLineWidth = static_cast<long>(_movingSize[0]);
    const TInputPixel* const movBuf = _movingIm->GetBufferPointer();
    const GradientPixelType* const movGradBuf = _movingImGradient->GetBufferPointer();
    const TMaskPixel* const movMaskBuf = _movingMaskIm->GetBufferPointer();
    const double fx = geo.fx;
    const double fy = geo.fy;
    const double wx1m = 1.0 - fx;
    const double wy1m = 1.0 - fy;
    const long mpixoff_ul = geo.tx + movLineWidth * geo.ty;
    const long toff_near = geo.tx + geo.nearDx + movLineWidth * (geo.ty + geo.nearDy);
    // All four corners are read here even when their weight is zero, so the right and lower
    // neighbours must exist. With moving width 10 and a whole translation of 2, the limit drops
    // from 8 to 7, and the last x, 6, reads columns 8 and 9.
    const long bFMx = geo.bFMx - 1;
    const long bFMy = geo.bFMy - 1;
    const unsigned int* pairs = _fixedImIndexesSubset.data();

    unsigned long numPixOverlap = 0;
    double sumF = 0.0;
    double sumM = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const long x = static_cast<long>(pairs[2 * i]);
        const long y = static_cast<long>(pairs[2 * i + 1]);
        const long base = x + movLineWidth * y;
        // The mask read must stay last in this condition: outside the window, base + toff_near may
        // point outside the moving buffer.
        if (x < geo.bFmx || x >= bFMx || y < geo.bFmy || y >= bFMy || movMaskBuf[base + toff_near] == 0) {
            // The entry keeps its old moving sample and gradient. The mark makes the finishing
            // passes ignore them, so it must be written for each listed pixel on each evaluation.
            _vectSelection[i] = 0;
            continue;
        }
        ++numPixOverlap;
        _vectSelection[i] = 1;
        _vectDM[i] = movGradBuf[base + toff_near];
        const TInputPixel* b = movBuf + base + mpixoff_ul;
        // Interpolates along both rows first and then between them. With corners 10, 20, 30, 40,
        // fx = 0.25 and fy = 0.5 the rows give 12.5 and 32.5, and the result is 22.5.
        const double minterp =
            wy1m * (wx1m * static_cast<double>(b[0]) + fx * static_cast<double>(b[1])) +
            fy * (wx1m * static_cast<double>(b[movLineWidth]) + fx * static_cast<double>(b[movLineWidth + 1]));
        _vectM[i] = minterp;
        // Summed again on each evaluation although the fixed samples are cached, because the set
        // of selected pixels changes with the translation.
        sumF += _vectF[i];
        sumM += minterp;
    }
    if (!(numPixOverlap > _minNumberPixCounted))
        return _tooFewPixelsResult(1.0);
    // Passes the number of selected pixels together with the marks; using n, the length of the
    // list, would give wrong means.
    return _finishNCC2TwoPass(numPixOverlap, sumF, sumM, _vectSelection.data());
}

// Logs and throws on behalf of a kernel. The caller supplies its own signature and line so that
// the log names that kernel and not this helper. The double return type lets the kernels use it in
// a return statement.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_refuseNotImplemented(const char* signature,
                                                                                                int line) const
{
    logAndThrow<ProcessingException>(esmdetail::esmLogger(), SOFTWARE, QStringLiteral("ESMNOIMPL"),
                                     QStringLiteral("Not implemented yet"), QString(),
                                     LocationInfo("libimagecore/ESM2DTranslationRegistration", signature, line));
}

// This and the three kernels below fill the slots for a single mask without a subset. They throw
// when called, not when _init selects them, so the set-up still completes and the gradients are
// built. They do not raise _evalCount or change the system.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_computeMatricesMovMaskOnly(
    const ContinuousIndexType&)
{
    return _refuseNotImplemented(__PRETTY_FUNCTION__, __LINE__);
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_computeMatricesFixMaskOnly(
    const ContinuousIndexType&)
{
    return _refuseNotImplemented(__PRETTY_FUNCTION__, __LINE__);
}

// The correlation counterparts refuse in the same way, so changing the similarity type does not
// make a single mask usable.
template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_computeNCC2MatricesMovMaskOnly(
    const ContinuousIndexType&)
{
    return _refuseNotImplemented(__PRETTY_FUNCTION__, __LINE__);
}

template <class TInputPixel, class TMaskPixel, class TWorkPixel>
double ESM2DTranslationRegistration<TInputPixel, TMaskPixel, TWorkPixel>::_computeNCC2MatricesFixMaskOnly(
    const ContinuousIndexType&)
{
    return _refuseNotImplemented(__PRETTY_FUNCTION__, __LINE__);
}

} // namespace qv

#endif

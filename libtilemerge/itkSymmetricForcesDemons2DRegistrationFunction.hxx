/*
 * Computes, pixel by pixel, the update of a 2-D displacement field that draws a moving image
 * towards a fixed one, from their intensity difference and summed gradients. InitializeIteration
 * must run before each pass: it caches buffer pointers and spacing factors, clears the sums and
 * points m_Func at one of three unit conventions. ComputeUpdate goes through m_Func to _update,
 * which gets gradients from _differences and books statistics with _accumulate. These collect in a
 * struct from GetGlobalDataPointer, so pixels need no lock; ReleaseGlobalDataPointer folds it into
 * the shared totals.
 */
#ifndef LIBTILEMERGE_ITKSYMMETRICFORCESDEMONS2DREGISTRATIONFUNCTION_HXX
#define LIBTILEMERGE_ITKSYMMETRICFORCESDEMONS2DREGISTRATIONFUNCTION_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/demonsstatistics.h>
#include <libtilemerge/itkSymmetricForcesDemons2DRegistrationFunction.h>

#include <cmath>
#include <limits>

namespace itk {

// The buffer pointers stay null until InitializeIteration, so ComputeUpdate must not run before
// it. Metric and RMSChange start at the largest double, so a value read too early does not look
// like convergence.
template <class TFixedImage, class TMovingImage, class TDeformationField>
SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage,
                                            TDeformationField>::SymmetricForcesDemons2DRegistrationFunction()
    : m_InvNormalizer(0.0), m_TimeStep(1.0), m_DenominatorThreshold(1e-9), m_IntensityDifferenceThreshold(0.001),
      m_Metric(std::numeric_limits<double>::max()), m_SumOfSquaredDifference(0.0), m_NumberOfPixelsProcessed(0),
      m_RMSChange(std::numeric_limits<double>::max()), m_SumOfSquaredChange(0.0), m_Trans {0.0, 0.0},
      m_MaximumUpdateStepLength(1.0), m_DeformationFieldInPixel(false), m_FixedPtr(nullptr), m_MovingPtr(nullptr),
      m_DefFieldPtr(nullptr), m_FixedImgSize(), m_MovingImgSize(), m_FixedImageHalfInvSpacing {0.0, 0.0},
      m_FixedImageTwiceInvSpacing {0.0, 0.0}, m_FixedImageInvSpacing {0.0, 0.0}, m_Func(&Self::ComputeUpdateWithSpacing)
{
    typename Superclass::RadiusType radius;
    // With radius 0 the neighbourhood supplies just the pixel's index; _differences reads the
    // neighbours from the cached buffers and handles the border itself.
    radius.Fill(0);
    this->SetRadius(radius);
    m_FixedImgSize.Fill(0);
    m_MovingImgSize.Fill(0);
}

// Buffers, spacing and step length are read once here, so a change to them counts from the next
// call. The cached pointers own nothing: the images must keep their buffers until the iteration
// ends.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::InitializeIteration()
{
    const FixedImageType* fixed = this->GetFixedImage();
    const MovingImageType* moving = this->GetMovingImage();
    const DeformationFieldType* field = this->GetDisplacementField();
    // A missing field would leave the cached pointer null for every evaluation.
    if (!moving || !fixed || !field)
        QV_ITK_EXCEPTION(<< "MovingImage, FixedImage and/or Interpolator not set");

    const typename FixedImageType::SpacingType spacing = fixed->GetSpacing();
    const double sx = spacing[0];
    const double sy = spacing[1];
    const double maxStep = m_MaximumUpdateStepLength;
    // Weight k of d * d in the denominator of _update. A step 2dg / (g * g + k * d * d) cannot
    // exceed 1 / sqrt(k): spacing 1 x 1 and maxStep 1 give k = 1 and a longest step of 1. A
    // maxStep of 0 or less gives -1, which _update takes as no limit.
    m_InvNormalizer = maxStep > 0.0 ? 1.0 / (0.5 * maxStep * maxStep * (sx * sx + sy * sy)) : -1.0;

    if (!m_DeformationFieldInPixel)
        m_Func = &Self::ComputeUpdateWithSpacing;
    else if (std::fabs((sx - sy) / sx) < 0.1) {
        // Spacings that differ by less than 10% of sx count as equal, and sx stands for both: 1.0
        // and 1.05 come here, 1.0 and 1.2 do not.
        m_Func = &Self::ComputeUpdateIsotropicWithoutSpacing;
        // Raw differences are 2 * sx times the physical gradients, so their squares are 4 * sx *
        // sx times larger; the d * d term must grow alike to keep the same step limit. A -1 stays
        // negative.
        m_InvNormalizer *= 4.0 * sx * sx;
    } else
        m_Func = &Self::ComputeUpdateWithoutSpacing;

    // Only the sums restart; Metric and RMSChange keep their last values until the next fold.
    m_SumOfSquaredDifference = 0.0;
    m_NumberOfPixelsProcessed = 0;
    m_SumOfSquaredChange = 0.0;

    m_FixedPtr = fixed->GetBufferPointer();
    m_MovingPtr = moving->GetBufferPointer();
    m_DefFieldPtr = field->GetBufferPointer();
    m_FixedImgSize = fixed->GetBufferedRegion().GetSize();
    m_MovingImgSize = moving->GetBufferedRegion().GetSize();
    const typename MovingImageType::SpacingType movingSpacing = moving->GetSpacing();
    for (unsigned int i = 0; i < 2; ++i) {
        m_FixedImageHalfInvSpacing[i] = 0.5 / spacing[i];
        m_FixedImageTwiceInvSpacing[i] = 2.0 / spacing[i];
        m_FixedImageInvSpacing[i] = 1.0 / spacing[i];
        // Offset between the pixel grids, in moving pixels: origins 10 and 4 with spacing 2 give
        // 3, so fixed pixel 5 falls on moving pixel 8. Adding it to a fixed index presumes equal
        // spacing in both images.
        m_Trans[i] = (fixed->GetOrigin()[i] - moving->GetOrigin()[i]) / movingSpacing[i];
    }
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
typename SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::PixelType
SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::ComputeUpdate(
    const NeighborhoodType& neighborhood, void* globalData, const FloatOffsetType&)
{
    return (this->*m_Func)(neighborhood, globalData);
}

// Bilinear value of the moving image at a position in moving pixels. Returns false and leaves
// value untouched where the four pixels are not all available.
template <class TFixedImage, class TMovingImage, class TDeformationField>
bool SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::_sample(
    double qx, double qy, double& value) const
{
    // Written so that NaN fails, and compared as doubles so no huge value is cast to an integer.
    // For 0 <= q < n, n a whole number, floor(q) < n and floor(q) is q truncated.
    const long wm = static_cast<long>(m_MovingImgSize[0]);
    const long hm = static_cast<long>(m_MovingImgSize[1]);
    // Column ix + 1 and row iy + 1 are read too, hence the limit of wm - 1: with 5 columns, 3.9
    // reads columns 3 and 4, while 4.0 is refused. An image less than 2 pixels wide or high
    // refuses every position.
    if (!(qx >= 0.0) || !(qy >= 0.0) || !(qx < double(wm - 1)) || !(qy < double(hm - 1)))
        return false;
    const long ix = static_cast<long>(qx);
    const long iy = static_cast<long>(qy);
    const double fx = qx - double(ix);
    const double fy = qy - double(iy);
    const MovingPixelType* m = m_MovingPtr + iy * wm + ix;
    value = (1.0 - fy) * ((1.0 - fx) * m[0] + fx * m[1]) + fy * ((1.0 - fx) * m[wm] + fx * m[wm + 1]);
    return true;
}

// Adds the fixed and the warped moving differences over two pixels, not yet halved. With TPhysical
// the field holds physical lengths and is divided by the spacing: 3 at spacing 0.5 moves 6 pixels.
template <class TFixedImage, class TMovingImage, class TDeformationField>
template <bool TPhysical>
void SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::_differences(
    long x, long y, double& dx, double& dy, double& m0) const
{
    const long w = static_cast<long>(m_FixedImgSize[0]);
    const long h = static_cast<long>(m_FixedImgSize[1]);
    // One offset serves both buffers, so the field must be buffered in the fixed image's size, and
    // x and y must count from the first buffered pixel.
    const long lin = x + y * w;
    const FixedPixelType* f = m_FixedPtr + lin;
    const PixelType* u = m_DefFieldPtr + lin;
    const double ix = TPhysical ? m_FixedImageInvSpacing[0] : 1.0;
    const double iy = TPhysical ? m_FixedImageInvSpacing[1] : 1.0;
    const double px = double(x) + m_Trans[0];
    const double py = double(y) + m_Trans[1];

    double v;
    dx = 0.0;
    dy = 0.0;
    // Border columns keep dx at 0, because f[-1] or f[1] would belong to another row or lie
    // outside the buffer.
    if (x > 0 && x < w - 1) {
        dx = double(f[1]) - double(f[-1]);
        // Each neighbour moves by its own vector, so this is a difference of the warped image, not
        // of the moving image around one displaced spot.
        if (_sample(px + 1.0 + u[1][0] * ix, py + u[1][1] * iy, v))
            dx += v;
        if (_sample(px - 1.0 + u[-1][0] * ix, py + u[-1][1] * iy, v))
            dx -= v;
    }
    if (y > 0 && y < h - 1) {
        dy = double(f[w]) - double(f[-w]);
        if (_sample(px + u[w][0] * ix, py + 1.0 + u[w][1] * iy, v))
            dy += v;
        if (_sample(px + u[-w][0] * ix, py - 1.0 + u[-w][1] * iy, v))
            dy -= v;
    }
    if (!_sample(px + u[0][0] * ix, py + u[0][1] * iy, m0))
        m0 = 0.0;
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::_accumulate(
    void* globalData, double d, const PixelType& update) const
{
    // Without a struct only the statistics are dropped; the update itself is unaffected.
    if (!globalData)
        return;
    GlobalDataStruct* g = static_cast<GlobalDataStruct*>(globalData);
    g->m_SumOfSquaredDifference += d * d;
    g->m_NumberOfPixelsProcessed += 1;
    g->m_SumOfSquaredChange += double(update[0]) * update[0] + double(update[1]) * update[1];
}

// TRoutine is fixed at compile time, so the unit tests cost nothing per pixel. With spacing 1 x 1,
// maxStep 1, dx = 4, dy = 0 and d = 2, WithSpacing has gx = 2, denominator 4 + 4 = 8 and update 2
// * 0.5 = 1; Isotropic has gx = 4, denominator 16 + 4 * 4 = 32 and update 4 * 0.25 = 1.
template <class TFixedImage, class TMovingImage, class TDeformationField>
template <int TRoutine>
typename SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::PixelType
SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::_update(
    const NeighborhoodType& neighborhood, void* globalData)
{
    const typename NeighborhoodType::IndexType index = neighborhood.GetIndex();
    const long x = index[0];
    const long y = index[1];
    double dx, dy, m0;
    _differences<TRoutine == WithSpacing>(x, y, dx, dy, m0);
    const double d = double(m_FixedPtr[x + y * long(m_FixedImgSize[0])]) - m0;
    // The isotropic routine keeps raw differences; its normaliser carries the spacing.
    const double gx = TRoutine == Isotropic ? dx : dx * m_FixedImageHalfInvSpacing[0];
    const double gy = TRoutine == Isotropic ? dy : dy * m_FixedImageHalfInvSpacing[1];
    double denominator = gx * gx + gy * gy;
    if (m_InvNormalizer > 0.0)
        denominator += m_InvNormalizer * d * d;
    PixelType update;
    update.Fill(0.0);
    // The denominator test keeps the division away from zero in flat areas. Pixels stopped here
    // get a zero update but still count in the statistics.
    if (!(std::fabs(d) < m_IntensityDifferenceThreshold || denominator < m_DenominatorThreshold)) {
        if (TRoutine == WithSpacing) {
            const double factor = 2.0 * d / denominator;
            update[0] = gx * factor;
            update[1] = gy * factor;
        } else if (TRoutine == WithoutSpacing) {
            // The WithSpacing step divided by the spacing, since here the field is in pixels while
            // the gradients are physical.
            const double factor = d / denominator;
            update[0] = gx * factor * m_FixedImageTwiceInvSpacing[0];
            update[1] = gy * factor * m_FixedImageTwiceInvSpacing[1];
        } else {
            // gx is 2 * sx times the physical gradient and the denominator 4 * sx * sx times its
            // counterpart, so the factor 4 yields the same pixel step as the WithoutSpacing
            // branch.
            const double factor = 4.0 * d / denominator;
            update[0] = gx * factor;
            update[1] = gy * factor;
        }
    }
    _accumulate(globalData, d, update);
    return update;
}

// m_Func can point at this and its two siblings because they share one signature; each only fixes
// the template argument of _update.
template <class TFixedImage, class TMovingImage, class TDeformationField>
typename SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::PixelType
SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::ComputeUpdateWithSpacing(
    const NeighborhoodType& neighborhood, void* globalData)
{
    return _update<WithSpacing>(neighborhood, globalData);
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
typename SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::PixelType
SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::ComputeUpdateWithoutSpacing(
    const NeighborhoodType& neighborhood, void* globalData)
{
    return _update<WithoutSpacing>(neighborhood, globalData);
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
typename SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::PixelType
SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::
    ComputeUpdateIsotropicWithoutSpacing(const NeighborhoodType& neighborhood, void* globalData)
{
    return _update<Isotropic>(neighborhood, globalData);
}

// The caller owns the struct until it hands it to ReleaseGlobalDataPointer. Threads must not share
// one, as _accumulate adds without a lock.
template <class TFixedImage, class TMovingImage, class TDeformationField>
void* SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::GetGlobalDataPointer()
    const
{
    GlobalDataStruct* global = new GlobalDataStruct;
    global->m_SumOfSquaredDifference = 0.0;
    global->m_NumberOfPixelsProcessed = 0;
    global->m_SumOfSquaredChange = 0.0;
    return global;
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage,
                                                 TDeformationField>::ReleaseGlobalDataPointer(void* globalData) const
{
    GlobalDataStruct* g = static_cast<GlobalDataStruct*>(globalData);
    // The lock goes along with the totals because several threads may release their structs at the
    // same time. The struct is deleted afterwards, so a pointer may be released only once.
    qv::foldDemonsStatistics(*g, m_MetricCalculationLock, m_SumOfSquaredDifference, m_NumberOfPixelsProcessed,
                             m_SumOfSquaredChange, m_Metric, m_RMSChange);
    delete g;
}

template <class TFixedImage, class TMovingImage, class TDeformationField>
void SymmetricForcesDemons2DRegistrationFunction<TFixedImage, TMovingImage, TDeformationField>::PrintSelf(
    std::ostream& os, Indent indent) const
{
    FiniteDifferenceFunction<TDeformationField>::PrintSelf(os, indent);
    os << indent << "MovingImage: " << this->GetMovingImage() << std::endl;
    os << indent << "FixedImage: " << this->GetFixedImage() << std::endl;
    os << indent << "DenominatorThreshold: " << m_DenominatorThreshold << std::endl;
    os << indent << "IntensityDifferenceThreshold: " << m_IntensityDifferenceThreshold << std::endl;
    os << indent << "Metric: " << m_Metric << std::endl;
    os << indent << "SumOfSquaredDifference: " << m_SumOfSquaredDifference << std::endl;
    os << indent << "NumberOfPixelsProcessed: " << m_NumberOfPixelsProcessed << std::endl;
    os << indent << "RMSChange: " << m_RMSChange << std::endl;
    os << indent << "SumOfSquaredChange: " << m_SumOfSquaredChange << std::endl;
}

} // namespace itk

#endif

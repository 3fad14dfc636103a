/*
 * Averages a 3-D stack along its last axis in one pass over the buffer. The output is first given
 * its geometry and zeroed, then each slice is added into a row of double accumulators, and these
 * are divided by the slice count at the end.
 */
#ifndef QV_TEMPORALMEANFUNC_HXX
#define QV_TEMPORALMEANFUNC_HXX

#include <libimagecore/temporalmeanfunc.h>

#include <itkMacro.h>

#include <cstddef>
#include <vector>

namespace qv {

template <class TInputImage3D, class TOutputImage2D>
void functionComputeTemporalMean(const TInputImage3D* pimage3D, TOutputImage2D* pimage2D)
{
    static_assert(TInputImage3D::ImageDimension == 3 && TOutputImage2D::ImageDimension == 2,
                  "a 3-D stack averaged into a 2-D image");
    typedef typename TOutputImage2D::PixelType OutputPixelType;
    if (pimage3D == nullptr || pimage2D == nullptr)
        throw itk::ExceptionObject(__FILE__, __LINE__, "Temporal mean: missing stack or output image.", ITK_LOCATION);
    const typename TInputImage3D::RegionType largest = pimage3D->GetLargestPossibleRegion();
    // The loop below steps through the buffer one full plane at a time, so a partly buffered stack
    // would be read past its end.
    if (pimage3D->GetBufferedRegion() != largest)
        throw itk::ExceptionObject(__FILE__, __LINE__,
                                   "Temporal mean: the stack must be buffered over its largest possible region.",
                                   ITK_LOCATION);

    typename TOutputImage2D::RegionType region;
    typename TOutputImage2D::SpacingType spacing;
    typename TOutputImage2D::PointType origin;
    for (unsigned axis = 0; axis < 2; ++axis) {
        region.SetIndex(axis, largest.GetIndex(axis));
        region.SetSize(axis, largest.GetSize(axis));
        spacing[axis] = pimage3D->GetSpacing()[axis];
        origin[axis] = pimage3D->GetOrigin()[axis];
    }
    pimage2D->SetRegions(region);
    pimage2D->SetSpacing(spacing);
    pimage2D->SetOrigin(origin);
    pimage2D->Allocate();
    // These zeros are the final result when the early return below is taken for an empty stack.
    pimage2D->FillBuffer(OutputPixelType(0));

    const std::size_t plane = std::size_t(largest.GetSize(0)) * std::size_t(largest.GetSize(1));
    const std::size_t slices = largest.GetSize(2);
    if (plane == 0 || slices == 0)
        return;
    // One accumulator per output pixel; slices are added in order, plane by plane.
    std::vector<double> sums(plane, 0.0);
    const auto* in = pimage3D->GetBufferPointer();
    // Doubles hold these sums exactly for 16-bit pixels: 70000 slices of 65535 give about 4.6e9,
    // already too large for 32 bits.
    for (std::size_t z = 0; z < slices; ++z, in += plane)
        for (std::size_t i = 0; i < plane; ++i)
            sums[i] += static_cast<double>(in[i]);
    const double count = static_cast<double>(slices);
    OutputPixelType* out = pimage2D->GetBufferPointer();
    // A sum of 7 over 3 slices becomes 2 in an integer image and about 2.333 in a float one.
    for (std::size_t i = 0; i < plane; ++i)
        out[i] = static_cast<OutputPixelType>(sums[i] / count);
}

} // namespace qv

#endif

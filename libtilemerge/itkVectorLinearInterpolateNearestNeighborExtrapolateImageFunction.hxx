/*
 * Blends the vectors of the grid pixels around a position, holding the position at the border in
 * each dimension where it lies beyond. Evaluate goes through the superclass, which turns the point
 * into a continuous index and calls back EvaluateAtContinuousIndex, where clamping and weighting
 * happen. EvaluateAtIndex reads one pixel with neither.
 */
#ifndef LIBTILEMERGE_ITKVECTORLINEARINTERPOLATENEARESTNEIGHBOREXTRAPOLATEIMAGEFUNCTION_HXX
#define LIBTILEMERGE_ITKVECTORLINEARINTERPOLATENEARESTNEIGHBOREXTRAPOLATEIMAGEFUNCTION_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/itkVectorLinearInterpolateNearestNeighborExtrapolateImageFunction.h>

#include <cmath>

namespace qvitk {

template <typename TInputImage, typename TCoordRep>
void VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<TInputImage, TCoordRep>::_requireImage() const
{
    if (!this->GetInputImage())
        QV_ITK_EXCEPTION(<< "No input image is set.");
}

template <typename TInputImage, typename TCoordRep>
typename VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<TInputImage, TCoordRep>::OutputType
VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<TInputImage, TCoordRep>::Evaluate(
    const PointType& point) const
{
    _requireImage();
    return Superclass::Evaluate(point);
}

template <typename TInputImage, typename TCoordRep>
typename VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<TInputImage, TCoordRep>::OutputType
VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<TInputImage, TCoordRep>::EvaluateAtIndex(
    const IndexType& index) const
{
    // Only the image is checked: the superclass reads the pixel at this index unclamped, so the
    // caller must keep it inside the buffer.
    _requireImage();
    return Superclass::EvaluateAtIndex(index);
}

template <typename TInputImage, typename TCoordRep>
typename VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<TInputImage, TCoordRep>::OutputType
VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<TInputImage, TCoordRep>::EvaluateAtContinuousIndex(
    const ContinuousIndexType& index) const
{
    _requireImage();
    const IndexType& start = this->GetStartIndex();
    const IndexType& end = this->GetEndIndex();

    // Lower corner, clamped into the buffer; a clamped dimension does not interpolate.
    IndexType baseIndex;
    double distance[ImageDimension];
    // With indices 0 to 9, 3.25 gives base 3 and distance 0.25, -0.5 gives base 0 and distance 0,
    // and 9.4 gives base 9 and distance 0.
    for (unsigned int d = 0; d < ImageDimension; ++d) {
        const double coordinate = static_cast<double>(index[d]);
        // NaN and coordinates beyond the index range clamp like far-away ones.
        const double lowest = static_cast<double>(start[d]);
        const double highest = static_cast<double>(end[d]);
        const double floored = std::floor(coordinate);
        if (!(floored >= lowest)) {
            baseIndex[d] = start[d];
            distance[d] = 0.0;
        } else if (floored >= highest) {
            baseIndex[d] = end[d];
            distance[d] = 0.0;
        } else {
            // floored is below highest here, so the cast fits and baseIndex + 1 is still a
            // buffered pixel.
            baseIndex[d] = static_cast<typename IndexType::IndexValueType>(floored);
            distance[d] = coordinate - floored;
        }
    }

    OutputType output;
    output.Fill(0.0);
    double totalOverlap = 0.0;
    const InputImageType* image = this->GetInputImage();
    // Bit d of counter picks the upper neighbour in dimension d. In 2-D with distances 0.25 and
    // 0.5, counter 1 is upper in x and lower in y and weighs 0.25 * 0.5 = 0.125.
    for (unsigned long counter = 0; counter < m_Neighbors; ++counter) {
        double overlap = 1.0;
        unsigned long upper = counter;
        IndexType neighIndex;
        for (unsigned int d = 0; d < ImageDimension; ++d) {
            if (upper & 1ul) {
                neighIndex[d] = baseIndex[d] + 1;
                overlap *= distance[d];
            } else {
                neighIndex[d] = baseIndex[d];
                overlap *= 1.0 - distance[d];
            }
            upper >>= 1;
        }
        // Needed for more than speed: in a dimension clamped to the end, the upper neighbour lies
        // outside the buffer, and its weight of 0 keeps it from being read.
        if (overlap != 0.0) {
            const PixelType& pixel = image->GetPixel(neighIndex);
            for (unsigned int k = 0; k < OutputType::Dimension; ++k)
                output[k] += overlap * static_cast<double>(pixel[k]);
            totalOverlap += overlap;
        }
        // Just a shortcut, so the exact comparison does no harm: if rounding misses 1.0, the
        // remaining neighbours are visited. A fully clamped position stops after one pixel.
        if (totalOverlap == 1.0)
            break;
    }
    return output;
}

template <typename TInputImage, typename TCoordRep>
void VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<TInputImage, TCoordRep>::PrintSelf(
    std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
}

} // namespace qvitk

#endif

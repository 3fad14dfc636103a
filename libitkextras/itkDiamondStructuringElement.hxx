/*
 * Visits every element once and overwrites it from its offset to the centre, so nothing of an
 * earlier fill remains.
 */
#ifndef LIBITKEXTRAS_ITKDIAMONDSTRUCTURINGELEMENT_HXX
#define LIBITKEXTRAS_ITKDIAMONDSTRUCTURINGELEMENT_HXX

#include <libitkextras/itkDiamondStructuringElement.h>

#include <cstdlib>

namespace itk {

template <typename TPixel, unsigned int VDimension, typename TAllocator>
void DiamondStructuringElement<TPixel, VDimension, TAllocator>::CreateStructuringElement()
{
    const long reach = static_cast<long>(this->GetRadius(0));
    for (unsigned int i = 0; i < this->Size(); ++i) {
        const OffsetType offset = this->GetOffset(i);
        long cityBlock = 0;
        // Offsets are signed, hence the absolute values. With radius 2, offset (1, -1) sums to 2
        // and is set; (2, 1) sums to 3 and is not.
        for (unsigned int d = 0; d < VDimension; ++d)
            cityBlock += std::labs(static_cast<long>(offset[d]));
        (*this)[i] = cityBlock <= reach ? TPixel(1) : TPixel(0);
    }
}

} // namespace itk

#endif

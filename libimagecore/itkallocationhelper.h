#ifndef LIBIMAGECORE_ITKALLOCATIONHELPER_H
#define LIBIMAGECORE_ITKALLOCATIONHELPER_H

#include <itkImage.h>

namespace qv {

class ItkAllocationHelper
{
public:
    // Makes `image` an image of `size` with a pixel buffer, reusing it when it already has a
    // buffer whose buffered region has that size: it is then left as it is, pixels and region
    // index included. Otherwise (null pointer included) its largest possible, buffered and
    // requested regions become index 0 and `size`, and a new buffer is allocated with undefined
    // pixels. Allocation failures pass on as ITK throws them.
    template <class TImage>
    static void AllocateIfNeeded(typename TImage::Pointer& image, const typename TImage::SizeType& size)
    {
        if (!image)
            image = TImage::New();
        if (image->GetBufferPointer() && image->GetBufferedRegion().GetSize() == size)
            return;
        typename TImage::RegionType region;
        region.SetSize(size);
        image->SetLargestPossibleRegion(region);
        image->SetBufferedRegion(region);
        image->SetRequestedRegion(region);
        image->Allocate();
    }
};

extern template void ItkAllocationHelper::AllocateIfNeeded<itk::Image<float, 2u>>(
    itk::Image<float, 2u>::Pointer&, const itk::Image<float, 2u>::SizeType&);

} // namespace qv

#endif

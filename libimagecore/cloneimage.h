#ifndef QV_CLONEIMAGE_H
#define QV_CLONEIMAGE_H

#include <itkImage.h>

#include <algorithm>

namespace qv {

// A new image owning a copy of the source's information (spacing, origin, direction), its
// buffered, requested and largest possible regions and its pixels. The source must hold
// allocated pixels. Worker threads use it so that no ITK image is shared between threads.
template <class TImage>
typename TImage::Pointer CloneImage(const TImage* source)
{
    typename TImage::Pointer copy = TImage::New();
    copy->CopyInformation(source);
    copy->SetBufferedRegion(source->GetBufferedRegion());
    copy->SetRequestedRegion(source->GetRequestedRegion());
    copy->SetLargestPossibleRegion(source->GetLargestPossibleRegion());
    copy->Allocate();
    const auto n = source->GetBufferedRegion().GetNumberOfPixels();
    std::copy_n(source->GetBufferPointer(), n, copy->GetBufferPointer());
    return copy;
}

extern template itk::Image<float, 2u>::Pointer CloneImage<itk::Image<float, 2u>>(const itk::Image<float, 2u>*);
extern template itk::Image<unsigned short, 2u>::Pointer CloneImage<itk::Image<unsigned short, 2u>>(
    const itk::Image<unsigned short, 2u>*);

} // namespace qv

#endif

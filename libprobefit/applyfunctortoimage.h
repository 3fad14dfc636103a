#ifndef QV_LIBPROBEFIT_APPLYFUNCTORTOIMAGE_H
#define QV_LIBPROBEFIT_APPLYFUNCTORTOIMAGE_H

#include <itkImageRegionIterator.h>

namespace qv {

// Replaces every pixel of the image's requested region, in region order, by functor(pixel):
// in place, on the calling thread.
template <class TImage, class TFunctor>
void ApplyFunctorToImage(TImage* image, const TFunctor& functor)
{
    itk::ImageRegionIterator<TImage> it(image, image->GetRequestedRegion());
    for (it.GoToBegin(); !it.IsAtEnd(); ++it)
        it.Set(functor(it.Get()));
}

} // namespace qv

#endif

/*
 * Gives an image an aligned pixel buffer by swapping its pixel container, both at construction and
 * on every Initialize().
 */
#ifndef LIBITKEXTRAS_ITKALIGNEDIMAGE_HXX
#define LIBITKEXTRAS_ITKALIGNEDIMAGE_HXX

#include <libitkextras/itkAlignedImage.h>

namespace itk {

template <typename TPixel, unsigned int VImageDimension, unsigned int VAlignment>
AlignedImage<TPixel, VImageDimension, VAlignment>::AlignedImage()
{
    _installAlignedContainer();
}

template <typename TPixel, unsigned int VImageDimension, unsigned int VAlignment>
void AlignedImage<TPixel, VImageDimension, VAlignment>::Initialize()
{
    // The base call puts ITK's plain container in place, so the aligned one must be installed
    // after it, not before.
    Superclass::Initialize();
    _installAlignedContainer();
}

template <typename TPixel, unsigned int VImageDimension, unsigned int VAlignment>
void AlignedImage<TPixel, VImageDimension, VAlignment>::_installAlignedContainer()
{
    typename AlignedPixelContainer::Pointer container = AlignedPixelContainer::New();
    this->SetPixelContainer(container);
}

} // namespace itk

#endif

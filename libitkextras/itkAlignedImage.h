#ifndef LIBITKEXTRAS_ITKALIGNEDIMAGE_H
#define LIBITKEXTRAS_ITKALIGNEDIMAGE_H

#include <libitkextras/itkImportImageContainerWithAllocator.h>
#include <libutilkit/alignedallocator.h>

#include <itkImage.h>

namespace itk {

// An itk::Image whose pixel buffer starts on a VAlignment-byte boundary, for the SSE2 line
// passes. Its constructor and Initialize() install an allocator-backed pixel container, so it
// never keeps ITK's plain one (a container grafted or set by hand is the caller's business).
template <typename TPixel, unsigned int VImageDimension = 2, unsigned int VAlignment = 16>
class ITK_TEMPLATE_EXPORT AlignedImage : public Image<TPixel, VImageDimension>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(AlignedImage);

    typedef AlignedImage Self;
    typedef Image<TPixel, VImageDimension> Superclass;
    typedef SmartPointer<Self> Pointer;
    typedef SmartPointer<const Self> ConstPointer;
    typedef qv::AlignedAllocator<TPixel, VAlignment> AllocatorType;
    typedef ImportImageContainerWithAllocator<SizeValueType, TPixel, AllocatorType> AlignedPixelContainer;

    itkNewMacro(Self);
    itkTypeMacro(AlignedImage, Image);

    void Initialize() override;

protected:
    AlignedImage();
    ~AlignedImage() override = default;

private:
    void _installAlignedContainer();
};

} // namespace itk

#ifndef ITK_MANUAL_INSTANTIATION
#include <libitkextras/itkAlignedImage.hxx>
#endif

namespace itk {
extern template class ImportImageContainerWithAllocator<SizeValueType, double, qv::AlignedAllocator<double, 16>>;
extern template class AlignedImage<double, 2, 16>;
} // namespace itk

#endif

#ifndef LIBITKEXTRAS_ITKGRAYSCALERECONSTRUCTIONEROSIONIMAGEFILTER_H
#define LIBITKEXTRAS_ITKGRAYSCALERECONSTRUCTIONEROSIONIMAGEFILTER_H

#include <libitkextras/itkDiamondStructuringElement.h>
#include <libitkextras/itkMorphologyReconstructionImageFilter.h>

#include <itkImage.h>

namespace itk {

// Grayscale reconstruction by erosion of the marker (input 0, expected >= the mask) above
// the mask (input 1): low values spread until nothing changes, never below the mask.
// Hybrid algorithm: a raster scan, an anti-raster scan that seeds a FIFO queue, and a
// queue propagation over the four edge neighbours. The one-pixel frame keeps the marker.
// Single-threaded.
template <typename TInputImage, typename TOutputImage, typename TKernel>
class GrayscaleReconstructionErosionImageFilter
    : public MorphologyReconstructionImageFilter<TInputImage, TOutputImage, TKernel>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(GrayscaleReconstructionErosionImageFilter);

    using Self = GrayscaleReconstructionErosionImageFilter;
    using Superclass = MorphologyReconstructionImageFilter<TInputImage, TOutputImage, TKernel>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using InputImageType = TInputImage;
    using OutputImageType = TOutputImage;
    using KernelType = TKernel;

    itkNewMacro(Self);
    itkTypeMacro(GrayscaleReconstructionErosionImageFilter, MorphologyReconstructionImageFilter);

protected:
    GrayscaleReconstructionErosionImageFilter() = default;
    ~GrayscaleReconstructionErosionImageFilter() override = default;

    void GenerateData() override;
};

extern template class MorphologyReconstructionImageFilter<Image<unsigned short, 2>, Image<unsigned short, 2>,
                                                          DiamondStructuringElement<unsigned short, 2>>;
extern template class GrayscaleReconstructionErosionImageFilter<Image<unsigned short, 2>, Image<unsigned short, 2>,
                                                                DiamondStructuringElement<unsigned short, 2>>;

} // namespace itk

#endif

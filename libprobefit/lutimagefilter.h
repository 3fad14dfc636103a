#ifndef QV_LIBPROBEFIT_LUTIMAGEFILTER_H
#define QV_LIBPROBEFIT_LUTIMAGEFILTER_H

#include <libimagecore/imagepixeltypes.h>
#include <libprobefit/pixelfunctors.h>

#include <itkImage.h>
#include <itkUnaryFunctorImageFilter.h>

namespace qv {

// Maps every pixel through the table of its functor (GetFunctor()._lut), filled by the
// caller with an entry for every input value before the update. Threaded per region.
template <class TInputImage, class TOutputImage>
class LutImageFilter
    : public itk::UnaryFunctorImageFilter<
          TInputImage, TOutputImage, Functor::Lut<typename TInputImage::PixelType, typename TOutputImage::PixelType>>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(LutImageFilter);

    using Self = LutImageFilter;
    using Superclass =
        itk::UnaryFunctorImageFilter<TInputImage, TOutputImage,
                                     Functor::Lut<typename TInputImage::PixelType, typename TOutputImage::PixelType>>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;

    itkNewMacro(Self);
    itkTypeMacro(LutImageFilter, UnaryFunctorImageFilter);

protected:
    LutImageFilter() = default;
    ~LutImageFilter() override = default;
};

extern template class LutImageFilter<itk::Image<LabelPixelType, 2>, itk::Image<LabelPixelType, 2>>;
extern template class LutImageFilter<itk::Image<LabelPixelType, 2>, itk::Image<unsigned char, 2>>;

} // namespace qv

#endif

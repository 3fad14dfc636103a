#ifndef QV_LIBPROBEFIT_MIRRORPADIMAGE_H
#define QV_LIBPROBEFIT_MIRRORPADIMAGE_H

#include <itkImage.h>
#include <itkSize.h>

namespace qv {

// The input's buffered block (W × H) extended by `lower` pixels before and `upper` after on
// each axis, mirrored with the edge sample repeated (position -1 takes 0, W takes W - 1),
// converted to the output pixel type; region index (0, 0), the input's spacing and origin.
// Each border must be at most the image's length along its axis, else
// qv::ProcessingException "MIRRORPADBADSIZE" (origin IMPROCESS). The constructor does the work.
template <class TInputImage, class TOutputImage>
class MirrorPadImage
{
public:
    MirrorPadImage(const TInputImage* input, const itk::Size<2>& lower, const itk::Size<2>& upper);

    typename TOutputImage::Pointer _result;
};

extern template class MirrorPadImage<itk::Image<unsigned short, 2>, itk::Image<float, 2>>;

} // namespace qv

#endif

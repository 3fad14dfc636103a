#ifndef QV_ITKTESTIMAGE_H
#define QV_ITKTESTIMAGE_H

// Small 2-D ITK images for tests, filled from a function of the pixel position. Header only;
// the test that includes it links ITK through the library it tests.

#include <itkContinuousIndex.h>
#include <itkImage.h>

#include <functional>

namespace qv {
namespace test {

// A width x height image (index 0, unit spacing) with pixel (x, y) = value(x, y).
template <class TPixel>
typename itk::Image<TPixel, 2u>::Pointer makeImage(unsigned int width, unsigned int height,
                                                   const std::function<double(double x, double y)>& value)
{
    typedef itk::Image<TPixel, 2u> ImageType;
    typename ImageType::Pointer im = ImageType::New();
    typename ImageType::RegionType region;
    region.SetSize(0, width);
    region.SetSize(1, height);
    im->SetRegions(region);
    im->Allocate();
    TPixel* p = im->GetBufferPointer();
    for (unsigned int y = 0; y < height; ++y)
        for (unsigned int x = 0; x < width; ++x)
            *p++ = static_cast<TPixel>(value(x, y));
    return im;
}

inline itk::ContinuousIndex<double, 2u> cindex(double x, double y)
{
    itk::ContinuousIndex<double, 2u> c;
    c[0] = x;
    c[1] = y;
    return c;
}

} // namespace test
} // namespace qv

#endif

#ifndef QV_ITKTESTIMAGE_H
#define QV_ITKTESTIMAGE_H

// Small 2-D ITK images for tests, filled from a function of the pixel position. Header only;
// the test that includes it links ITK through the library it tests.

#include <itkContinuousIndex.h>
#include <itkImage.h>
#include <itkImageRegion.h>

#include <functional>

namespace qv {
namespace test {

inline itk::ImageRegion<2u> region(long x, long y, unsigned long w, unsigned long h)
{
    itk::ImageRegion<2u> r;
    r.SetIndex(0, x);
    r.SetIndex(1, y);
    r.SetSize(0, w);
    r.SetSize(1, h);
    return r;
}

// An allocated, uninitialised w x h image (index 0, unit spacing).
template <class TImage>
typename TImage::Pointer allocateImage(unsigned long w, unsigned long h)
{
    typename TImage::Pointer im = TImage::New();
    im->SetRegions(region(0, 0, w, h));
    im->Allocate();
    return im;
}

// A width x height image (index 0, unit spacing) with pixel (x, y) = value(x, y).
template <class TPixel>
typename itk::Image<TPixel, 2u>::Pointer makeImage(unsigned int width, unsigned int height,
                                                   const std::function<double(double x, double y)>& value)
{
    auto im = allocateImage<itk::Image<TPixel, 2u>>(width, height);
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

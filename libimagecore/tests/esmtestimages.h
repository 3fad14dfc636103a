#ifndef QV_ESMTESTIMAGES_H
#define QV_ESMTESTIMAGES_H

// Small synthetic images for the ESM registration tests.

#include <itkImage.h>

#include <functional>
#include <string>
#include <vector>

namespace qv {
namespace test {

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

// Sum of Gaussian blobs, smooth enough for bilinear resampling to be accurate; the pattern
// is translated by (sx, sy): value(x, y) = pattern(x - sx, y - sy).
double blobPattern(double x, double y, double sx = 0.0, double sy = 0.0);

// Band-limited texture (sum of a few sinusoids and blobs) for the coarse-to-fine tests.
double texturePattern(double x, double y, double sx = 0.0, double sy = 0.0);

// Captures what is written to std::cout while it lives.
class CoutCapture
{
public:
    CoutCapture();
    ~CoutCapture();
    std::string text() const;

private:
    struct Imp;
    Imp* _imp;
};

} // namespace test
} // namespace qv

#endif

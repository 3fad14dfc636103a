#ifndef LIBITKEXTRAS_TESTS_ITKEXTRASTESTUTIL_H
#define LIBITKEXTRAS_TESTS_ITKEXTRASTESTUTIL_H

#include <libitkextras/yvvrecursivefilterhelpers.h>

#include "itktestimage.h"

#include <algorithm>
#include <vector>

namespace qv {
namespace test {

// A w x h 2-D ITK image (index 0, unit spacing) holding px row by row.
template <typename TImage>
typename TImage::Pointer makeItkImage(long w, long h, const std::vector<typename TImage::PixelType>& px)
{
    typename TImage::Pointer im = allocateImage<TImage>(w, h);
    std::copy(px.begin(), px.end(), im->GetBufferPointer());
    return im;
}

// Coefficients and boundary matrix of the recursive Gaussian for one sigma.
struct YvVCoefficients
{
    double coef[7];
    double M[9];
    explicit YvVCoefficients(double sigma)
    {
        YvVRecursiveFilterHelpers::YvVfilterCoef(sigma, coef);
        YvVRecursiveFilterHelpers::TriggsM(coef, M);
    }
};

} // namespace test
} // namespace qv

#endif

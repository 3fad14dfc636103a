#ifndef QV_LIBPROBEFIT_TESTS_OPTICALMODELFIXTURES_H
#define QV_LIBPROBEFIT_TESTS_OPTICALMODELFIXTURES_H

// Small images for the optical-model tests: a strip two rows high in which column x is
// fibre x (column 0 the background label), and raw images of the same strip with one value
// per column, so that every per-fibre mean is exactly that value.

#include <libprobefit/opticalmodel.h>

#include <itkImage.h>

#include <cstdint>
#include <vector>

namespace qv {
namespace test {

template <class Pixel>
typename itk::Image<Pixel, 2>::Pointer stripImage(const std::vector<Pixel>& columns)
{
    using ImageType = itk::Image<Pixel, 2>;
    typename ImageType::Pointer image = ImageType::New();
    typename ImageType::RegionType region;
    region.SetSize(0, columns.size());
    region.SetSize(1, 2);
    image->SetRegions(region);
    image->Allocate();
    Pixel* p = image->GetBufferPointer();
    for (std::size_t y = 0; y < 2; ++y)
        for (std::size_t x = 0; x < columns.size(); ++x)
            *p++ = columns[x];
    return image;
}

// Labels 0 (background) to n - 1.
inline LabelImage2DType::Pointer stripLabels(std::size_t n)
{
    std::vector<unsigned int> labels(n);
    for (std::size_t k = 0; k < n; ++k)
        labels[k] = static_cast<unsigned int>(k);
    return stripImage<unsigned int>(labels);
}

inline RawImage2DType::Pointer stripRaw(const std::vector<unsigned short>& values)
{
    return stripImage<unsigned short>(values);
}

inline RawImage2DType::Pointer stripRaw(std::size_t n, unsigned short value)
{
    return stripRaw(std::vector<unsigned short>(n, value));
}

// A model with the strip of n labels and uniform references: background and background
// reference `bkg`, injection bkg + 1000 (every correction 1).
inline void setUniformStrip(OpticalModel& om, std::size_t n, unsigned short bkg = 10)
{
    om.setFiberMapping(stripLabels(n));
    om.setBackgroundImage(stripRaw(n, bkg));
    om.setBackgroundReferenceImage(stripRaw(n, bkg));
    om.setInjectionReferenceImage(stripRaw(n, static_cast<unsigned short>(bkg + 1000)));
}

} // namespace test
} // namespace qv

#endif

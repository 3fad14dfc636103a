#ifndef QV_TEST_BLOCKMATCHING_TEXTURE_H
#define QV_TEST_BLOCKMATCHING_TEXTURE_H

// A smooth random texture defined everywhere in the plane, so that a test can sample it at
// shifted, rotated or warped positions exactly.

#include <itkImage.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace qv {
namespace test {

class Texture
{
public:
    // Mean 2, deviation about 0.4 (far from 0 in practice); wavelengths of 2 pi / maxFrequency
    // pixels and more.
    explicit Texture(unsigned int seed = 7, double maxFrequency = 0.6, int waves = 24)
    {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> freq(-maxFrequency, maxFrequency), phase(0.0, 6.283185307179586);
        for (int k = 0; k < waves; ++k)
            _waves.push_back({freq(gen), freq(gen), phase(gen)});
    }

    double operator()(double x, double y) const
    {
        double v = 0;
        for (const Wave& w : _waves)
            v += std::sin(w.fx * x + w.fy * y + w.phase);
        return 2.0 + v / static_cast<double>(_waves.size()) * 3.0;
    }

private:
    struct Wave
    {
        double fx, fy, phase;
    };
    std::vector<Wave> _waves;
};

// A w x h image at index 0, unit spacing, with pixel (x, y) = value(x, y).
template <class TPixel = float>
typename itk::Image<TPixel, 2u>::Pointer sample(unsigned int w, unsigned int h,
                                                const std::function<double(double, double)>& value)
{
    auto im = itk::Image<TPixel, 2u>::New();
    itk::ImageRegion<2u> r;
    r.SetSize({{w, h}});
    im->SetRegions(r);
    im->Allocate();
    TPixel* p = im->GetBufferPointer();
    for (unsigned int y = 0; y < h; ++y)
        for (unsigned int x = 0; x < w; ++x)
            *p++ = static_cast<TPixel>(value(x, y));
    return im;
}

} // namespace test
} // namespace qv

#endif

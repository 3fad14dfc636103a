#ifndef QV_BADBLOCKDETECTOR_H
#define QV_BADBLOCKDETECTOR_H

#include <itkImage.h>
#include <itkImageRegion.h>

#include <memory>

namespace qv {

// Tells the block matching whether a region shows too much background to be matched.
// A test holds no image and is not changed after construction, so several threads may
// call one test at once. The region must lie inside the image's buffered region.
template <class TPixel>
class BadBlockDetector
{
public:
    typedef itk::Image<TPixel, 2u> ImageType;
    typedef itk::ImageRegion<2u> RegionType;

    virtual ~BadBlockDetector() {}
    // True when the region may be matched, false when it counts as background.
    virtual bool ok(const ImageType* image, const RegionType& region) const = 0;
};

// For images whose background was cut to zero: refuses a region in which more than the
// proportion of pixels lie at or below the background level. An empty region passes.
template <class TPixel>
class ZeroBackgroundBadBlockDetector : public BadBlockDetector<TPixel>
{
public:
    typedef typename BadBlockDetector<TPixel>::ImageType ImageType;
    typedef typename BadBlockDetector<TPixel>::RegionType RegionType;

    ZeroBackgroundBadBlockDetector(double blackProportionThreshold, TPixel blackThreshold)
        : _blackProportionThreshold(blackProportionThreshold), _blackThreshold(blackThreshold)
    {}
    ~ZeroBackgroundBadBlockDetector() override {}
    bool ok(const ImageType* image, const RegionType& region) const override;

private:
    double _blackProportionThreshold;
    TPixel _blackThreshold;
};

// For images with another background level: refuses a region whose mean lies at least
// the proportion times the reference deviation below the reference mean.
template <class TPixel>
class AnyBackgroundBadBlockDetector : public BadBlockDetector<TPixel>
{
public:
    typedef typename BadBlockDetector<TPixel>::ImageType ImageType;
    typedef typename BadBlockDetector<TPixel>::RegionType RegionType;

    AnyBackgroundBadBlockDetector(double blackProportionThreshold, double mean, double std)
        : _blackProportionThreshold(blackProportionThreshold), _mean(mean), _std(std)
    {}
    ~AnyBackgroundBadBlockDetector() override {}
    bool ok(const ImageType* image, const RegionType& region) const override;

private:
    double _blackProportionThreshold;
    double _mean;
    double _std;
};

// The test the block matching uses for one image: zero-background (level 1e-5) when
// zeroBackgroundDetection is set, else any-background with the mean and population
// deviation of a central reference window (a third of the width square, cut to the
// height). The proportion is the setting's float value, widened.
template <class TPixel>
std::unique_ptr<BadBlockDetector<TPixel>> makeBadBlockDetector(const itk::Image<TPixel, 2u>* image,
                                                               bool zeroBackgroundDetection, float proportion);

extern template class BadBlockDetector<float>;
extern template class ZeroBackgroundBadBlockDetector<float>;
extern template class AnyBackgroundBadBlockDetector<float>;
extern template std::unique_ptr<BadBlockDetector<float>> makeBadBlockDetector<float>(const itk::Image<float, 2u>*, bool,
                                                                                     float);

} // namespace qv

#endif

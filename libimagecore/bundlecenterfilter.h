#ifndef QV_BUNDLECENTERFILTER_H
#define QV_BUNDLECENTERFILTER_H

#include <itkImage.h>
#include <itkPoint.h>

#include <vector>

namespace qv {

// Finds the circular image of the fibre bundle in a frame: background cut, closing (ball of
// radius 10), removal of blobs that cannot hold a disc of radius 50, outline scan, then a
// circle voted by 10000 random point triples (fixed seed, so one image always gives one
// answer) whose centre and radius are the lower medians of the votes. Points and centre are
// (column, row) indices of the buffer; the radius is in pixels. Stateless: every call builds
// its own filters and generator, so calls may run on separate threads.
//
// With the logger "processing.bundlecenter" at debug level, the outline points and the
// cleaned mask are dumped into the writable folder (QVLUMORA_WRITE) when it is set.
template <class TPixelType>
class BundleCenterFilter
{
public:
    using ImageType = itk::Image<TPixelType, 2>;
    using PointType = itk::Point<double, 2>;
    // Masks: foreground 4294967295, background 0.
    using BinaryImageType = itk::Image<unsigned int, 2>;

    BundleCenterFilter() {}

    // Writes centre and radius, or throws qv::ProcessingException ("BUNDLECENTERFILTER", or
    // the background cut's "BKGCUT") and leaves them untouched.
    void findBundle(const ImageType* image, PointType& center, double& radius) const;
    // Appends the outline points of the bundle.
    void computePoints(const ImageType* image, std::vector<PointType>& points) const;
    // False with fewer than 10 points or without a usable triple; the outputs are written
    // only on success.
    bool fitCircle(const std::vector<PointType>& points, PointType& center, double& radius) const;
};

extern template class BundleCenterFilter<float>;

} // namespace qv

#endif

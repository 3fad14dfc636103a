#ifndef QV_ZRVPARTIALFREEFORMMOSAICBUILDER_H
#define QV_ZRVPARTIALFREEFORMMOSAICBUILDER_H

#include <itkDefaultStaticMeshTraits.h>
#include <itkImage.h>
#include <itkPointSet.h>
#include <itkRegionOfInterestImageFilter.h>

#include <boost/function.hpp>
#include <boost/numeric/ublas/matrix.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

namespace qv {

// Accumulates fibre frames (one value per point, positions in mosaic coordinates) into a
// value image and a weight image on one pixel grid, so that a frame can be added or removed
// at the cost of one pixel per point, and builds normalised-Gaussian mosaics of any region
// from them. The canvas grows with zeros when a frame falls outside it; it never shrinks.
//
// Pixel of a point: floor((position - origin) / spacing + 0.5) per axis. Every frame of a
// run has the same points (one per fibre); its pixel offsets are cached per frame until the
// canvas grows. Frames whose number or point count exceeds what init() sized raise
// RecoverableException "MOSMAKER" (logged on "mosaicing.mosaicmaker"); points with a
// non-finite position are skipped. Not thread-safe.
template <class TValue, class TCoordRep, class TImagePixel>
class PartialFreeFormMosaicBuilder
{
public:
    typedef itk::DefaultStaticMeshTraits<TValue, 2, 2, TCoordRep> MeshTraitsType;
    typedef itk::PointSet<TValue, 2, MeshTraitsType> PointSetType;
    typedef typename PointSetType::Pointer PointSetPointer;
    typedef itk::Image<TImagePixel, 2> ImageType;
    typedef typename ImageType::RegionType RegionType;
    typedef typename ImageType::SizeType SizeType;
    typedef typename ImageType::SpacingType SpacingType;
    typedef boost::function<PointSetPointer(std::uint32_t)> GeneratorType;

    PartialFreeFormMosaicBuilder();

    // Makes the canvas around frames 0 .. nbFrame - 1 (margin pixels on every side) and adds
    // them. nbFrame 0 only sets the margin.
    void init(std::uint32_t nbFrame, const GeneratorType& gen, const SpacingType& spacing, std::int32_t margin);
    void addFrame(std::uint32_t frameId, const PointSetType* pset);
    // pset must be the point set added for frameId; points off the canvas are skipped.
    void removeFrame(std::uint32_t frameId, const PointSetType* pset);
    void removeAllFrames();

    // Occupied pixels as index (minx, miny) and size (maxx - minx, maxy - miny): one less
    // than the span. Empty: index (width, height), size (0, 0).
    RegionType computeTightBounds() const;

    // T = float or signed 16-bit (rounded half up, saturated). Smooths only the region, so
    // values near its border see its edge: callers widen it.
    template <class T>
    typename itk::Image<T, 2>::Pointer buildMosaic(const RegionType& region);

    void setSigma(double sigma)
    {
        _sigma = sigma;
        if (!_userThreshold)
            _threshold = defaultThreshold();
    }
    void setOutsideValue(float value) { _outsideValue = value; }

    // Normalised 2-D Gaussian of unit sigma at 3.5 sigma: exp(-6.125) / (2 pi).
    static double defaultThreshold() { return std::exp(-6.125) / (2.0 * 3.141592653589793); }

    std::uint32_t margin() const { return _margin; }
    double sigma() const { return _sigma; }
    double threshold() const { return _threshold; }
    const ImageType* valueImage() const { return _valueImg; }
    const ImageType* weightImage() const { return _weightImg; }
    // Whether frameId's cached offsets are valid.
    bool offsetsAvailable(std::uint32_t frameId) const
    {
        return frameId < _offsetAvailability.size() && _offsetAvailability[frameId];
    }

protected:
    // Value over weight where the weight is above the threshold (strictly), else the outside
    // value; in place for T = TImagePixel. A NaN weight is outside.
    template <class T>
    typename itk::Image<T, 2>::Pointer _divide(ImageType* subval, const ImageType* subweight) const;

private:
    typedef itk::RegionOfInterestImageFilter<ImageType, ImageType> ExtractFilterType;

    void _enlargeMosaic(const SizeType& lowerBoundPadding, const SizeType& upperBoundPadding);
    void _checkFrame(std::uint32_t frameId, const PointSetType* pset) const;

    // The canvas as the per-point loops read it; stale once the canvas grows.
    struct Grid
    {
        Grid(ImageType* valueImg, ImageType* weightImg);
        // Nearest pixel of a point; false for a non-finite position.
        bool pixel(const typename PointSetType::PointType& p, std::int64_t& x, std::int64_t& y) const;
        double origin[2];
        double spacing[2];
        std::int64_t width;
        std::int64_t height;
        TImagePixel* value;
        TImagePixel* weight;
    };

    std::uint32_t _margin;
    double _sigma;
    bool _userThreshold;
    double _threshold;
    float _outsideValue;
    typename ImageType::Pointer _weightImg;
    typename ImageType::Pointer _valueImg;
    typename ExtractFilterType::Pointer _extractFilter;
    boost::numeric::ublas::matrix<std::uint32_t> _offsets;
    std::vector<bool> _offsetAvailability;
};

extern template class PartialFreeFormMosaicBuilder<float, double, float>;
extern template itk::Image<float, 2>::Pointer PartialFreeFormMosaicBuilder<float, double, float>::buildMosaic<float>(
    const RegionType&);
extern template itk::Image<short, 2>::Pointer PartialFreeFormMosaicBuilder<float, double, float>::buildMosaic<short>(
    const RegionType&);

} // namespace qv

#endif

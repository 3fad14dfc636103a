#ifndef QV_ITKIMAGEREADER_H
#define QV_ITKIMAGEREADER_H

#include <libmoviestore/imagereader.h>

#include <itkDefaultStaticMeshTraits.h>
#include <itkImage.h>
#include <itkIndex.h>
#include <itkVector.h>
#include <itkVectorContainer.h>

#include <QString>
#include <vector>

namespace qv {

// The movie reader with conversions of the open movie into ITK data objects: frames as
// 2-D images, fibre centres as points or raster indexes, fibre values as point data.
// Adds no state to the base; one reader serves one thread at a time.
// Instances: TPixelType int, short, unsigned short, float, double; TCoordRepType double.
template <class TPixelType, class TCoordRepType = double>
class ItkImageReader : public ImageReader
{
public:
    enum CoordinatesMode
    {
        // One unit per pixel.
        RasterCoordinatesUnitSpacing = 0,
        // Units of the movie's field of view (micrometres): spacing (fovx / width, fovy / height).
        RasterCoordinatesSpacingFromFOV = 1
    };

    typedef itk::Image<TPixelType, 2> ImageType;
    typedef typename ImageType::Pointer ImagePointer;
    typedef itk::Vector<double, 2> SpacingType;

    // The containers of an itk::PointSet<TPixelType, 2, MeshTraits>.
    typedef itk::DefaultStaticMeshTraits<TPixelType, 2, 2, TCoordRepType, float, TPixelType> MeshTraits;
    typedef typename MeshTraits::PointsContainer PointsContainer;
    typedef typename PointsContainer::Pointer PointsContainerPointer;
    typedef typename MeshTraits::PointDataContainer PointDataContainer;
    typedef typename PointDataContainer::Pointer PointDataContainerPointer;
    typedef itk::VectorContainer<unsigned int, itk::Index<2>> FibersIndexContainer;
    typedef typename FibersIndexContainer::Pointer FibersIndexContainerPointer;

    // Both take a clone of the process-wide reconstruction service, if one is installed.
    ItkImageReader();
    // Opens fileName; the base's qv::IOFileException passes through.
    explicit ItkImageReader(const QString& fileName);

    // Spacing from the field of view; (1, 1) and false when width, height, "fovx" or
    // "fovy" is missing, or when the quotients are not finite and positive.
    bool getSpacing(SpacingType& spacing) const;

    // The movie's bundle box ("bbox_min_x" ... "bbox_max_y") as an ITK box without points: raster
    // pixels, or field-of-view units with RasterCoordinatesSpacingFromFOV when "fovx" and "fovy"
    // exist. False, box untouched, for a null box or a movie without size or bundle box.
    template <class TBoundingBox>
    bool getITKBundleBoundingBox(itk::SmartPointer<TBoundingBox> bbox, CoordinatesMode coordmode) const
    {
        int w = 0, h = 0;
        std::vector<float> box;
        if (!bbox || !width(w) || !height(h) || !getBundleBoundingBox(box))
            return false;
        double scale[2] = {1.0, 1.0};
        float fovx = 0, fovy = 0;
        if (coordmode == RasterCoordinatesSpacingFromFOV && attribute(QStringLiteral("fovx"), fovx) &&
            attribute(QStringLiteral("fovy"), fovy)) {
            scale[0] = static_cast<double>(fovx) / w;
            scale[1] = static_cast<double>(fovy) / h;
        }
        typename TBoundingBox::PointType lo, hi;
        for (unsigned int i = 0; i < 2; ++i) {
            lo[i] = static_cast<typename TBoundingBox::CoordRepType>(box[i] * scale[i]);
            hi[i] = static_cast<typename TBoundingBox::CoordRepType>(box[i + 2] * scale[i]);
        }
        bbox->SetMinimum(lo);
        bbox->SetMaximum(hi);
        // Without points the bounds just set stay.
        bbox->ComputeBoundingBox();
        return true;
    }

    // Reads frame idx into image (created when null, its buffer kept while the frame size
    // does not change). False when the movie's size or pixel type is unknown, the frame
    // cannot be read, or its pixel type cannot be converted.
    bool getITKFrame(ImagePointer& image, unsigned int idx, CoordinatesMode coordmode);

    // Fibre centres for mode as points (pixel units, or field-of-view units when asked
    // and known). False, with the container emptied, when there are no fibres.
    bool getITKPointsContainer(PointsContainerPointer points, CoordinatesMode coordmode, FiberFilteringMode mode);
    // Fibre centres for mode rounded to raster indexes (column, row).
    bool getITKFibersIndexContainer(FibersIndexContainerPointer indexes, FiberFilteringMode mode);
    // Values of frame idx at the given element offsets (row * width + column), converted
    // to TPixelType. An offset outside the frame gives false and a log entry.
    bool getPointDataFromOffsets(std::vector<TPixelType>& pointdata, const std::vector<unsigned int>& offsets,
                                 unsigned int idx);
    bool getITKPointDataContainerFromOffsets(PointDataContainerPointer pointdata,
                                             const std::vector<unsigned int>& offsets, unsigned int idx);
    // Values of frame idx at the fibres of mode, in the order of the fibre list.
    bool getITKPointDataContainer(PointDataContainerPointer pointdata, unsigned int idx, FiberFilteringMode mode);

private:
    // Whether frames of the stored type can be converted; logs why not.
    bool _convertiblePixelType(QVImagePixelType type) const;
};

} // namespace qv

#endif

#ifndef LIBTILEMERGE_ZRVVECTORFRAME_H
#define LIBTILEMERGE_ZRVVECTORFRAME_H

#include <itkBoundingBox.h>
#include <itkDefaultStaticMeshTraits.h>
#include <itkImage.h>
#include <itkPointSet.h>
#include <itkPointSetToImageFilter.h>

namespace itk {

// One frame as a point set: a point per fibre at its centre, the fibre's value as point
// data (same length and order as the points), plus the frame on a pixel grid (the
// "interpolation"), an optional filter that can make that image from the points, and the
// mean fibre diameter in point units (0 or less, or NaN: unset).
//
// Initialize() keeps the points and the point data. Without an image it runs the grid
// interpolator, takes its first output as the image (cut from the filter's pipeline, so
// the frame and the filter do not hold each other) and estimates the diameter; with an
// image it estimates the diameter only when none is set.
template <typename TPixelType, typename TCoordType, typename TImageType>
class VectorFrame : public PointSet<TPixelType, TImageType::ImageDimension,
                                    DefaultStaticMeshTraits<TPixelType, TImageType::ImageDimension,
                                                            TImageType::ImageDimension, TCoordType, float, TPixelType>>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(VectorFrame);

    static constexpr unsigned int PointDimension = TImageType::ImageDimension;
    using MeshTraits =
        DefaultStaticMeshTraits<TPixelType, PointDimension, PointDimension, TCoordType, float, TPixelType>;
    using Self = VectorFrame;
    using Superclass = PointSet<TPixelType, PointDimension, MeshTraits>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;

    using ImageType = TImageType;
    using ImagePointer = typename ImageType::Pointer;
    using GridInterpolatorType = PointSetToImageFilter<Self, ImageType>;
    using GridInterpolatorPointer = typename GridInterpolatorType::Pointer;
    using PointsContainer = typename Superclass::PointsContainer;
    using PointDataContainer = typename Superclass::PointDataContainer;
    using BoundingBoxType =
        BoundingBox<typename Superclass::PointIdentifier, PointDimension, TCoordType, PointsContainer>;

    itkNewMacro(Self);
    itkTypeMacro(VectorFrame, PointSet);

    virtual void SetGridInterpolator(GridInterpolatorType* interpolator);
    virtual GridInterpolatorType* GetGridInterpolator();
    virtual void SetInterpolation(ImageType* image);
    virtual ImageType* GetInterpolation();
    virtual const ImageType* GetInterpolation() const;
    itkGetConstMacro(FiberDiameter, double);
    itkSetMacro(FiberDiameter, double);

    void Initialize() override;

    // Bounds of the current points (a point set keeps none of its own); recomputed at every
    // call, empty bounds without points.
    const BoundingBoxType* GetBoundingBox() const;

protected:
    VectorFrame();
    ~VectorFrame() override;
    void PrintSelf(std::ostream& os, Indent indent) const override;

private:
    ImagePointer m_Interpolation;
    GridInterpolatorPointer m_GridInterpolator;
    double m_FiberDiameter = 0.0;
    typename BoundingBoxType::Pointer m_BoundingBox;
};

extern template class VectorFrame<float, double, Image<float, 2u>>;

} // namespace itk

#endif

/*
 * Ties a frame's points to its grid image and fibre diameter. The setters only store a value and
 * mark the frame modified; Initialize does the work, so the points and either an image or an
 * interpolator must be in place before it runs. Its diameter estimate goes through GetBoundingBox,
 * which reads the current points.
 */
#ifndef LIBTILEMERGE_ZRVVECTORFRAME_HXX
#define LIBTILEMERGE_ZRVVECTORFRAME_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/zrvVectorFrame.h>

#include <cmath>

namespace itk {

template <typename TPixelType, typename TCoordType, typename TImageType>
VectorFrame<TPixelType, TCoordType, TImageType>::VectorFrame() : m_BoundingBox(BoundingBoxType::New())
{}

template <typename TPixelType, typename TCoordType, typename TImageType>
VectorFrame<TPixelType, TCoordType, TImageType>::~VectorFrame()
{
    m_GridInterpolator = nullptr;
    m_Interpolation = nullptr;
}

template <typename TPixelType, typename TCoordType, typename TImageType>
void VectorFrame<TPixelType, TCoordType, TImageType>::SetGridInterpolator(GridInterpolatorType* interpolator)
{
    itkDebugMacro("setting GridInterpolator to " << interpolator);
    if (m_GridInterpolator != interpolator) {
        m_GridInterpolator = interpolator;
        this->Modified();
    }
}

template <typename TPixelType, typename TCoordType, typename TImageType>
auto VectorFrame<TPixelType, TCoordType, TImageType>::GetGridInterpolator() -> GridInterpolatorType*
{
    itkDebugMacro("returning GridInterpolator address " << m_GridInterpolator);
    return m_GridInterpolator.GetPointer();
}

// Setting null makes the next Initialize run the interpolator again, which also replaces a
// diameter set earlier.
template <typename TPixelType, typename TCoordType, typename TImageType>
void VectorFrame<TPixelType, TCoordType, TImageType>::SetInterpolation(ImageType* image)
{
    itkDebugMacro("setting Interpolation to " << image);
    if (m_Interpolation != image) {
        m_Interpolation = image;
        this->Modified();
    }
}

template <typename TPixelType, typename TCoordType, typename TImageType>
auto VectorFrame<TPixelType, TCoordType, TImageType>::GetInterpolation() -> ImageType*
{
    itkDebugMacro("returning Interpolation address " << m_Interpolation);
    return m_Interpolation.GetPointer();
}

template <typename TPixelType, typename TCoordType, typename TImageType>
auto VectorFrame<TPixelType, TCoordType, TImageType>::GetInterpolation() const -> const ImageType*
{
    itkDebugMacro("returning Interpolation address " << m_Interpolation);
    return m_Interpolation.GetPointer();
}

// Although const, this rewrites the one box made in the constructor. The returned pointer stays
// the same, its bounds change with a later call, and two threads must not call it on one frame at
// once.
template <typename TPixelType, typename TCoordType, typename TImageType>
auto VectorFrame<TPixelType, TCoordType, TImageType>::GetBoundingBox() const -> const BoundingBoxType*
{
    const PointsContainer* points = this->GetPoints();
    // Without points an empty container takes the place of the points from an earlier call, so old
    // bounds do not linger.
    if (points)
        m_BoundingBox->SetPoints(points);
    else
        m_BoundingBox->SetPoints(PointsContainer::New());
    m_BoundingBox->ComputeBoundingBox();
    return m_BoundingBox.GetPointer();
}

// Does not call the base class version, which would release the points and point data needed here.
template <typename TPixelType, typename TCoordType, typename TImageType>
void VectorFrame<TPixelType, TCoordType, TImageType>::Initialize()
{
    if (m_Interpolation) {
        // NaN fails this comparison just as 0 and negative values do, so an earlier estimate made
        // without points is tried again.
        if (m_FiberDiameter > 0.0)
            return;
    } else {
        if (!m_GridInterpolator)
            QV_ITK_EXCEPTION(<< "GridInterpolator is not present");
        m_GridInterpolator->SetInput(this);
        m_Interpolation =
            m_GridInterpolator->GetNumberOfIndexedOutputs() > 0 ? m_GridInterpolator->GetOutput(0) : nullptr;
        // The filter's input would hold this frame alive for as long as the frame holds the
        // filter: drop it whatever Update does.
        struct DropInput
        {
            GridInterpolatorType* filter;
            // Runs at the end of the else block, after the image is disconnected, and also while
            // an exception leaves Update.
            ~DropInput() { filter->SetInput(0, nullptr); }
        } dropInput {m_GridInterpolator.GetPointer()};
        m_GridInterpolator->Update();
        // After this the filter makes itself a new output, so running it again for another frame
        // does not overwrite this image.
        if (m_Interpolation)
            m_Interpolation->DisconnectPipeline();
    }

    // Hexagonal packing: N cells of area (sqrt(3)/2) d^2 cover the bounding box.
    const PointsContainer* points = this->GetPoints();
    // Kept as a double so that a frame without points divides 0 by 0 below and gets NaN, the unset
    // value, with no integer division.
    const double n = points ? static_cast<double>(points->Size()) : 0.0;
    const typename BoundingBoxType::BoundsArrayType& b = GetBoundingBox()->GetBounds();
    // The bounds are ordered min x, max x, min y, max y. This is the box area times sqrt(3), not
    // yet a cell area; the next line solves for d. A 100 by 100 box with 10000 points gives
    // 17320.5, then 17320.5 / 60000 = 0.2887, whose root doubled is about 1.075.
    const double area = (b[1] - b[0]) * 1.7320508075688772 * (b[3] - b[2]);
    m_FiberDiameter = 2.0 * std::sqrt(area / (6.0 * n));
    this->Modified();
}

template <typename TPixelType, typename TCoordType, typename TImageType>
void VectorFrame<TPixelType, TCoordType, TImageType>::PrintSelf(std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    // The image and the filter are printed as addresses only, not their contents.
    os << indent << "Interpolation: " << m_Interpolation.GetPointer() << std::endl;
    os << indent << "Interpolator: " << m_GridInterpolator.GetPointer() << std::endl;
    os << indent << "Mean Fiber Diameter: " << m_FiberDiameter << std::endl;
}

} // namespace itk

#endif

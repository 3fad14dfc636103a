#ifndef LIBTILEMERGE_ITKVECTORLINEARINTERPOLATENEARESTNEIGHBOREXTRAPOLATEIMAGEFUNCTION_H
#define LIBTILEMERGE_ITKVECTORLINEARINTERPOLATENEARESTNEIGHBOREXTRAPOLATEIMAGEFUNCTION_H

#include <itkVectorInterpolateImageFunction.h>

namespace qvitk {

// Multilinear interpolation of a vector image inside its buffered region, nearest-neighbour
// extrapolation outside it, dimension by dimension (a coordinate beyond the first or last pixel
// is held there). Every point and continuous index counts as inside the buffer, so warpers and
// resamplers always get a value; IsInsideBuffer of an integer index keeps ITK's real test.
// Reads only pixels of non-zero weight, all inside the buffered region recorded by
// SetInputImage. Evaluation without an input image throws itk::ExceptionObject. Const and
// stateless: one instance may be evaluated from several threads while the image is unchanged.
template <typename TInputImage, typename TCoordRep = double>
class ITK_TEMPLATE_EXPORT VectorLinearInterpolateNearestNeighborExtrapolateImageFunction
    : public itk::VectorInterpolateImageFunction<TInputImage, TCoordRep>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(VectorLinearInterpolateNearestNeighborExtrapolateImageFunction);

    typedef VectorLinearInterpolateNearestNeighborExtrapolateImageFunction Self;
    typedef itk::VectorInterpolateImageFunction<TInputImage, TCoordRep> Superclass;
    typedef itk::SmartPointer<Self> Pointer;
    typedef itk::SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(VectorLinearInterpolateNearestNeighborExtrapolateImageFunction, VectorInterpolateImageFunction);

    static constexpr unsigned int ImageDimension = Superclass::ImageDimension;
    typedef typename Superclass::InputImageType InputImageType;
    typedef typename Superclass::PixelType PixelType;
    typedef typename Superclass::OutputType OutputType;
    typedef typename Superclass::IndexType IndexType;
    typedef typename Superclass::PointType PointType;
    typedef typename Superclass::ContinuousIndexType ContinuousIndexType;

    // The number of grid neighbours of a position, 2^D.
    static constexpr unsigned long m_Neighbors = 1ul << ImageDimension;

    OutputType Evaluate(const PointType& point) const override;
    OutputType EvaluateAtContinuousIndex(const ContinuousIndexType& index) const override;
    OutputType EvaluateAtIndex(const IndexType& index) const override;

    using Superclass::IsInsideBuffer;
    bool IsInsideBuffer(const ContinuousIndexType&) const override { return true; }
    bool IsInsideBuffer(const PointType&) const override { return true; }

protected:
    VectorLinearInterpolateNearestNeighborExtrapolateImageFunction() = default;
    ~VectorLinearInterpolateNearestNeighborExtrapolateImageFunction() override = default;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
    void _requireImage() const;
};

} // namespace qvitk

#ifndef ITK_MANUAL_INSTANTIATION
#include <libtilemerge/itkVectorLinearInterpolateNearestNeighborExtrapolateImageFunction.hxx>
#endif

#include <itkImage.h>
#include <itkVector.h>

namespace qvitk {
extern template class VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<
    itk::Image<itk::Vector<float, 2u>, 2u>, double>;
extern template class VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<
    itk::Image<itk::Vector<float, 3u>, 3u>, double>;
extern template class VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<
    itk::Image<itk::Vector<double, 2u>, 2u>, double>;
} // namespace qvitk

#endif

#ifndef LIBTILEMERGE_ITKGRIDFORWARDWARPIMAGEFILTER_H
#define LIBTILEMERGE_ITKGRIDFORWARDWARPIMAGEFILTER_H

#include <itkImageToImageFilter.h>

namespace qvitk {

// A picture of a deformation field: grid nodes every 5 pixels (at absolute index multiples of 5,
// negative ones included) are moved forward by the field (physical displacements divided by the
// spacing, rounded half away from zero), and each node is joined by a straight line to its next
// node along every axis, when both map inside the field's requested region. Lines hold the
// foreground value (1), everything else the background value (0).
template <class TDeformationField, class TOutputImage>
class ITK_TEMPLATE_EXPORT GridForwardWarpImageFilter : public itk::ImageToImageFilter<TDeformationField, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(GridForwardWarpImageFilter);

    typedef GridForwardWarpImageFilter Self;
    typedef itk::ImageToImageFilter<TDeformationField, TOutputImage> Superclass;
    typedef itk::SmartPointer<Self> Pointer;
    typedef itk::SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(GridForwardWarpImageFilter, ImageToImageFilter);

    static constexpr unsigned int ImageDimension = TOutputImage::ImageDimension;
    typedef TDeformationField DeformationFieldType;
    typedef TOutputImage OutputImageType;
    typedef typename OutputImageType::PixelType PixelType;

    itkSetMacro(BackgroundValue, PixelType);
    itkGetConstMacro(BackgroundValue, PixelType);
    itkSetMacro(ForegroundValue, PixelType);
    itkGetConstMacro(ForegroundValue, PixelType);

protected:
    GridForwardWarpImageFilter();
    ~GridForwardWarpImageFilter() override = default;

    void PrintSelf(std::ostream& os, itk::Indent indent) const override;
    void GenerateData() override;

private:
    PixelType m_BackgroundValue;
    PixelType m_ForegroundValue;
    unsigned int m_GridPixSpacing;
};

} // namespace qvitk

#ifndef ITK_MANUAL_INSTANTIATION
#include <libtilemerge/itkGridForwardWarpImageFilter.hxx>
#endif

namespace qvitk {
extern template class GridForwardWarpImageFilter<itk::Image<itk::Vector<float, 2u>, 2u>, itk::Image<unsigned char, 2u>>;
extern template class GridForwardWarpImageFilter<itk::Image<itk::Vector<float, 3u>, 3u>, itk::Image<unsigned char, 3u>>;
} // namespace qvitk

#endif

#ifndef LIBTILEMERGE_ITKEXPONENTIALDEFORMATIONFIELDIMAGEFILTER_H
#define LIBTILEMERGE_ITKEXPONENTIALDEFORMATIONFIELDIMAGEFILTER_H

#include <libtilemerge/itkDivideByConstantImageFilter.h>
#include <libtilemerge/itkVectorLinearInterpolateNearestNeighborExtrapolateImageFunction.h>

#include <itkAddImageFilter.h>
#include <itkCastImageFilter.h>
#include <itkImageToImageFilter.h>
#include <itkWarpVectorImageFilter.h>

namespace itk {

// The deformation field of a stationary velocity field's flow at time 1, by scaling and
// squaring: v0 = v / 2^n, then n times v(k+1)(p) = vk(p) + vk(p + vk(p)), the field sampled
// linearly inside and at the nearest edge value outside. Automatic mode derives n from the
// largest vector over the output requested region (n = 0 for a zero field), bounded by
// MaximumNumberOfIterations; otherwise n is that maximum. 2^n is formed in floating point, so
// any count is defined. One update at a time per object.
template <class TInputImage, class TOutputImage>
class ITK_TEMPLATE_EXPORT ExponentialDeformationFieldImageFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(ExponentialDeformationFieldImageFilter);

    typedef ExponentialDeformationFieldImageFilter Self;
    typedef ImageToImageFilter<TInputImage, TOutputImage> Superclass;
    typedef SmartPointer<Self> Pointer;
    typedef SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(ExponentialDeformationFieldImageFilter, ImageToImageFilter);

    typedef TInputImage InputImageType;
    typedef TOutputImage OutputImageType;
    static constexpr unsigned int ImageDimension = TOutputImage::ImageDimension;

    typedef DivideByConstantImageFilter<InputImageType, double, OutputImageType> DivideByConstantType;
    typedef CastImageFilter<InputImageType, OutputImageType> CasterType;
    typedef WarpVectorImageFilter<OutputImageType, OutputImageType, OutputImageType> VectorWarperType;
    typedef qvitk::VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<OutputImageType, double>
        FieldInterpolatorType;
    typedef AddImageFilter<OutputImageType, OutputImageType, OutputImageType> AdderType;

    itkSetMacro(MaximumNumberOfIterations, unsigned int);
    itkGetConstMacro(MaximumNumberOfIterations, unsigned int);
    itkSetMacro(AutomaticNumberOfIterations, bool);
    itkGetConstMacro(AutomaticNumberOfIterations, bool);
    itkBooleanMacro(AutomaticNumberOfIterations);

protected:
    ExponentialDeformationFieldImageFilter();
    ~ExponentialDeformationFieldImageFilter() override = default;

    void PrintSelf(std::ostream& os, Indent indent) const override;
    void GenerateData() override;

private:
    bool m_AutomaticNumberOfIterations;
    unsigned int m_MaximumNumberOfIterations;
    typename DivideByConstantType::Pointer m_Divider;
    typename CasterType::Pointer m_Caster;
    typename VectorWarperType::Pointer m_Warper;
    typename AdderType::Pointer m_Adder;
};

} // namespace itk

#ifndef ITK_MANUAL_INSTANTIATION
#include <libtilemerge/itkExponentialDeformationFieldImageFilter.hxx>
#endif

namespace itk {
extern template class ExponentialDeformationFieldImageFilter<Image<Vector<float, 2u>, 2u>,
                                                             Image<Vector<float, 2u>, 2u>>;
extern template class ExponentialDeformationFieldImageFilter<Image<Vector<double, 2u>, 2u>,
                                                             Image<Vector<double, 2u>, 2u>>;
extern template class ExponentialDeformationFieldImageFilter<Image<Vector<float, 3u>, 3u>,
                                                             Image<Vector<float, 3u>, 3u>>;
} // namespace itk

#endif

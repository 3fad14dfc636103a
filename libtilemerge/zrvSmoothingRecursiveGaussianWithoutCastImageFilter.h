#ifndef LIBTILEMERGE_ZRVSMOOTHINGRECURSIVEGAUSSIANWITHOUTCASTIMAGEFILTER_H
#define LIBTILEMERGE_ZRVSMOOTHINGRECURSIVEGAUSSIANWITHOUTCASTIMAGEFILTER_H

#include <itkImageToImageFilter.h>

namespace itk {

// Gaussian smoothing of a 2-D image (vector pixels included) as two ITK recursive Gaussian
// passes, along x then y, with no cast stage: the pixel type stays the input's real type.
// Sigma is in physical units, as ITK's recursive Gaussian takes it. Works on whole images;
// every dimension needs at least 4 pixels. Keeps the class name of its base.
template <typename TInputImage, typename TOutputImage = TInputImage>
class ITK_TEMPLATE_EXPORT SmoothingRecursiveGaussianWithoutCastImageFilter
    : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(SmoothingRecursiveGaussianWithoutCastImageFilter);

    typedef SmoothingRecursiveGaussianWithoutCastImageFilter Self;
    typedef ImageToImageFilter<TInputImage, TOutputImage> Superclass;
    typedef SmartPointer<Self> Pointer;
    typedef SmartPointer<const Self> ConstPointer;
    typedef TInputImage InputImageType;
    typedef TOutputImage OutputImageType;
    static constexpr unsigned int ImageDimension = TInputImage::ImageDimension;

    itkNewMacro(Self);

    // Both store the value and always mark the filter modified.
    void SetSigma(double sigma);
    void SetNormalizeAcrossScale(bool normalize);
    virtual bool GetNormalizeAcrossScale() const { return m_NormalizeAcrossScale; }

protected:
    SmoothingRecursiveGaussianWithoutCastImageFilter();
    ~SmoothingRecursiveGaussianWithoutCastImageFilter() override = default;

    void GenerateInputRequestedRegion() override;
    void EnlargeOutputRequestedRegion(DataObject* output) override;
    void GenerateData() override;
    void PrintSelf(std::ostream& os, Indent indent) const override;

private:
    double m_Sigma;
    bool m_NormalizeAcrossScale;
};

} // namespace itk

#ifndef ITK_MANUAL_INSTANTIATION
#include <libtilemerge/zrvSmoothingRecursiveGaussianWithoutCastImageFilter.hxx>
#endif

#include <itkImage.h>
#include <itkVector.h>

namespace itk {
extern template class SmoothingRecursiveGaussianWithoutCastImageFilter<Image<Vector<double, 2u>, 2u>>;
} // namespace itk

#endif

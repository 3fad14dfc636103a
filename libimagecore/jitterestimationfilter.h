#ifndef QV_JITTERESTIMATIONFILTER_H
#define QV_JITTERESTIMATIONFILTER_H

#include <libimagecore/imagepixeltypes.h>

#include <itkImage.h>
#include <itkImageToImageFilter.h>

#include <vector>

namespace qv {

// Displacement along y of each image line of a frame (input 0) with respect to a reference
// image of the same scene (input 1, SetInput(1, image)). Output 0 holds, per pixel, the
// first-order displacement in pixels: (frame - reference) / (reference's smoothed
// derivative along y), so that reference(y + d) ~ frame(y). A line's displacement is the
// median over its pixels (those with a non-zero mask value when a mask is set), in
// micrometres (reference's y spacing times pixels); the run's summary is the mean and
// population standard deviation of the lines that keep at least one pixel.
//
// The reference derivative (discrete 5 x 5 first derivative, sigma 0.25 micrometres) is
// computed at the first run and kept for the filter's life. Frame, reference and mask
// must have the same buffered size.
// Failures: ProcessingException, origin IMPROCESS, not logged: "No Input Image",
// "No Reference Image", a size mismatch, a mask that keeps no pixel at all; errors of the
// 5 x 5 filter (its sigma limit: y spacing below 0.2 micrometres) pass through.
// Instance: unsigned 16-bit images, double precision.
template <class TImage, class TPrecision>
class JitterEstimationFilter : public itk::ImageToImageFilter<TImage, itk::Image<TPrecision, 2>>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(JitterEstimationFilter);

    using Self = JitterEstimationFilter;
    using Superclass = itk::ImageToImageFilter<TImage, itk::Image<TPrecision, 2>>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    using InputImageType = TImage;
    using OutputImageType = itk::Image<TPrecision, 2>;
    using DerivativeImageType = itk::Image<TPrecision, 2>;
    using MaskImageType = itk::Image<MaskPixelType, 2>;

    itkNewMacro(Self);
    itkTypeMacro(JitterEstimationFilter, ImageToImageFilter);

    itkGetConstMacro(PixelSigma, double);
    itkGetConstMacro(MeanMuJitter, double);
    itkGetConstMacro(StdMuJitter, double);
    itkSetObjectMacro(MaskImage, MaskImageType);
    virtual MaskImageType* GetMaskImage() const { return m_MaskImage.GetPointer(); }

protected:
    JitterEstimationFilter();
    ~JitterEstimationFilter() override = default;

    // The inputs' requested regions are left as they are.
    void GenerateInputRequestedRegion() override {}
    void GenerateData() override;

private:
    double m_PixelSigma = 0.25; // micrometres
    typename DerivativeImageType::Pointer m_derived_ref_image;
    typename MaskImageType::Pointer m_MaskImage;
    std::vector<double> m_PerLineUmJitters; // micrometres; NaN for a line the mask leaves empty
    double m_MeanMuJitter = 0;
    double m_StdMuJitter = 0;
    bool m_is_reference_set = false;
};

extern template class JitterEstimationFilter<itk::Image<unsigned short, 2>, double>;

} // namespace qv

#endif

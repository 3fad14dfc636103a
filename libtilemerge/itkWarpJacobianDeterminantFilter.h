#ifndef LIBTILEMERGE_ITKWARPJACOBIANDETERMINANTFILTER_H
#define LIBTILEMERGE_ITKWARPJACOBIANDETERMINANTFILTER_H

#include <itkConstNeighborhoodIterator.h>
#include <itkImageToImageFilter.h>
#include <itkZeroFluxNeumannBoundaryCondition.h>

namespace itk {

// For a displacement field u, the determinant of the Jacobian of x -> x + u(x) at every pixel,
// from central differences (the neighbours at +-1, halved; a zero-flux border repeats the edge
// pixel). The differences along dimension d are multiplied by a weight: 1 / spacing[d] while the
// image spacing is used (recomputed at each update; a spacing <= 0 throws), else the weights given.
// The radius sizes the neighbourhood and the margin of the requested input region; it must be at
// least 1 in every dimension. Runs in the filter's work units, each on its own output region.
template <typename TInputImage, typename TOutputImage>
class ITK_TEMPLATE_EXPORT WarpJacobianDeterminantFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(WarpJacobianDeterminantFilter);

    typedef WarpJacobianDeterminantFilter Self;
    typedef ImageToImageFilter<TInputImage, TOutputImage> Superclass;
    typedef SmartPointer<Self> Pointer;
    typedef SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(WarpJacobianDeterminantFilter, ImageToImageFilter);

    static constexpr unsigned int ImageDimension = TInputImage::ImageDimension;
    typedef TInputImage InputImageType;
    typedef TOutputImage OutputImageType;
    typedef typename TOutputImage::PixelType OutputPixelType;
    typedef typename TOutputImage::RegionType OutputImageRegionType;
    typedef ZeroFluxNeumannBoundaryCondition<TInputImage> BoundaryConditionType;
    typedef ConstNeighborhoodIterator<TInputImage, BoundaryConditionType> ConstNeighborhoodIteratorType;
    typedef typename ConstNeighborhoodIteratorType::RadiusType RadiusType;

    // Switching off resets the weights to 1; neither direction marks the filter modified.
    void SetUseImageSpacing(bool f);
    void SetUseImageSpacingOn() { SetUseImageSpacing(true); }
    void SetUseImageSpacingOff() { SetUseImageSpacing(false); }
    virtual bool GetUseImageSpacing() const;

    // data: ImageDimension weights. Switches the image spacing off.
    void SetDerivativeWeights(double data[]);
    virtual const double* GetDerivativeWeights() const { return m_DerivativeWeights; }

    virtual RadiusType GetNeighborhoodRadius() const;
    // Throws itk::ExceptionObject for a component of 0, keeping the previous radius.
    virtual void SetNeighborhoodRadius(RadiusType radius);

    OutputPixelType EvaluateAtNeighborhood(ConstNeighborhoodIteratorType& it) const;

protected:
    WarpJacobianDeterminantFilter();
    ~WarpJacobianDeterminantFilter() override = default;

    void PrintSelf(std::ostream& os, Indent indent) const override;
    void GenerateInputRequestedRegion() override;
    void ThreadedGenerateData(const OutputImageRegionType& outputRegionForThread, ThreadIdType threadId) override;
    void BeforeThreadedGenerateData() override;

private:
    double m_DerivativeWeights[ImageDimension];
    bool m_UseImageSpacing;
    int m_RequestedNumberOfThreads;
    RadiusType m_NeighborhoodRadius;
};

} // namespace itk

#ifndef ITK_MANUAL_INSTANTIATION
#include <libtilemerge/itkWarpJacobianDeterminantFilter.hxx>
#endif

#include <itkImage.h>
#include <itkVector.h>

namespace itk {
extern template class WarpJacobianDeterminantFilter<Image<Vector<float, 2u>, 2u>, Image<float, 2u>>;
extern template class WarpJacobianDeterminantFilter<Image<Vector<float, 3u>, 3u>, Image<float, 3u>>;
} // namespace itk

#endif

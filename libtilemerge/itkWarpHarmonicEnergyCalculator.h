#ifndef LIBTILEMERGE_ITKWARPHARMONICENERGYCALCULATOR_H
#define LIBTILEMERGE_ITKWARPHARMONICENERGYCALCULATOR_H

#include <itkConstNeighborhoodIterator.h>
#include <itkImageRegion.h>
#include <itkObject.h>
#include <itkZeroFluxNeumannBoundaryCondition.h>

namespace qvitk {

// The harmonic energy of a displacement field: the mean, over a region, of the squared
// Frobenius norm of its spatial derivative by central differences (the neighbours at +-1,
// halved; a zero-flux border repeats the edge pixel), the differences along dimension d
// multiplied by a weight (1 / spacing[d] while the image spacing is used, else the weights
// given). The region is the image's requested region at each Compute() until SetRegion is
// called; it must lie inside the buffered region. An empty region gives 0. A failing Compute()
// keeps the previous energy. Single-threaded.
template <typename TInputImage>
class ITK_TEMPLATE_EXPORT WarpHarmonicEnergyCalculator : public itk::Object
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(WarpHarmonicEnergyCalculator);

    typedef WarpHarmonicEnergyCalculator Self;
    typedef itk::Object Superclass;
    typedef itk::SmartPointer<Self> Pointer;
    typedef itk::SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(WarpHarmonicEnergyCalculator, Object);

    static constexpr unsigned int ImageDimension = TInputImage::ImageDimension;
    typedef TInputImage ImageType;
    typedef typename TInputImage::ConstPointer ImageConstPointer;
    typedef itk::ImageRegion<ImageDimension> RegionType;
    typedef itk::ZeroFluxNeumannBoundaryCondition<TInputImage> BoundaryConditionType;
    typedef itk::ConstNeighborhoodIterator<TInputImage, BoundaryConditionType> ConstNeighborhoodIteratorType;
    typedef typename ConstNeighborhoodIteratorType::RadiusType RadiusType;

    // Switching off resets the weights to 1; neither direction marks the object modified.
    void SetUseImageSpacing(bool f);
    void SetUseImageSpacingOn() { SetUseImageSpacing(true); }
    void SetUseImageSpacingOff() { SetUseImageSpacing(false); }
    virtual bool GetUseImageSpacing() const;

    // data: ImageDimension weights. Switches the image spacing off.
    void SetDerivativeWeights(double data[]);
    virtual const double* GetDerivativeWeights() const { return m_DerivativeWeights; }

    // Throws itk::ExceptionObject for a null image.
    virtual void SetImage(const TInputImage* image);
    void SetRegion(const RegionType& region);

    // Throws itk::ExceptionObject for a spacing <= 0 while the spacing is used, or a region
    // outside the image's buffered region.
    void Compute();
    virtual double GetHarmonicEnergy() const;

    virtual RadiusType GetNeighborhoodRadius() const;
    // Throws itk::ExceptionObject for a component of 0, keeping the previous radius.
    virtual void SetNeighborhoodRadius(RadiusType radius);

    double EvaluateAtNeighborhood(ConstNeighborhoodIteratorType& it) const;

protected:
    WarpHarmonicEnergyCalculator();
    ~WarpHarmonicEnergyCalculator() override = default;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
    double m_HarmonicEnergy;
    ImageConstPointer m_Image;
    RegionType m_Region;
    bool m_RegionSetByUser;
    bool m_UseImageSpacing;
    double m_DerivativeWeights[ImageDimension];
    RadiusType m_NeighborhoodRadius;
};

} // namespace qvitk

#ifndef ITK_MANUAL_INSTANTIATION
#include <libtilemerge/itkWarpHarmonicEnergyCalculator.hxx>
#endif

#include <itkImage.h>
#include <itkVector.h>

namespace qvitk {
extern template class WarpHarmonicEnergyCalculator<itk::Image<itk::Vector<float, 2u>, 2u>>;
extern template class WarpHarmonicEnergyCalculator<itk::Image<itk::Vector<float, 3u>, 3u>>;
} // namespace qvitk

#endif

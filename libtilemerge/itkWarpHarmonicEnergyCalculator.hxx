/*
 * Measures how strongly a displacement field varies over a region, as one mean value. The setters
 * only store settings; Compute settles the region and weights, sums EvaluateAtNeighborhood over
 * the pixels and stores the mean for GetHarmonicEnergy. A changed setting or image therefore shows
 * in the energy only after another Compute.
 */
#ifndef LIBTILEMERGE_ITKWARPHARMONICENERGYCALCULATOR_HXX
#define LIBTILEMERGE_ITKWARPHARMONICENERGYCALCULATOR_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/itkWarpHarmonicEnergyCalculator.h>
#include <libtilemerge/warpfieldderivatives.h>

#include <itkNeighborhoodAlgorithm.h>

#include <cmath>

namespace qvitk {

// Starts with an empty image instead of null. As SetImage refuses null, m_Image can be
// dereferenced everywhere without a check, and Compute on the untouched object gives 0.
template <typename TInputImage>
WarpHarmonicEnergyCalculator<TInputImage>::WarpHarmonicEnergyCalculator()
    : m_HarmonicEnergy(0.0), m_Image(TInputImage::New()), m_RegionSetByUser(false), m_UseImageSpacing(true)
{
    for (unsigned int d = 0; d < ImageDimension; ++d)
        m_DerivativeWeights[d] = 1.0;
    m_NeighborhoodRadius.Fill(1);
}

template <typename TInputImage>
void WarpHarmonicEnergyCalculator<TInputImage>::SetUseImageSpacing(bool f)
{
    // This return also protects weights from SetDerivativeWeights: switching off when already off
    // does not reset them to 1.
    if (f == m_UseImageSpacing)
        return;
    if (!f) {
        for (unsigned int d = 0; d < ImageDimension; ++d)
            m_DerivativeWeights[d] = 1.0;
    }
    m_UseImageSpacing = f;
}

template <typename TInputImage>
bool WarpHarmonicEnergyCalculator<TInputImage>::GetUseImageSpacing() const
{
    itkDebugMacro("returning UseImageSpacing of " << m_UseImageSpacing);
    return m_UseImageSpacing;
}

template <typename TInputImage>
void WarpHarmonicEnergyCalculator<TInputImage>::SetDerivativeWeights(double data[])
{
    // Must be off, or the next Compute would overwrite the given weights with those from the
    // spacing.
    m_UseImageSpacing = false;
    if (warpfield::storeWeights(m_DerivativeWeights, data))
        this->Modified();
}

template <typename TInputImage>
void WarpHarmonicEnergyCalculator<TInputImage>::SetImage(const TInputImage* image)
{
    itkDebugMacro("setting Image to " << image);
    if (!image)
        QV_ITK_EXCEPTION(<< "The image must not be null.");
    // Compares pointers, so new pixel values in the same image do not mark the object modified;
    // Compute reads them anyway.
    if (m_Image != image) {
        m_Image = image;
        this->Modified();
    }
}

// Stored unchecked; Compute tests it against the buffer. No member clears the flag, so the object
// stays with user regions from here on.
template <typename TInputImage>
void WarpHarmonicEnergyCalculator<TInputImage>::SetRegion(const RegionType& region)
{
    m_Region = region;
    m_RegionSetByUser = true;
}

template <typename TInputImage>
double WarpHarmonicEnergyCalculator<TInputImage>::GetHarmonicEnergy() const
{
    itkDebugMacro("returning HarmonicEnergy of " << m_HarmonicEnergy);
    return m_HarmonicEnergy;
}

template <typename TInputImage>
typename WarpHarmonicEnergyCalculator<TInputImage>::RadiusType WarpHarmonicEnergyCalculator<
    TInputImage>::GetNeighborhoodRadius() const
{
    itkDebugMacro("returning NeighborhoodRadius of " << m_NeighborhoodRadius);
    return m_NeighborhoodRadius;
}

template <typename TInputImage>
void WarpHarmonicEnergyCalculator<TInputImage>::SetNeighborhoodRadius(RadiusType radius)
{
    itkDebugMacro("setting NeighborhoodRadius to " << radius);
    // The central differences read the neighbours at +-1, which a radius of 0 would not hold.
    if (!warpfield::radiusHoldsNeighbours<ImageDimension>(radius))
        QV_ITK_EXCEPTION(<< "The neighborhood radius must be at least 1 in every dimension; got " << radius << ".");
    if (radius != m_NeighborhoodRadius) {
        m_NeighborhoodRadius = radius;
        this->Modified();
    }
}

template <typename TInputImage>
void WarpHarmonicEnergyCalculator<TInputImage>::Compute()
{
    if (!m_RegionSetByUser)
        m_Region = m_Image->GetRequestedRegion();
    if (m_UseImageSpacing) {
        // Runs before the test for an empty region, so an unusable spacing throws even when there
        // are no pixels. The weights are refreshed here and nowhere else while the spacing is in
        // use.
        const int failing = warpfield::weightsFromSpacing(m_DerivativeWeights, m_Image->GetSpacing());
        if (failing >= 0)
            QV_ITK_EXCEPTION(<< "Image spacing in dimension " << failing << " is zero.");
    }
    // Also the divisor of the mean, hence the early return for 0.
    const itk::SizeValueType pixels = m_Region.GetNumberOfPixels();
    if (pixels == 0) {
        m_HarmonicEnergy = 0.0;
        return;
    }
    // The iterators read without bounds checks inside the region.
    if (!m_Image->GetBufferedRegion().IsInside(m_Region))
        QV_ITK_EXCEPTION(<< "The region " << m_Region << " is not inside the buffered region "
                         << m_Image->GetBufferedRegion() << ".");

    double sum = 0.0;
    itk::NeighborhoodAlgorithm::ImageBoundaryFacesCalculator<TInputImage> calculator;
    // Splits the region into an inner part, whose neighbourhoods lie wholly in the buffer, and
    // border strips, so that only the strips pay for the boundary condition. The parts do not
    // overlap, so each pixel is summed once.
    const auto faces = calculator(m_Image, m_Region, m_NeighborhoodRadius);
    for (const auto& face : faces) {
        ConstNeighborhoodIteratorType it(m_NeighborhoodRadius, m_Image, face);
        for (it.GoToBegin(); !it.IsAtEnd(); ++it)
            sum += EvaluateAtNeighborhood(it);
    }
    // Assigned only after the whole sum, which is why an exception above leaves the old energy in
    // place.
    m_HarmonicEnergy = sum / static_cast<double>(pixels);
}

// Uses the weights as they stand, so a direct call relies on an earlier Compute or
// SetDerivativeWeights. With weight 0.5, neighbours 1.0 and 1.4 give 0.2 * 0.5 = 0.1, which adds
// 0.01 to the squares.
template <typename TInputImage>
double WarpHarmonicEnergyCalculator<TInputImage>::EvaluateAtNeighborhood(ConstNeighborhoodIteratorType& it) const
{
    double J[ImageDimension][ImageDimension];
    warpfield::centralDifferences(it, m_DerivativeWeights, J);
    double squares = 0.0;
    for (unsigned int i = 0; i < ImageDimension; ++i) {
        for (unsigned int j = 0; j < ImageDimension; ++j)
            squares += J[i][j] * J[i][j];
    }
    // Root and square cancel except for rounding; returning squares directly could change the last
    // digits of the energy.
    const double norm = std::sqrt(squares);
    return norm * norm;
}

template <typename TInputImage>
void WarpHarmonicEnergyCalculator<TInputImage>::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "HarmonicEnergy: " << m_HarmonicEnergy << std::endl;
    os << indent << "Image: " << std::endl;
    m_Image->Print(os, indent.GetNextIndent());
    os << indent << "Region: " << std::endl;
    m_Region.Print(os, indent.GetNextIndent());
    os << indent << "Region set by User: " << m_RegionSetByUser << std::endl;
}

} // namespace qvitk

#endif

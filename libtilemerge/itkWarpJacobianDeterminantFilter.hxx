/*
 * Computes for each output pixel the determinant of the Jacobian of the warp x + u(x), where the
 * input image holds the displacements u. The settings (derivative weights, spacing mode and
 * radius) are made before an update. During the update the input region is padded by the radius,
 * then the weights are taken from the image spacing if that mode is on, and last each work unit
 * walks its own output region. The work units only read the settings, so they need no lock between
 * them.
 */
#ifndef LIBTILEMERGE_ITKWARPJACOBIANDETERMINANTFILTER_HXX
#define LIBTILEMERGE_ITKWARPJACOBIANDETERMINANTFILTER_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/itkWarpJacobianDeterminantFilter.h>
#include <libtilemerge/warpfieldderivatives.h>

#include <itkImageRegionIterator.h>
#include <itkNeighborhoodAlgorithm.h>
#include <itkProgressReporter.h>
#include <vnl/vnl_det.h>
#include <vnl/vnl_matrix_fixed.h>

namespace itk {

// Spacing mode is on from the start, so the unit weights set here are replaced in
// BeforeThreadedGenerateData before a pixel is evaluated, unless the caller switches the mode off
// or gives weights.
template <typename TInputImage, typename TOutputImage>
WarpJacobianDeterminantFilter<TInputImage, TOutputImage>::WarpJacobianDeterminantFilter()
    : m_UseImageSpacing(true), m_RequestedNumberOfThreads(static_cast<int>(this->GetNumberOfWorkUnits()))
{
    this->SetNumberOfRequiredInputs(1);
    // ThreadedGenerateData works on one output region per work unit.
    this->DynamicMultiThreadingOff();
    for (unsigned int d = 0; d < ImageDimension; ++d)
        m_DerivativeWeights[d] = 1.0;
    // Radius 1 is the smallest that gives a central difference a neighbour on both sides;
    // SetNeighborhoodRadius refuses less.
    m_NeighborhoodRadius.Fill(1);
}

template <typename TInputImage, typename TOutputImage>
void WarpJacobianDeterminantFilter<TInputImage, TOutputImage>::SetUseImageSpacing(bool f)
{
    if (f == m_UseImageSpacing)
        return;
    // Leaving spacing mode drops weights that an earlier update derived from the spacing. Entering
    // it needs no change here, because BeforeThreadedGenerateData overwrites the weights.
    if (!f) {
        for (unsigned int d = 0; d < ImageDimension; ++d)
            m_DerivativeWeights[d] = 1.0;
    }
    m_UseImageSpacing = f;
}

template <typename TInputImage, typename TOutputImage>
bool WarpJacobianDeterminantFilter<TInputImage, TOutputImage>::GetUseImageSpacing() const
{
    itkDebugMacro("returning UseImageSpacing of " << m_UseImageSpacing);
    return m_UseImageSpacing;
}

template <typename TInputImage, typename TOutputImage>
void WarpJacobianDeterminantFilter<TInputImage, TOutputImage>::SetDerivativeWeights(double data[])
{
    // Caller's weights and spacing mode exclude each other: with the mode on,
    // BeforeThreadedGenerateData would overwrite the values stored here.
    m_UseImageSpacing = false;
    if (qvitk::warpfield::storeWeights(m_DerivativeWeights, data))
        this->Modified();
}

template <typename TInputImage, typename TOutputImage>
typename WarpJacobianDeterminantFilter<TInputImage, TOutputImage>::RadiusType WarpJacobianDeterminantFilter<
    TInputImage, TOutputImage>::GetNeighborhoodRadius() const
{
    itkDebugMacro("returning NeighborhoodRadius of " << m_NeighborhoodRadius);
    return m_NeighborhoodRadius;
}

template <typename TInputImage, typename TOutputImage>
void WarpJacobianDeterminantFilter<TInputImage, TOutputImage>::SetNeighborhoodRadius(RadiusType radius)
{
    itkDebugMacro("setting NeighborhoodRadius to " << radius);
    // Checked before the assignment, so a refused radius leaves the old one in force. In 2D, (1,
    // 0) is refused because the second dimension has no neighbours to subtract.
    if (!qvitk::warpfield::radiusHoldsNeighbours<ImageDimension>(radius))
        QV_ITK_EXCEPTION(<< "The neighborhood radius must be at least 1 in every dimension; got " << radius << ".");
    if (radius != m_NeighborhoodRadius) {
        m_NeighborhoodRadius = radius;
        this->Modified();
    }
}

template <typename TInputImage, typename TOutputImage>
void WarpJacobianDeterminantFilter<TInputImage, TOutputImage>::BeforeThreadedGenerateData()
{
    if (!m_UseImageSpacing)
        return;
    // Done once before the work units start, so that they all see the same finished weights. A
    // result of 0 or more is the dimension whose spacing is zero; a negative one means success.
    const int failing = qvitk::warpfield::weightsFromSpacing(m_DerivativeWeights, this->GetInput()->GetSpacing());
    if (failing >= 0)
        QV_ITK_EXCEPTION(<< "Image spacing in dimension " << failing << " is zero.");
}

template <typename TInputImage, typename TOutputImage>
void WarpJacobianDeterminantFilter<TInputImage, TOutputImage>::GenerateInputRequestedRegion()
{
    Superclass::GenerateInputRequestedRegion();
    typename TInputImage::Pointer input = const_cast<TInputImage*>(this->GetInput());
    typename TOutputImage::Pointer output = this->GetOutput();
    if (!input || !output)
        return;
    typename TInputImage::RegionType requested = input->GetRequestedRegion();
    // Pixels on the border of the region read neighbours outside it. With radius 1, indices 0 to 9
    // grow to -1 to 10, and Crop cuts them to 0 to 10 at the image edge.
    requested.PadByRadius(m_NeighborhoodRadius);
    // Crop fails only if the padded region and the image do not overlap at all; a partial overlap
    // is simply cut.
    if (requested.Crop(input->GetLargestPossibleRegion())) {
        input->SetRequestedRegion(requested);
        return;
    }
    // Stored even though it cannot be met, so that the data object carried by the exception shows
    // the offending region.
    input->SetRequestedRegion(requested);
    InvalidRequestedRegionError e(__FILE__, __LINE__);
    e.SetLocation(ITK_LOCATION);
    e.SetDescription("Requested region is (at least partially) outside the largest possible region.");
    e.SetDataObject(input);
    throw e;
}

template <typename TInputImage, typename TOutputImage>
typename WarpJacobianDeterminantFilter<TInputImage, TOutputImage>::OutputPixelType WarpJacobianDeterminantFilter<
    TInputImage, TOutputImage>::EvaluateAtNeighborhood(ConstNeighborhoodIteratorType& it) const
{
    double differences[ImageDimension][ImageDimension];
    qvitk::warpfield::centralDifferences(it, m_DerivativeWeights, differences);
    vnl_matrix_fixed<double, ImageDimension, ImageDimension> J;
    for (unsigned int i = 0; i < ImageDimension; ++i) {
        for (unsigned int j = 0; j < ImageDimension; ++j)
            J[i][j] = differences[i][j];
        // The derivative of x + u(x) is the identity plus that of u. Without displacement the
        // determinant is 1; in 2D, diagonal differences 0.1 and -0.2 with zeros elsewhere give 1.1
        // * 0.8 = 0.88, a local shrinking.
        J[i][i] += 1.0;
    }
    return static_cast<OutputPixelType>(vnl_det(J));
}

template <typename TInputImage, typename TOutputImage>
void WarpJacobianDeterminantFilter<TInputImage, TOutputImage>::ThreadedGenerateData(
    const OutputImageRegionType& outputRegionForThread, ThreadIdType threadId)
{
    const TInputImage* input = this->GetInput();
    TOutputImage* output = this->GetOutput();
    NeighborhoodAlgorithm::ImageBoundaryFacesCalculator<TInputImage> calculator;
    // Splits the region into an inner part, whose neighbourhoods lie wholly inside the image, and
    // border strips. The parts do not overlap, so each pixel is written once.
    const auto faces = calculator(input, outputRegionForThread, m_NeighborhoodRadius);
    ProgressReporter progress(this, threadId, outputRegionForThread.GetNumberOfPixels(), 100, 0.0f, 1.0f);
    for (const auto& face : faces) {
        ConstNeighborhoodIteratorType bit(m_NeighborhoodRadius, input, face);
        ImageRegionIterator<TOutputImage> out(output, face);
        for (bit.GoToBegin(), out.GoToBegin(); !bit.IsAtEnd(); ++bit, ++out) {
            out.Set(EvaluateAtNeighborhood(bit));
            progress.CompletedPixel();
        }
    }
}

template <typename TInputImage, typename TOutputImage>
void WarpJacobianDeterminantFilter<TInputImage, TOutputImage>::PrintSelf(std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "m_UseImageSpacing = " << m_UseImageSpacing << std::endl;
    os << indent << "m_RequestedNumberOfThreads = " << m_RequestedNumberOfThreads << std::endl;
    os << indent << "m_DerivativeWeights = ";
    for (unsigned int d = 0; d < ImageDimension; ++d)
        os << m_DerivativeWeights[d] << " ";
    os << std::endl;
    os << indent << "m_NeighborhoodRadius = " << m_NeighborhoodRadius << std::endl;
}

} // namespace itk

#endif

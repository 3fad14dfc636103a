/*
 * Turns scattered fibre centres into an eroded coverage mask. GenerateData fixes the grid, marks
 * the centres on it and estimates their mean spacing d from how many fall in the middle. It then
 * runs a chain of member filters: distance map, threshold, padding, erosion and cropping. Both the
 * threshold and the disc radius depend on d, so the estimate has to come before the chain is
 * configured.
 */
#ifndef LIBTILEMERGE_ZRVERODEDMASKPOINTSETTOIMAGEFILTER_HXX
#define LIBTILEMERGE_ZRVERODEDMASKPOINTSETTOIMAGEFILTER_HXX

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/zrvErodedMaskPointSetToImageFilter.h>

#include <itkBoundingBox.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace itk {

template <typename TInputPointSet, typename TOutputImage>
ErodedMaskPointSetToImageFilter<TInputPointSet, TOutputImage>::ErodedMaskPointSetToImageFilter()
{
    this->m_Size.Fill(0);
    this->m_Spacing.Fill(0.0);
    this->m_Origin.Fill(0.0);
    this->m_InsideValue = 1;
    this->m_OutsideValue = 0;
    m_DistFilter = DistanceFilterType::New();
    m_DistFilter->SquaredDistanceOn();
    m_ThreshFilter = ThresholdFilterType::New();
    m_PadFilter = PadFilterType::New();
    m_ErodeFilter = ErodeFilterType::New();
    m_ExtractFilter = ExtractFilterType::New();
}

template <typename TInputPointSet, typename TOutputImage>
void ErodedMaskPointSetToImageFilter<TInputPointSet, TOutputImage>::GenerateData()
{
    itkDebugMacro(<< "ErodedMaskPointSetToImageFilter::Update() called");
    const double radius = m_ErosionRadius;
    if (!(radius >= 1.0)) // a NaN radius is refused too
        QV_ITK_EXCEPTION(<< "Please provide a ErosionRadius > 1.0");
    const TInputPointSet* input = this->GetNumberOfIndexedInputs() > 0 ? this->GetInput(0) : nullptr;
    if (!input)
        QV_ITK_EXCEPTION(<< "Input 0 is not present");
    const typename TInputPointSet::PointsContainer* points = input->GetPoints();

    CentreImageType::RegionType region;
    if (this->m_Size[0] != 0 || this->m_Size[1] != 0) {
        region.SetSize(this->m_Size);
    } else {
        using BoxType = BoundingBox<typename TInputPointSet::PointIdentifier, 2u, typename TInputPointSet::CoordRepType,
                                    typename TInputPointSet::PointsContainer>;
        typename BoxType::Pointer box = BoxType::New();
        if (points)
            box->SetPoints(points);
        box->ComputeBoundingBox();
        const auto& b = box->GetBounds();
        for (unsigned int i = 0; i < 2; ++i) {
            const double extent = b[2 * i + 1] - b[2 * i];
            // Truncated: bounds 10.2 to 110.9 give 100 pixels. A NaN, sub-pixel or huge extent
            // gives 0 instead of an undefined cast, and the run then ends at the quarterCount
            // test.
            region.SetSize(i, extent >= 1.0 && extent < 1e9 ? static_cast<SizeValueType>(extent) : 0);
        }
    }
    const double size[2] = {static_cast<double>(region.GetSize(0)), static_cast<double>(region.GetSize(1))};

    CentreImageType::Pointer centres = CentreImageType::New();
    centres->SetRegions(region);
    typename CentreImageType::SpacingType spacing;
    spacing.Fill(1.0);
    // The default applies when both components are zero; once either is set, the pair is taken as
    // it stands.
    if (this->m_Spacing[0] != 0.0 || this->m_Spacing[1] != 0.0)
        for (unsigned int i = 0; i < 2; ++i)
            spacing[i] = this->m_Spacing[i];
    typename CentreImageType::PointType origin;
    origin.Fill(0.0);
    if (this->m_Origin[0] != 0.0 || this->m_Origin[1] != 0.0)
        for (unsigned int i = 0; i < 2; ++i)
            origin[i] = this->m_Origin[i];
    centres->SetSpacing(spacing);
    centres->SetOrigin(origin);
    // Zero-filled, because the loop below writes only the pixels that hold a centre.
    centres->Allocate(true);

    unsigned long quarterCount = 0;
    if (points && size[0] > 0.0 && size[1] > 0.0) {
        unsigned int* pixels = centres->GetBufferPointer();
        const long width = static_cast<long>(region.GetSize(0));
        for (auto it = points->Begin(); it != points->End(); ++it) {
            const auto& p = it.Value();
            const double c0 = (p[0] - origin[0]) / spacing[0];
            const double c1 = (p[1] - origin[1]) / spacing[1];
            // Written so that a NaN index fails and is skipped.
            if (!(c0 >= 0.0 && c0 <= size[0] - 1.0 && c1 >= 0.0 && c1 <= size[1] - 1.0))
                continue;
            // The limits above keep the rounded index inside the buffer: with 100 columns c0 is at
            // most 99, and floor(99.5) = 99.
            const long k0 = static_cast<long>(std::floor(c0 + 0.5)), k1 = static_cast<long>(std::floor(c1 + 0.5));
            pixels[k1 * width + k0] = 1;
            // Counts centres, not marked pixels: two centres sharing a pixel both count.
            if (size[0] / 4.0 < c0 && c0 < 3.0 * size[0] / 4.0 && size[1] / 4.0 < c1 && c1 < 3.0 * size[1] / 4.0)
                ++quarterCount;
        }
    }
    // Without a centre in the middle the distance is infinite and the sizes below overflow.
    if (quarterCount == 0)
        QV_ITK_EXCEPTION(<< "No fibre centre lies inside the middle half of the mask region: the inter-core "
                            "distance cannot be estimated");
    // In a hexagonal lattice each centre occupies d²·√3/2, and the middle half of a square region
    // has area width²/4, so d² = width² / (2√3 · count). A width of 512 with 757 centres gives d ≈
    // 10.
    const double d = std::sqrt(size[0] * size[0] / (3.4641016151377544 * static_cast<double>(quarterCount)));
    m_ComputedPixInterCore = d;

    m_DistFilter->SetInput(centres);

    const double threshold = 2.25 * d * d;
    const double maxThreshold = static_cast<double>(std::numeric_limits<unsigned int>::max());
    m_ThreshFilter->SetInput(m_DistFilter->GetOutput());
    // The distances are squared, so the limit is (1.5 d)², 225 for d = 10. Truncation loses
    // nothing against integer distances, and a distance equal to the limit counts as covered.
    m_ThreshFilter->SetUpperThreshold(static_cast<unsigned int>(std::min(threshold, maxThreshold))); // trunc, saturated
    m_ThreshFilter->SetInsideValue(this->m_InsideValue);
    m_ThreshFilter->SetOutsideValue(this->m_OutsideValue);

    // A disc wider than the region erodes it whole, as any larger disc would.
    const double largest = std::max(size[0], size[1]);
    const SizeValueType r = static_cast<SizeValueType>(std::min(radius * d, largest));
    typename PadFilterType::SizeType pad;
    // A background border wider than the disc makes the erosion start at the grid's edge. With r =
    // 15, a disc centred on column 14 reaches column -1 and the pixel is cleared; on column 15 it
    // stops at column 0.
    pad.Fill(r + 1);
    m_PadFilter->SetInput(m_ThreshFilter->GetOutput());
    m_PadFilter->SetPadLowerBound(pad);
    m_PadFilter->SetPadUpperBound(pad);
    m_PadFilter->SetConstant(this->m_OutsideValue);

    StructuringElementType structuringElement;
    typename StructuringElementType::SizeType ballRadius;
    ballRadius.Fill(r);
    structuringElement.SetRadius(ballRadius);
    structuringElement.CreateStructuringElement();
    m_ErodeFilter->SetKernel(structuringElement);
    m_ErodeFilter->SetInput(m_PadFilter->GetOutput());
    m_ErodeFilter->SetErodeValue(this->m_InsideValue);
    m_ErodeFilter->SetBackgroundValue(this->m_OutsideValue);
    // Pixels beyond the padded image count as covered, so the padding alone decides what happens
    // at the edge.
    m_ErodeFilter->SetBoundaryToForeground(true);

    m_ExtractFilter->SetInput(m_ErodeFilter->GetOutput());
    typename OutputImageType::RegionType roi;
    // The region starts at index 0, where the grid still begins: the lower padding took negative
    // indices.
    roi.SetSize(region.GetSize());
    m_ExtractFilter->SetRegionOfInterest(roi);

    // Grafting first lets the last filter write into this filter's own output; grafting back
    // afterwards takes over its region and metadata.
    m_ExtractFilter->GraftOutput(this->GetOutput());
    m_ExtractFilter->Update();
    this->GraftOutput(m_ExtractFilter->GetOutput());
}

template <typename TInputPointSet, typename TOutputImage>
void ErodedMaskPointSetToImageFilter<TInputPointSet, TOutputImage>::PrintSelf(std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "ErosionRadius: " << m_ErosionRadius << std::endl;
}

} // namespace itk

#endif

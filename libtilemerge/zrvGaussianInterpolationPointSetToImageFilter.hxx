/*
 * Resamples scattered values onto a regular grid by smoothing a sum image and a weight image and
 * dividing one by the other. GenerateData first settles the limit and the grid, calling
 * SetSizeAndOriginToFit when no size is set, which in turn takes its extent from GetBoundingBox.
 * It then adds the points to both images, smooths them alike and divides. The fitted size, the
 * origin and the default limit are written back to the filter, so later runs start from them.
 */
#ifndef LIBTILEMERGE_ZRVGAUSSIANINTERPOLATIONPOINTSETTOIMAGEFILTER_HXX
#define LIBTILEMERGE_ZRVGAUSSIANINTERPOLATIONPOINTSETTOIMAGEFILTER_HXX

#include <libitkextras/itkerrormacro.h>
#include <libitkextras/yvvrecursivefilter.h>
#include <libtilemerge/zrvGaussianInterpolationPointSetToImageFilter.h>

#include <itkBinaryFunctorImageFilter.h>

namespace itk {

template <typename TInputPointSet, typename TOutputImage>
GaussianInterpolationPointSetToImageFilter<TInputPointSet, TOutputImage>::GaussianInterpolationPointSetToImageFilter()
    : m_BoundingBox(BoundingBoxType::New())
{
    this->m_Size.Fill(0);
    this->m_Spacing.Fill(1.0);
    this->m_Origin.Fill(0.0);
    this->m_OutsideValue = 0;
}

template <typename TInputPointSet, typename TOutputImage>
auto GaussianInterpolationPointSetToImageFilter<TInputPointSet, TOutputImage>::GetBoundingBox() -> BoundingBoxType*
{
    typename BoxPointsContainer::Pointer corners = BoxPointsContainer::New();
    unsigned long id = 0;
    for (unsigned int i = 0; i < this->GetNumberOfIndexedInputs(); ++i) {
        const TInputPointSet* input = this->GetInput(i);
        if (!input)
            continue;
        // The union needs just the four corners of each input's box, so the points themselves are
        // not gathered.
        typename BoundingBoxType::Pointer own = BoundingBoxType::New();
        if (input->GetPoints())
            own->SetPoints(input->GetPoints());
        own->ComputeBoundingBox();
        const auto& b = own->GetBounds();
        for (double x : {b[0], b[1]})
            for (double y : {b[2], b[3]}) {
                Point<double, 2u> corner;
                corner[0] = x;
                corner[1] = y;
                corners->InsertElement(id++, corner);
            }
    }
    m_BoundingBox->SetPoints(corners);
    m_BoundingBox->ComputeBoundingBox();
    // The filter owns this box, and the next call refills it.
    return m_BoundingBox.GetPointer();
}

template <typename TInputPointSet, typename TOutputImage>
void GaussianInterpolationPointSetToImageFilter<TInputPointSet, TOutputImage>::SetSizeAndOriginToFit()
{
    if (this->GetNumberOfIndexedInputs() == 0 || !this->GetInput(0))
        return;
    const auto& b = GetBoundingBox()->GetBounds();
    typename Superclass::SizeType size;
    typename Superclass::PointType origin;
    for (unsigned int k = 0; k < 2; ++k) {
        // Rounded, then 1 is added to count both end pixels: bounds 2.0 to 10.6 at spacing 1 give
        // floor(9.1) = 9, hence 10 pixels, and the upper point rounds to index 9.
        const double extent = std::floor((b[2 * k + 1] - b[2 * k]) / this->m_Spacing[k] + 0.5);
        // A non-finite or absurd extent leaves the grid empty rather than huge.
        size[k] = extent >= 0.0 && extent < 1e9 ? static_cast<SizeValueType>(extent) + 1 : 0;
        origin[k] = b[2 * k];
    }
    itkDebugMacro("Set Size to " << size);
    this->SetSize(size);
    itkDebugMacro("Set Origin to " << origin);
    this->SetOrigin(origin);
}

template <typename TInputPointSet, typename TOutputImage>
void GaussianInterpolationPointSetToImageFilter<TInputPointSet, TOutputImage>::GenerateData()
{
    itkDebugMacro(<< "GaussianInterpolationPointSetToImageFilter::Update() called");
    // Zero passes and turns smoothing off.
    if (!(m_Sigma >= 0.0) || !std::isfinite(m_Sigma)) // refuses NaN too
        QV_ITK_EXCEPTION(<< "Please provide a positive sigma");
    if (this->GetNumberOfIndexedInputs() == 0 || !this->GetInput(0))
        QV_ITK_EXCEPTION(<< "Input 0 is not present");

    if (m_Limit < 0.0f) {
        itkDebugMacro(<< "Setting limit to 3.5 sigma cut-off");
        // exp(-3.5² / 2) / 2π ≈ 0.00035, whatever Sigma is.
        m_Limit = static_cast<float>(std::exp(-6.125f) / (2.0 * 3.141592653589793));
    }

    if (this->m_Size[0] == 0 && this->m_Size[1] == 0) {
        SetSizeAndOriginToFit();
        typename Superclass::SizeType even = this->m_Size;
        // An odd size gains one pixel at the upper end, 11 becoming 12, while the origin stays; 0
        // stays 0 and leads to the empty-grid branch.
        for (unsigned int k = 0; k < 2; ++k)
            even[k] += even[k] % 2;
        this->SetSize(even);
    }
    WorkImageType::RegionType region;
    region.SetSize(this->m_Size);
    itkDebugMacro(<< "Recons Image Region: " << region);

    WorkImageType::SpacingType spacing;
    WorkImageType::PointType origin;
    for (unsigned int k = 0; k < 2; ++k) {
        spacing[k] = this->m_Spacing[k];
        origin[k] = this->m_Origin[k];
    }
    auto makeImage = [&]() {
        WorkImageType::Pointer im = WorkImageType::New();
        im->SetRegions(region);
        im->SetSpacing(spacing);
        im->SetOrigin(origin);
        // Zero-filled, because the point loop adds to what is already there.
        im->Allocate(true);
        return im;
    };

    // Also reached when just one component of a given size is zero, since fitting requires both to
    // be.
    if (region.GetNumberOfPixels() == 0) {
        // An empty grid: nothing to splat or smooth.
        TOutputImage* output = this->GetOutput();
        output->SetRegions(region);
        output->SetSpacing(spacing);
        output->SetOrigin(origin);
        output->Allocate();
        return;
    }

    WorkImageType::Pointer sum = makeImage();
    WorkImageType::Pointer weight = makeImage();
    float* sums = sum->GetBufferPointer();
    float* weights = weight->GetBufferPointer();
    const long width = static_cast<long>(region.GetSize(0));
    const double last[2] = {static_cast<double>(region.GetSize(0)) - 1.0, static_cast<double>(region.GetSize(1)) - 1.0};
    for (unsigned int i = 0; i < this->GetNumberOfIndexedInputs(); ++i) {
        const TInputPointSet* input = this->GetInput(i);
        if (!input || !input->GetPoints() || !input->GetPointData())
            continue;
        const auto* points = input->GetPoints();
        const auto* values = input->GetPointData();
        auto p = points->Begin();
        auto v = values->Begin();
        // Points and values are paired by position, so both iterators must advance together, even
        // for a skipped point.
        for (; p != points->End() && v != values->End(); ++p, ++v) {
            const auto& pt = p.Value();
            const double c0 = (pt[0] - origin[0]) / spacing[0];
            const double c1 = (pt[1] - origin[1]) / spacing[1];
            // Written so that a NaN index fails.
            if (!(c0 >= 0.0 && c0 <= last[0] && c1 >= 0.0 && c1 <= last[1]))
                continue;
            // Row by row offset: width 10, c0 = 3.5 and c1 = 2.2 give 2 · 10 + 4 = 24. The test
            // above keeps both rounded indices within the grid.
            const long o = static_cast<long>(std::floor(c1 + 0.5)) * width + static_cast<long>(std::floor(c0 + 0.5));
            // Points sharing a pixel are averaged by the later division: 4 and 8 leave sum 12 and
            // weight 2, so 6 without smoothing.
            sums[o] += static_cast<float>(v.Value());
            weights[o] += 1.0f;
        }
    }

    using DivisionFilter = BinaryFunctorImageFilter<WorkImageType, WorkImageType, TOutputImage, DivisionFunctor>;
    typename DivisionFilter::Pointer division = DivisionFilter::New();
    // Read after a negative limit has been replaced, so a pixel of weight 0 gives the outside
    // value.
    division->GetFunctor().m_Limit = GetLimit();
    division->GetFunctor().m_OutsideValue = this->GetOutsideValue();
    if (m_Sigma > 0.0) {
        itkDebugMacro(<< "Smoothing");
        // Smoothed in place: the recursive filter allows it for equal pixel types.
        qv::YvVRecursiveFilter<float, float> gaussian;
        gaussian._su = static_cast<float>(m_Sigma);
        gaussian._sv = static_cast<float>(m_Sigma);
        gaussian._theta = 0.0f;
        gaussian._initDone = false;
        // Both images need the same smoothing: inputs that all hold one value then give that value
        // back after the division, because sum and weight stay proportional.
        gaussian.filter(sum, sum);
        gaussian.filter(weight, weight);
    }
    division->SetInput1(sum);
    division->SetInput2(weight);
    division->Update();
    // The graft shares the local filter's pixel buffer with this output, which keeps the buffer
    // alive once division is released.
    this->GraftOutput(division->GetOutput());
}

template <typename TInputPointSet, typename TOutputImage>
void GaussianInterpolationPointSetToImageFilter<TInputPointSet, TOutputImage>::PrintSelf(std::ostream& os,
                                                                                         Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "Sigma: " << m_Sigma << std::endl;
}

} // namespace itk

#endif

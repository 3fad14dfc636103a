/*
 * Paints the ellipse mask without any input image. The setters store geometry and mark the filter
 * modified; GenerateOutputInformation publishes that geometry, and GenerateData then tests each
 * requested pixel against the stored box. Size, spacing and origin place the pixels, while the box
 * alone shapes the ellipse.
 */
#ifndef LIBITKEXTRAS_ITKBUNDLEMASKFROMBBOX_HXX
#define LIBITKEXTRAS_ITKBUNDLEMASKFROMBBOX_HXX

#include <libitkextras/itkBundleMaskFromBBox.h>

#include <itkImageRegionIteratorWithIndex.h>

namespace itk {

template <typename TOutputImage>
BundleMaskFromBBox<TOutputImage>::BundleMaskFromBBox() : m_In(1), m_Out(0)
{
    m_Size.Fill(64);
    m_Spacing.Fill(1.0);
    m_Origin.Fill(0.0);
    typename BoundingBoxType::PointType lo;
    typename BoundingBoxType::PointType hi;
    lo.Fill(0.0f);
    // The initial box ends on the last pixel positions, 63 by 63 for the 64 by 64 default at unit
    // spacing.
    hi[0] = static_cast<float>(m_Size[0] - 1);
    hi[1] = static_cast<float>(m_Size[1] - 1);
    m_Bbox = BoundingBoxType::New();
    m_Bbox->SetMinimum(lo);
    m_Bbox->SetMaximum(hi);
}

// The box is dereferenced at once, so it must not be null. The copy holds corners only, no points,
// and Modified is called even when the corners are unchanged.
template <typename TOutputImage>
void BundleMaskFromBBox<TOutputImage>::SetBoundingBox(const BoundingBoxType* box)
{
    // GetMinimum and GetMaximum compute the bounds from the box's points when it has any.
    const typename BoundingBoxType::PointType lo = box->GetMinimum();
    const typename BoundingBoxType::PointType hi = box->GetMaximum();
    typename BoundingBoxType::Pointer copy = BoundingBoxType::New();
    copy->SetMinimum(lo);
    copy->SetMaximum(hi);
    m_Bbox = copy;
    this->Modified();
}

// Reads two elements from the pointer. An equal size returns early, so the pipeline does not run
// again for nothing.
template <typename TOutputImage>
void BundleMaskFromBBox<TOutputImage>::SetSize(const SizeValueType* size)
{
    if (size[0] == m_Size[0] && size[1] == m_Size[1])
        return;
    m_Size[0] = size[0];
    m_Size[1] = size[1];
    this->Modified();
}

template <typename TOutputImage>
void BundleMaskFromBBox<TOutputImage>::SetSpacing(SpacingType spacing)
{
    if (spacing == m_Spacing)
        return;
    m_Spacing = spacing;
    this->Modified();
}

// Widens both values to double and hands over to the by-value overload, which does the comparison.
// The float 0.1f widens to about 0.1000000015, so it counts as a change from a stored double 0.1.
template <typename TOutputImage>
void BundleMaskFromBBox<TOutputImage>::SetSpacing(const float* spacing)
{
    SpacingType s;
    s[0] = spacing[0];
    s[1] = spacing[1];
    SetSpacing(s);
}

template <typename TOutputImage>
void BundleMaskFromBBox<TOutputImage>::SetSpacing(const double* spacing)
{
    SpacingType s;
    s[0] = spacing[0];
    s[1] = spacing[1];
    SetSpacing(s);
}

template <typename TOutputImage>
auto BundleMaskFromBBox<TOutputImage>::GetSpacing() -> SpacingType
{
    itkDebugMacro("returning Spacing " << m_Spacing);
    return m_Spacing;
}

template <typename TOutputImage>
void BundleMaskFromBBox<TOutputImage>::SetOrigin(OriginType origin)
{
    if (origin == m_Origin)
        return;
    m_Origin = origin;
    this->Modified();
}

template <typename TOutputImage>
void BundleMaskFromBBox<TOutputImage>::SetOrigin(const float* origin)
{
    OriginType o;
    o[0] = origin[0];
    o[1] = origin[1];
    SetOrigin(o);
}

template <typename TOutputImage>
void BundleMaskFromBBox<TOutputImage>::SetOrigin(const double* origin)
{
    OriginType o;
    o[0] = origin[0];
    o[1] = origin[1];
    SetOrigin(o);
}

template <typename TOutputImage>
auto BundleMaskFromBBox<TOutputImage>::GetOrigin() -> OriginType
{
    itkDebugMacro("returning Origin " << m_Origin);
    return m_Origin;
}

template <typename TOutputImage>
void BundleMaskFromBBox<TOutputImage>::GenerateOutputInformation()
{
    TOutputImage* output = this->GetOutput(0);
    typename TOutputImage::RegionType region;
    // Only the size is set, so the region starts at index (0, 0) and the first pixel lies at the
    // origin.
    region.SetSize(m_Size);
    output->SetLargestPossibleRegion(region);
    output->SetSpacing(m_Spacing);
    output->SetOrigin(m_Origin);
}

template <typename TOutputImage>
void BundleMaskFromBBox<TOutputImage>::GenerateData()
{
    TOutputImage* output = this->GetOutput(0);
    // Just the requested region is allocated and painted. Positions come from absolute image
    // indices, so a partial request gives the same values as a full one.
    output->SetBufferedRegion(output->GetRequestedRegion());
    output->Allocate();

    const typename BoundingBoxType::BoundsArrayType& bounds = m_Bbox->GetBounds();
    double c[2];
    double a2[2];
    for (unsigned int d = 0; d < 2; ++d) {
        const double lo = bounds[2 * d];
        const double hi = bounds[2 * d + 1];
        // Per axis, c is the centre and a2 the squared half extent: bounds 0 and 63 give 31.5 and
        // 992.25.
        c[d] = (hi + lo) * 0.5;
        a2[d] = (hi - lo) * (hi - lo) * 0.25;
    }

    ImageRegionIteratorWithIndex<TOutputImage> it(output, output->GetRequestedRegion());
    for (it.GoToBegin(); !it.IsAtEnd(); ++it) {
        const typename TOutputImage::IndexType index = it.GetIndex();
        typename TransformType::InputPointType p;
        for (unsigned int d = 0; d < 2; ++d)
            p[d] = static_cast<double>(index[d]) * m_Spacing[d] + m_Origin[d];
        // The mapping runs from image to box, so a translation by +10 moves the painted ellipse by
        // -10.
        if (m_Transform)
            p = m_Transform->TransformPoint(p);
        // Sums the squared distances scaled by the half extents; 1 is the ellipse's edge. With the
        // default box, pixel (10, 31) gives about 0.47 and is In, while corner (0, 0) gives 2 and
        // is Out. A zero extent divides by zero, giving infinity or NaN, and both end as Out.
        double s = 0.0;
        for (unsigned int d = 0; d < 2; ++d)
            s += (p[d] - c[d]) * (p[d] - c[d]) / a2[d];
        // NaN compares false: Out.
        it.Set(s <= 1.0 ? m_In : m_Out);
    }
}

template <typename TOutputImage>
void BundleMaskFromBBox<TOutputImage>::PrintSelf(std::ostream& os, Indent indent) const
{
    ProcessObject::PrintSelf(os, indent);
    os << indent << "Size: " << m_Size[0] << " x " << m_Size[1] << std::endl;
    os << indent << "Origin: " << m_Origin << std::endl;
    os << indent << "Spacing: " << m_Spacing << std::endl;
    os << indent << "Bounding Box: ";
    m_Bbox->Print(os, indent.GetNextIndent());
}

} // namespace itk

#endif

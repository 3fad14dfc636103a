#ifndef LIBTILEMERGE_ITKGRIDFORWARDWARPIMAGEFILTER_HXX
#define LIBTILEMERGE_ITKGRIDFORWARDWARPIMAGEFILTER_HXX

#include <libtilemerge/itkGridForwardWarpImageFilter.h>

#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkLineIterator.h>

#include <cmath>

namespace qvitk {

template <class TDeformationField, class TOutputImage>
GridForwardWarpImageFilter<TDeformationField, TOutputImage>::GridForwardWarpImageFilter()
    : m_BackgroundValue(0), m_ForegroundValue(1), m_GridPixSpacing(5)
{
    this->SetNumberOfRequiredInputs(1);
}

template <class TDeformationField, class TOutputImage>
void GridForwardWarpImageFilter<TDeformationField, TOutputImage>::GenerateData()
{
    const DeformationFieldType* field = this->GetInput();
    OutputImageType* output = this->GetOutput();
    const typename DeformationFieldType::RegionType region = field->GetRequestedRegion();
    output->SetLargestPossibleRegion(region);
    output->SetBufferedRegion(region);
    output->SetRequestedRegion(region);
    output->SetOrigin(field->GetOrigin());
    output->SetSpacing(field->GetSpacing());
    output->Allocate();
    output->FillBuffer(m_BackgroundValue);

    typedef typename OutputImageType::IndexType IndexType;
    IndexType first = region.GetIndex();
    IndexType last;
    for (unsigned int j = 0; j < ImageDimension; ++j)
        last[j] = first[j] + static_cast<typename IndexType::IndexValueType>(region.GetSize(j));
    const typename DeformationFieldType::SpacingType spacing = field->GetSpacing();
    const long step = static_cast<long>(m_GridPixSpacing);

    // The node at index, mapped forward and rounded; false when it maps outside the region.
    const auto mapForward = [&](const IndexType& index, IndexType& mapped) {
        const typename DeformationFieldType::PixelType displacement = field->GetPixel(index);
        for (unsigned int j = 0; j < ImageDimension; ++j) {
            const float contindex = static_cast<float>(index[j] + displacement[j] / spacing[j]);
            if (contindex < first[j] || contindex > last[j] - 1)
                return false;
            mapped[j] = static_cast<typename IndexType::IndexValueType>(std::round(contindex));
        }
        return true;
    };

    for (itk::ImageRegionConstIteratorWithIndex<DeformationFieldType> it(field, output->GetRequestedRegion());
         !it.IsAtEnd(); ++it) {
        const IndexType index = it.GetIndex();
        bool node = true;
        for (unsigned int j = 0; j < ImageDimension && node; ++j)
            node = index[j] % step == 0;
        if (!node)
            continue;
        IndexType refIndex;
        if (!mapForward(index, refIndex))
            continue;
        for (unsigned int a = 0; a < ImageDimension; ++a) {
            IndexType targetIndex = index;
            targetIndex[a] += step;
            if (targetIndex[a] >= last[a])
                continue;
            IndexType mappedTarget;
            if (!mapForward(targetIndex, mappedTarget))
                continue;
            for (itk::LineIterator<OutputImageType> line(output, refIndex, mappedTarget); !line.IsAtEnd(); ++line)
                line.Set(m_ForegroundValue);
        }
    }
}

template <class TDeformationField, class TOutputImage>
void GridForwardWarpImageFilter<TDeformationField, TOutputImage>::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent
       << "BackgroundValue: " << static_cast<typename itk::NumericTraits<PixelType>::PrintType>(m_BackgroundValue)
       << std::endl;
    os << indent
       << "ForegroundValue: " << static_cast<typename itk::NumericTraits<PixelType>::PrintType>(m_ForegroundValue)
       << std::endl;
}

} // namespace qvitk

#endif

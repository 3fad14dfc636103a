#ifndef LIBTILEMERGE_ZRVERODEDMASKPOINTSETTOIMAGEFILTER_H
#define LIBTILEMERGE_ZRVERODEDMASKPOINTSETTOIMAGEFILTER_H

#include <libitkextras/itkDistanceMapImageFilter.h>

#include <itkBinaryBallStructuringElement.h>
#include <itkBinaryErodeImageFilter.h>
#include <itkBinaryThresholdImageFilter.h>
#include <itkConstantPadImageFilter.h>
#include <itkDefaultStaticMeshTraits.h>
#include <itkImage.h>
#include <itkPointSet.h>
#include <itkPointSetToImageFilter.h>
#include <itkRegionOfInterestImageFilter.h>

namespace itk {

// Mask of the area a fibre bundle covers, pulled in from its edge. Fibre centres are drawn
// on the mask grid (centres outside it, or at a position that is not a number, are
// skipped); every pixel within 1.5 d of a drawn centre is covered, d being the mean
// inter-core distance in pixels estimated from the centres strictly inside the middle half
// of both axes (hexagonal packing, from the width); the covered area is then eroded by a
// disc of trunc(ErosionRadius · d) pixels, outside the grid counting as not covered.
// Size, spacing and origin come from the settings; a zero size takes the extent of the
// points, zero spacing (1, 1), zero origin (0, 0). ErosionRadius must be at least 1.
template <typename TInputPointSet, typename TOutputImage>
class ErodedMaskPointSetToImageFilter : public PointSetToImageFilter<TInputPointSet, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(ErodedMaskPointSetToImageFilter);

    using Self = ErodedMaskPointSetToImageFilter;
    using Superclass = PointSetToImageFilter<TInputPointSet, TOutputImage>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using OutputImageType = TOutputImage;
    using MaskPixelType = typename TOutputImage::PixelType;
    using CentreImageType = Image<unsigned int, 2u>;
    using DistanceFilterType = DistanceMapImageFilter<CentreImageType, CentreImageType, CentreImageType>;
    using ThresholdFilterType = BinaryThresholdImageFilter<CentreImageType, OutputImageType>;
    using PadFilterType = ConstantPadImageFilter<OutputImageType, OutputImageType>;
    using StructuringElementType = BinaryBallStructuringElement<MaskPixelType, 2u>;
    using ErodeFilterType = BinaryErodeImageFilter<OutputImageType, OutputImageType, StructuringElementType>;
    using ExtractFilterType = RegionOfInterestImageFilter<OutputImageType, OutputImageType>;

    itkNewMacro(Self);
    itkTypeMacro(ErodedMaskPointSetToImageFilter, PointSetToImageFilter);

    itkSetMacro(ErosionRadius, double);
    itkGetConstMacro(ErosionRadius, double);
    itkGetConstMacro(ComputedPixInterCore, double);

protected:
    ErodedMaskPointSetToImageFilter();
    ~ErodedMaskPointSetToImageFilter() override = default;

    // The missing input is reported by GenerateData, after the radius.
    void VerifyPreconditions() ITKv5_CONST override {}
    void GenerateData() override;
    void PrintSelf(std::ostream& os, Indent indent) const override;

private:
    double m_ErosionRadius = 1.5;
    double m_ComputedPixInterCore = 0.0;
    typename DistanceFilterType::Pointer m_DistFilter;
    typename ThresholdFilterType::Pointer m_ThreshFilter;
    typename PadFilterType::Pointer m_PadFilter;
    typename ErodeFilterType::Pointer m_ErodeFilter;
    typename ExtractFilterType::Pointer m_ExtractFilter;
};

extern template class ErodedMaskPointSetToImageFilter<
    PointSet<float, 2u, DefaultStaticMeshTraits<float, 2u, 2u, double, float, float>>, Image<unsigned char, 2u>>;
extern template class ErodedMaskPointSetToImageFilter<
    PointSet<short, 2u, DefaultStaticMeshTraits<short, 2u, 2u, double, float, short>>, Image<char, 2u>>;
extern template class ErodedMaskPointSetToImageFilter<
    PointSet<unsigned short, 2u, DefaultStaticMeshTraits<unsigned short, 2u, 2u, double, float, unsigned short>>,
    Image<char, 2u>>;

} // namespace itk

#endif

#ifndef LIBITKEXTRAS_ITKMORPHOLOGICALWATERSHEDIMAGEFILTER_H
#define LIBITKEXTRAS_ITKMORPHOLOGICALWATERSHEDIMAGEFILTER_H

#include <itkImage.h>
#include <itkImageToImageFilter.h>

#include <cstdint>
#include <vector>

// ITK has its own MorphologicalWatershedImageFilter; ours lives in qvitk.
namespace qvitk {

// Marker-controlled watershed by flooding with a hierarchical queue (one bucket per relief
// value), 4-connectivity. Every interior pixel that a flood reaches takes the label of the
// flood that reached it first; no watershed line is drawn. The one-pixel image frame is
// neither flooded nor used to spread a label: it keeps the marker image's values.
// The marker image (same size as the relief, labels at most 4294967291) is a plain member,
// not a pipeline input: it must be up to date when Update() is called. Single-threaded.
template <typename TInputImage, typename TOutputImage>
class MorphologicalWatershedImageFilter : public itk::ImageToImageFilter<TInputImage, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(MorphologicalWatershedImageFilter);

    using Self = MorphologicalWatershedImageFilter;
    using Superclass = itk::ImageToImageFilter<TInputImage, TOutputImage>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    using InputImageType = TInputImage;
    using OutputImageType = TOutputImage;
    using LabelImageType = TOutputImage;
    using GradientType = typename TInputImage::PixelType;
    using LabelType = typename TOutputImage::PixelType;
    using RegionType = typename TInputImage::RegionType;

    // One queued point: its buffer offset and the label it receives when processed.
    // 32-bit offsets keep the buckets small; larger images are refused.
    struct EltType
    {
        std::uint32_t index;
        LabelType l;
    };

    itkNewMacro(Self);
    itkTypeMacro(MorphologicalWatershedImageFilter, ImageToImageFilter);

    using Superclass::SetInput;
    void SetInput(const InputImageType* relief) override;
    // Only index 0 exists; any other index throws.
    void SetInput(unsigned int index, const InputImageType* relief) override;

    // Holds the marker image: 0 = no marker, 1 and above = marker labels.
    void SetInputLabels(LabelImageType* markers);

protected:
    MorphologicalWatershedImageFilter();
    ~MorphologicalWatershedImageFilter() override = default;

    void EnlargeOutputRequestedRegion(itk::DataObject* output) override;
    void GenerateData() override;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

    void Initialize();
    void QueueInitialize();
    void LabelUpdate();
    void QueueUpdate();

private:
    void _push(itk::OffsetValueType offset, LabelType label);
    void _reportStrangeLabel(const char* step, itk::OffsetValueType offset, LabelType value) const;

    typename LabelImageType::Pointer _inputLabels;
    std::vector<std::vector<EltType>> _thePts;
    std::vector<unsigned int> _nbPtsByGradient;
    GradientType _maxPossibleGradient = 0;
    LabelType _maxLabel = 0;
    LabelType _ISINQUEUE_ = 0;
    LabelType _CONFLICT_ = 0;
    LabelType _ISINQUEUE_AND_PROCESSED_ = 0;
    LabelType _CONFLICT_AND_PROCESSED_ = 0;
    unsigned int _ITMP_ = 0;
    RegionType _internalRegion;

    // Working pointers and bounds of one run.
    const GradientType* _relief = nullptr;
    LabelType* _out = nullptr;
    itk::OffsetValueType _width = 0;
    itk::OffsetValueType _x0 = 0, _x1 = 0, _y0 = 0, _y1 = 0;
    std::size_t _pending = 0;
    unsigned int _lowest = 0;
};

extern template class MorphologicalWatershedImageFilter<itk::Image<unsigned short, 2>, itk::Image<unsigned int, 2>>;

} // namespace qvitk

#endif

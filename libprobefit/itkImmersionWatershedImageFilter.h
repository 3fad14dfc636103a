#ifndef QV_LIBPROBEFIT_ITKIMMERSIONWATERSHEDIMAGEFILTER_H
#define QV_LIBPROBEFIT_ITKIMMERSIONWATERSHEDIMAGEFILTER_H

#include <itkImage.h>
#include <itkImageToImageFilter.h>
#include <itkVectorContainer.h>

#include <vector>

namespace itk {

// Watershed by immersion (flooding from the minima up, 8-connectivity): basins carry labels
// from 1 (2 when an index list is set), watershed pixels 0. Equal grey values are flooded as
// one level; a pixel equally near two basins becomes 0.
//
// Index list: region-local linear indices (row * width + column); only those pixels are
// flooded, every other pixel is 0, and the run uses one thread. Without a list the whole
// image is flooded, on two horizontal pieces sharing `Overlap` rows when two threads are
// allowed and 2 <= Overlap <= height - 1, else on one piece. Two pieces are sewn along the
// middle row: basins crossing it keep piece 0's label, the others get labels above piece 0's
// largest, so labels may then have gaps. One piece gives the labels of the plain algorithm.
template <typename TInputImage, typename TOutputImage>
class ImmersionWatershedImageFilter : public ImageToImageFilter<TInputImage, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(ImmersionWatershedImageFilter);

    using Self = ImmersionWatershedImageFilter;
    using Superclass = ImageToImageFilter<TInputImage, TOutputImage>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using InputImageType = TInputImage;
    using OutputImageType = TOutputImage;
    using OutputImageRegionType = typename TOutputImage::RegionType;
    using IndexListType = VectorContainer<unsigned int, unsigned int>;

    itkNewMacro(Self);
    itkTypeMacro(ImmersionWatershedImageFilter, ImageToImageFilter);

    using Superclass::SetInput;
    void SetInput(const InputImageType* image) override { this->SetNthInput(0, const_cast<InputImageType*>(image)); }

    // Null floods the whole image.
    void SetIndices(const IndexListType* indices) { m_indices = indices; }

    itkSetMacro(Overlap, unsigned int);
    itkGetConstMacro(Overlap, unsigned int);

    // Joins the two piece label images into the output.
    void SewPieces();

protected:
    ImmersionWatershedImageFilter();
    ~ImmersionWatershedImageFilter() override = default;

    void PrintSelf(std::ostream& os, Indent indent) const override;
    void EnlargeOutputRequestedRegion(DataObject* output) override;
    void BeforeThreadedGenerateData() override;
    void ThreadedGenerateData(const OutputImageRegionType& piece, ThreadIdType threadId) override;
    void AfterThreadedGenerateData() override;
    unsigned int SplitRequestedRegion(unsigned int i, unsigned int num, OutputImageRegionType& piece) override;

private:
    typename IndexListType::ConstPointer m_indices;
    unsigned int m_Overlap = 50;
    std::vector<typename OutputImageType::Pointer> m_labelImages;
};

extern template class ImmersionWatershedImageFilter<Image<unsigned short, 2>, Image<unsigned int, 2>>;

} // namespace itk

#endif

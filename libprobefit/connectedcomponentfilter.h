#ifndef QV_LIBPROBEFIT_CONNECTEDCOMPONENTFILTER_H
#define QV_LIBPROBEFIT_CONNECTEDCOMPONENTFILTER_H

#include <libimagecore/imagepixeltypes.h>

#include <itkImage.h>
#include <itkImageToImageFilter.h>

#include <cstdint>

namespace qv {

// Labels the 4-connected regions of the non-zero input pixels 1 … n, in the raster order
// (x fastest) of each region's first pixel; background stays 0. Input values only mark
// foreground: touching pixels of different non-zero values are one region, and pixels
// touching at a corner only are two. Always processes the whole image.
class ConnectedComponentFilter
    : public itk::ImageToImageFilter<itk::Image<LabelPixelType, 2>, itk::Image<LabelPixelType, 2>>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(ConnectedComponentFilter);

    using Self = ConnectedComponentFilter;
    using Superclass = itk::ImageToImageFilter<itk::Image<LabelPixelType, 2>, itk::Image<LabelPixelType, 2>>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    using ImageType = itk::Image<LabelPixelType, 2>;

    itkNewMacro(Self);
    itkTypeMacro(ConnectedComponentFilter, ImageToImageFilter);

    // Components found by the last update (0 without foreground).
    std::uint32_t GetNbCompo() const { return _nbCompo; }

protected:
    ConnectedComponentFilter() = default;
    ~ConnectedComponentFilter() override = default;

    void GenerateInputRequestedRegion() override;
    void EnlargeOutputRequestedRegion(itk::DataObject* output) override;
    void GenerateData() override;
    void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
    std::uint32_t _nbCompo = 0;
};

} // namespace qv

#endif

/*
 * Chains the background cut, connected-component labelling and relabelling, then scans the label
 * image once for the extent of label 1. The relabel filter numbers components by descending size,
 * so label 1 is the largest region and no sizes are compared here. The object holds no state: each
 * call builds its own pipeline.
 */
#include <libprobefit/quickbundleboundingbox.h>

#include <libimagecore/backgroundhistcutfilter.h>

#include <itkConnectedComponentImageFilter.h>
#include <itkRelabelComponentImageFilter.h>

#include <algorithm>

namespace qv {

void QuickBundleBoundingBox::findBBox(const itk::Image<RawPixelType, 2>* img, int& x0, int& y0, int& x1, int& y1) const
{
    using RawImageType = itk::Image<RawPixelType, 2>;
    using LabelImageType = itk::Image<LabelPixelType, 2>;
    using CutType = BackgroundHistCutFilter<RawImageType, RawImageType>;
    using ComponentsType = itk::ConnectedComponentImageFilter<RawImageType, LabelImageType>;
    using RelabelType = itk::RelabelComponentImageFilter<LabelImageType, LabelImageType>;

    CutType::Pointer cut = CutType::New();
    cut->SetInput(img);
    ComponentsType::Pointer components = ComponentsType::New();
    components->SetInput(cut->GetOutput());
    RelabelType::Pointer relabel = RelabelType::New();
    relabel->SetInput(components->GetOutput());
    relabel->InPlaceOn();
    relabel->Update();
    LabelImageType::Pointer labels = relabel->GetOutput();
    // Cuts the label image loose from the filters, so it stands as plain data for the scan below.
    labels->DisconnectPipeline();

    const itk::Size<2> size = img->GetBufferedRegion().GetSize();
    const int w = int(size[0]), h = int(size[1]);
    // Starts from an inverted box so that the first labelled pixel sets all four sides: with w =
    // 640, a lone pixel in column 12 gives x0 = min(639, 12) = 12 and x1 = max(0, 12) = 12.
    x0 = w - 1;
    y0 = h - 1;
    x1 = 0;
    y1 = 0;
    // The labels cover the input's largest region; only rows that both images hold are read.
    const itk::Size<2> labelSize = labels->GetBufferedRegion().GetSize();
    // The scan steps through the labels by w per row, so another row length would shift every
    // later row; the inverted box is left as the result.
    if (labelSize[0] != size[0])
        return;
    const int rows = std::min(h, int(labelSize[1]));
    const LabelPixelType* label = labels->GetBufferPointer();
    for (int r = 0; r < rows; ++r, label += w)
        for (int c = 0; c < w; ++c)
            if (label[c] == 1) {
                x0 = std::min(x0, c);
                y0 = std::min(y0, r);
                x1 = std::max(x1, c);
                y1 = std::max(y1, r);
            }
}

} // namespace qv

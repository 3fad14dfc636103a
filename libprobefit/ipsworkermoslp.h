#ifndef QV_IPSWORKERMOSLP_H
#define QV_IPSWORKERMOSLP_H

#include <libitkextras/convolutionfilter.h>
#include <libprobefit/ipsworker.h>
#include <libprobefit/mosaicator.h>

#include <memory>
#include <vector>

namespace qv {

// Component mosaic with a low-pass filter: every display pixel takes the value of the fibre
// whose label it carries (flat fibre tiles), and the tiles are then smoothed by a Gaussian
// of sigma = fibre pitch * moslp output_sigma_filter (stretched along one axis by a bevelled
// tip; the 5 x 5 filter up to 1.25 pixels, the recursive one above; no smoothing when the
// width is not positive). Values are rounded half up; masked pixels show the mask level.
//
// The labels are the calibration's fibre map when moslp voronoi_reconstruction and
// distorsion_correction are both 0, else (and always from fibre centres alone) the nearest
// fibre centre's label; centres without labels are labelled 1, 2, ... in order. The
// calibration's map must have the display size ("IPSMOSLPLABELSIZE"). Masking and the
// filter are settled at set-up; a change of configuration needs a new set-up.
// Set-up refuses a display height below 3 ("IPSMOSLPOUTPUTSIZE"); a frame whose vector does
// not hold every label, or whose image is smaller than the display, is refused
// ("IPSBADFRAME").
class IPSWorkerMOSLP : public IPSWorker
{
public:
    explicit IPSWorkerMOSLP(ImageProcStream* parent);
    ~IPSWorkerMOSLP() override;

    void initialization() override;
    void fakeinitfromrecons(MeshType* meshFiberCorrected, itk::Size<2u> outputSize, SpacingType outputSpacing,
                            BoundingBoxType* bboxOutPix) override;
    void processVecToDisp(std::vector<float>& vecData, DispImage2DType* dispData) override;

    LabelImage2DType* workingLabelImage() const { return _workingLabelImage; }
    // Null when no smoothing is done.
    const ConvolutionFilter<float, float>* lowPassFilter() const { return _noLP ? nullptr : _filterGrealPtr.get(); }

protected:
    void _initCC();
    void _initGaussianFilter();
    void _initMosaicator();

private:
    void _checkOutputHeight() const;
    void _renderLabels();
    void _initMaskAndImages();
    void _initSmoothing();

    itk::Image<float, 2u>::Pointer _realIm;
    Mosaicator<short> _mosaicator;
    Mosaicator<float> _mosaicatorReal;
    std::unique_ptr<ConvolutionFilter<float, float>> _filterGrealPtr;
    LabelImage2DType::Pointer _workingLabelImage;
    LabelImage2DType::Pointer _mask; // null: no masking
    bool _noLP;
    LabelPixelType _maxLabel; // largest label of the working label image
};

} // namespace qv

#endif

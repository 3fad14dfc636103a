#ifndef QV_LIBPROBEFIT_FIBERDETECTORFILTER_H
#define QV_LIBPROBEFIT_FIBERDETECTORFILTER_H

#include <libimagecore/imagepixeltypes.h>
#include <libprobefit/probefittypes.h>

#include <itkDefaultStaticMeshTraits.h>
#include <itkImage.h>
#include <itkImageToMeshFilter.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMesh.h>
#include <itkNeighborhood.h>
#include <itkVectorContainer.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qv {

// Segments the fibres of a fibre image (a uniformly lit target: one bright spot per fibre).
// Results: the component image (labels 1 … n at the input's size, 0 where there is no fibre
// and wherever the input is 0), the centre mesh (point i - 1 = centroid of fibre i in pixel
// indices of the component image, point data i; for a fibre whose region meets the
// background, the centroid of its pixels weighted by their intensity above the middle of the
// region's range, as its region runs out to the mask edge) and, when a confidence is measured, the
// zoomed label image.
//
// Steps: resize to the input size divided by the normalisation factors (twice that with
// do_zoom 1); band-pass pre-filter (FFT convolution with the kernel file, negated) or
// morphological one (opening, complement), both on the frame whose 0 pixels (outside a bundle
// mask) are set to the mean of the others, so that the mask edge makes no edge, the zeros
// set back to 0 afterwards; watershed (immersion or marker based); without
// band-pass, split over-large regions and merge under-sized ones; back to the input size.
// Settings come from calibrationConfig().standard at every step. The kernel file is
// $VOVOVUVU_VIVO/etc/config/bp.dat, or bp2.dat with do_zoom 1: a radius r then (2r+1)²
// coefficients, row by row from the top; a missing or short file raises
// qv::ProcessingException "FDKERNELFILE" (origin CONFIG) naming it. A frame without fibres
// gives an empty mesh and a mean fibre size of 0.
template <class TInputImage, class TOutputMesh, class TInterpolateFunction>
class FiberDetectorFilter : public itk::ImageToMeshFilter<TInputImage, TOutputMesh>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(FiberDetectorFilter);

    using Self = FiberDetectorFilter;
    using Superclass = itk::ImageToMeshFilter<TInputImage, TOutputMesh>;
    using Pointer = itk::SmartPointer<Self>;
    using ConstPointer = itk::SmartPointer<const Self>;
    using InputImageType = TInputImage;
    using OutputMeshType = TOutputMesh;
    using LabelImageType = itk::Image<LabelPixelType, 2>;
    using IndexListType = itk::VectorContainer<unsigned int, unsigned int>;

    itkNewMacro(Self);
    itkTypeMacro(FiberDetectorFilter, ImageToMeshFilter);

    void SetCalibrationImage(const InputImageType* image) { this->SetNthInput(0, const_cast<InputImageType*>(image)); }
    void SetNormalizeFactors(float fx, float fy)
    {
        _fx = fx;
        _fy = fy;
    }
    void GetNormalizeFactors(float& fx, float& fy) const
    {
        fx = _fx;
        fy = _fy;
    }

    LabelImageType* GetComponentImage() { return _mapImg; }
    // Null when no confidence is measured.
    LabelImageType* GetZoomedLabelImage() { return _labelImg; }

    // One entry per step run ("Watershed", "Split", "Merge"): mean fibre size and label
    // count (labels plus the background entry) after it.
    const std::vector<std::string>& processLog() const { return _processLog; }
    const std::vector<float>& fiberSizeMeanLog() const { return _fiberSizeMeanLog; }
    const std::vector<int>& nbFibersLog() const { return _nbFibersLog; }

    void GenerateInputRequestedRegion() override;
    void GenerateOutputInformation() override;

protected:
    FiberDetectorFilter();
    ~FiberDetectorFilter() override = default;

    void PrintSelf(std::ostream& os, itk::Indent indent) const override;
    void GenerateData() override;

    void preprocessing();
    void bandpassPreprocessing();
    void morphologicalPreprocessing();
    void InitKernel(itk::Neighborhood<float, 2>& kernel);
    void watershed();
    typename LabelImageType::Pointer morphologicalWatershed(const InputImageType* input);
    typename LabelImageType::Pointer immersionWatershed(const InputImageType* input, const IndexListType* indices);
    void ScaleLabelImage();
    void RemoveEmptyLabels();
    void createOutputMesh();

    bool splitBiggest();
    bool splitBiggest2();
    int mergeSmallest();

    // false (default): the marker split floods each group of selected regions in its own box;
    // true: over the whole frame, as a reference for tests and benchmarks (same labels).
    bool _splitWholeFrame = false;

private:
    // Mean of _fiberS[1 … n-1]; 0 without fibre labels.
    float _meanFiberSize() const;
    void _logStep(const char* step);
    // Labels selected for splitting (lut[k] = 1); returns their count.
    std::uint32_t _selectOversized(std::vector<unsigned char>& lut) const;
    void _relabelAfterSplit();
    // Centres of the regions that meet the background, from their bright core.
    void _centreEdgeFibres();
    // Markers of the h-domes of input: the marker watershed without its flood.
    typename LabelImageType::Pointer _hDomeMarkers(const InputImageType* input);
    // The marker watershed's flood of input from markers.
    typename LabelImageType::Pointer _floodFromMarkers(const InputImageType* input, LabelImageType* markers);
    // Floods the selected regions of _labelImg group by group, writing base + piece number.
    void _splitRegionsLocally(const std::vector<unsigned char>& lutBig, LabelPixelType base);

    typename InputImageType::Pointer _baseImg;
    typename InputImageType::Pointer _filteredImg;
    // The working image that the pre-filter reads (0 pixels of the input neutrally filled);
    // held during preprocessing only.
    typename InputImageType::Pointer _prefilterInput;
    typename LabelImageType::Pointer _labelImg;
    typename LabelImageType::Pointer _mapImg;
    std::vector<std::set<std::uint32_t>> _neigh;
    std::vector<std::uint32_t> _fiberS;
    float _fiberSizeMean = 0.f;
    std::vector<std::string> _processLog;
    std::vector<float> _fiberSizeMeanLog;
    std::vector<int> _nbFibersLog;
    float _fx = 1.f, _fy = 1.f;
};

// The detector's mesh is the calibration record's (FiberMeshType, probefittypes.h).
using FiberDetectorFilterType =
    FiberDetectorFilter<itk::Image<RawPixelType, 2>, FiberMeshType,
                        itk::LinearInterpolateImageFunction<itk::Image<RawPixelType, 2>, double>>;

extern template class FiberDetectorFilter<itk::Image<RawPixelType, 2>, FiberMeshType,
                                          itk::LinearInterpolateImageFunction<itk::Image<RawPixelType, 2>, double>>;

} // namespace qv

#endif

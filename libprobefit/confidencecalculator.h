#ifndef QV_LIBPROBEFIT_CONFIDENCECALCULATOR_H
#define QV_LIBPROBEFIT_CONFIDENCECALCULATOR_H

#include <libprobefit/probefittypes.h>

#include <itkSize.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// Grades a fibre segmentation. Each fibre label L (1..max of the label image, 0 is the
// background) gets two features, its compactness contacts²/area and its area relative to the
// mean fibre area, over the interior pixels (the outermost rows and columns are never
// centres); the squared Mahalanobis distance q of the pair from the expected mean under the
// expected covariance (configuration "calibration/standard/fiber_confidence", read at each
// computation) gives the chi-square probability with two degrees of freedom, 1 - exp(-q/2).
// Rate: over the fibres that do not touch the background, with g good ones (probability
// below chi2test) out of n, 2g/n - 1 clamped to [0, 1]; 0 without such fibres.
//
// A label without interior pixels (a gap in the numbering, a fibre only on the outer rows or
// columns) has no features: its probability is 0 and it counts neither in the mean area nor
// in the rate. The picture is white for probability 0, through yellow to red for 1.
// Callers read the public results directly; the flags keep computeFiberConfidence() and
// createFiberConfidenceImage() from running twice when both are asked for.
template <class TLabelImage>
class ConfidenceCalculator
{
public:
    typedef TLabelImage LabelImageType;

    // labels: buffered whole; shared, not copied.
    ConfidenceCalculator(LabelImageType* labels, const char* paramFile);

    // Fills _fiSize and _fiComp.
    void compactness();
    // flags (one per label value, sized by the caller): 1 for the labels next to an interior
    // background pixel, entry 0 included.
    void getFiberOnBorder(std::vector<std::uint8_t>& flags) const;
    // Fills _fiConf and _fiberConfidence; always recomputes.
    void computeFiberConfidence();
    // Builds _confImg at `size`, from the labels resized by nearest neighbour when their size
    // differs (the calculator's own labels stay as they are).
    void createFiberConfidenceImage(const itk::Size<2>& size);

    RGBImageType::Pointer _confImg;
    typename LabelImageType::Pointer _labelImg;
    float _fiberConfidence;
    bool _confidenceComputed;
    bool _confImgCreated;
    std::vector<double> _fiConf;        // per label value; entry 0 stays 0
    std::vector<std::uint32_t> _fiSize; // interior pixels per label value
    std::vector<double> _fiComp;        // per label value; entry 0 not computed
    std::string _paramFile;
};

extern template class ConfidenceCalculator<LabelImage2DType>;

} // namespace qv

#endif

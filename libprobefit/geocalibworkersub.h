#ifndef QV_LIBPROBEFIT_GEOCALIBWORKERSUB_H
#define QV_LIBPROBEFIT_GEOCALIBWORKERSUB_H

#include <libprobefit/geocalibworker.h>

#include <itkTranslationTransform.h>

namespace qv {

// Calibration of an image showing a band of H lines of the base calibration's image (mode
// GC_SUB): finds by Mattes mutual information how many lines down the base image the band
// starts, moves the base fibre centres by that offset, keeps those in [1, W - 2] × [1, H - 2]
// numbered 1..n in their former order, and rebuilds the label image from them.
//
// The search tries offsets of i lines of the base image (i·sby micrometres) for i in
// [lo, hi): init = round(_offsetLS / sy), lo = max(0, init + round(errLimInf / sy)),
// hi = min(init + round(errLimSup / sy), Hb - H) (settings "calibration/linescan",
// micrometres; sy = pfy / H, sby the base image's pixel height). The smallest metric value
// wins, ties going to the lower line. The offset is stored as bestLine lines of the sub image
// (bestLine·sy micrometres) in _transform and in the parent's _estimatedOffsetLS.
//
// Logs on "calibration.subcalib". Without a base calibration (raw image and centres) the
// calibration raises "CALIB_SUB_NOBASE"; a field of view that is not finite and positive
// raises "CALIB_STD_BADFOV" (origin CONFIG) before any work; no kept centre raises
// "CALIB_SUB_OFIBERS".
class GeoCalibWorkerSUB : public GeoCalibWorkerREG
{
public:
    typedef itk::TranslationTransform<double, 2> TransformType;

    explicit GeoCalibWorkerSUB(GeoCalib* parent);
    ~GeoCalibWorkerSUB() override;

    void initialization() override;
    // masking, registration, transfer of the base calibration; then available.
    void calibrate() override;
    void masking() override {}
    void registerBaseCal() override;
    void transformBaseCal() override;
    virtual void fibersAndBorderProcessing() {}

    // Resamples an image of the base geometry (origin 0) into the sub image's: out(i, j) =
    // image at (i·sbx, (j + bestLine)·sby) by linear interpolation, 0 outside; out has the
    // sub image's size and the base spacing. Needs a registration ("CALIB_SUB_NOREGISTRATION").
    // Instantiated for RawImage2DType.
    template <class TImage>
    void resampleRawImage(TImage* image, typename TImage::Pointer& out) const;

    TransformType::Pointer _transform;
    float _pfx;
    float _pfy;

private:
    void _requireBase() const;
};

} // namespace qv

#endif

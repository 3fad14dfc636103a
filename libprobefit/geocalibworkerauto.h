#ifndef QV_LIBPROBEFIT_GEOCALIBWORKERAUTO_H
#define QV_LIBPROBEFIT_GEOCALIBWORKERAUTO_H

#include <libprobefit/geocalibworker.h>

#include <itkImage.h>
#include <itkRigid2DTransform.h>
#include <itkTransform.h>

#include <vector>

namespace itk {
struct TpsKernel;
template <typename TScalarType, typename TKernel, unsigned int NInputDimensions, unsigned int NOutputDimensions>
class TpsTransform;
} // namespace itk

namespace qv {

// Automatic calibration (mode GC_AUTO): re-fits a base calibration of the same probe to the
// parent's raw image instead of detecting the fibres again. registerBaseCal corrects the scan
// distortion of the new image, finds the rotation and translation of a window of it in the
// base image (_rigidRegistration), refines by block matching fitted by a thin-plate spline,
// replaced by cubic B-splines (tpsRegistration), builds the bundle mask (masking) and
// resamples the base raw image into the new geometry; transformBaseCal carries the base fibre
// centres into the new image and keeps those inside it and inside the bundle ellipse.
//
// Transforms (physical units, micrometres; "corrected" is the new image without scan
// distortion): _affine maps a corrected new point to the base raw image, _affinei back;
// _poly maps a corrected new point to the rigidly aligned base, _polyi back. They and _mask
// (1 inside the bundle, 0 outside, the new image's size) keep the last calibration's values.
//
// Settings: "calibration/autocal". Writes "mask.zrv" (whenever a mask is built) and, with
// check_registration, "autocalib_check.zrv", "autocalib_distances.dat" and
// "autocalib_fibers.dat" into the writable folder (QVLUMORA_WRITE), which must then be set
// ("AUTOCALIB_NOWRITEFOLDER", origin CONFIG, raised before any work). Logs on
// "calibration.autocalib". Failures: "AUTOCALIB_NOINPUT" (missing base calibration, raw
// image or bundle box), "CALIB_STD_BADFOV" (field of view not finite and positive, origin
// CONFIG), "AUTOCALIBANGLES" (angle_step <= 0 or min_angle above
// max_angle, origin CONFIG), "AUTOCALIBWINDOW" (rigid windows larger than the image, origin
// CONFIG), "AUTOCALIBEXSEARCH" (rigid correlation below corr_thresh), "AUTOCALIBBM" (block
// matches not good enough), and the matcher's own codes.
class GeoCalibWorkerAUTO : public GeoCalibWorkerREG
{
public:
    typedef itk::Image<float, 2u> FloatImage2DType;
    typedef itk::Rigid2DTransform<float> RigidTransformType;
    typedef itk::Rigid2DTransform<double> RigidTransformDoubleType;
    typedef itk::Transform<float, 2u, 2u> DeformationType;
    typedef itk::Transform<double, 2u, 2u> DeformationDoubleType;

    explicit GeoCalibWorkerAUTO(GeoCalib* parent);
    ~GeoCalibWorkerAUTO() override;

    void initialization() override;
    // registerBaseCal, transformBaseCal, then checkRegistration when configured. A failure
    // leaves no calibration available.
    void calibrate() override;
    // Final bundle box by masking_mode (parent's box, refitted or not, and the base box mapped
    // through _affinei then _polyi), stored in the parent and the record; then _mask, written
    // to "mask.zrv". Mode 0 or no valid parent box: no mask, nothing changes.
    void masking() override;
    void registerBaseCal() override;
    void transformBaseCal() override;
    // Compares the centres with those of a standard calibration of the same image (three
    // figures logged, three files written); changes nothing of this calibration.
    virtual void checkRegistration();

    // Best rotation (degrees) and translation (pixels) of `fixed` in `moving`, searched over
    // the configured angles split into searchThreadCount() ranges, searched on as many task-pool
    // threads; returns the best normalised correlation (outputs untouched and -1 when no angle
    // was evaluated).
    float _rigidRegistration(FloatImage2DType* fixed, FloatImage2DType* moving, float& angle, float& tx, float& ty);
    // Block matching of mov onto fix (same spacing); sets _poly and _polyi only on success.
    void tpsRegistration(FloatImage2DType* fix, FloatImage2DType* mov, float expectedBlackBlockRate);
    // An image of the base calibration's geometry resampled into the new raw image's (after
    // a successful calibrate).
    void resampleRawImage(RawImage2DType* raw, RawImage2DType::Pointer& out) const;

    // Contiguous angle ranges [first, last] of the rigid search, one per thread: each starts
    // where the previous one ended and ends on the first angle of the grid min + j·step at or
    // past its share, clipped to max. Refuses (logged, origin CONFIG, "AUTOCALIBANGLES") a
    // step <= 0 or NaN and min > max; n = 0 gives no range.
    struct AngleRange
    {
        float first;
        float last;
    };
    static std::vector<AngleRange> splitAngleRange(float minAngle, float maxAngle, float step, unsigned int n);
    // Even side of the fixed window that holds a window of `win` pixels rotated by the larger
    // of |minAngle|, |maxAngle| (degrees), with a 5 % margin.
    static int fixedWindowSize(int win, float minAngle, float maxAngle);
    // Expected share of the field of view (pfx × pfy µm) outside a bundle disc of diameter
    // `diameter` µm, whose caps cut by the top and bottom of the field count R²(φ − sin φ).
    static float expectedBlackBlockRate(float diameter, float pfx, float pfy);
    // Node grid of the B-splines for a moving image of movSize pixels at `spacing`, blocks of
    // blockSize and a node step of gridSize pixels: ring = 2⌈b/g⌉ + 4 nodes, k = ⌈b/g⌉ + 1
    // nodes before the origin.
    struct SplineGrid
    {
        itk::Size<2> size;
        itk::Vector<double, 2> spacing;
        itk::Point<double, 2> origin;
        long k;
        long ring;
    };
    static SplineGrid splineGrid(const itk::Size<2>& movSize, const itk::Vector<double, 2>& spacing, int blockSize,
                                 int gridSize);
    // Cubic B-splines on `grid` through the displacements of `forward` and of its inverse
    // (refitted from swapped landmarks) sampled at the nodes.
    typedef itk::TpsTransform<double, itk::TpsKernel, 2u, 2u> TpsTransformType;
    static void fitSplines(const TpsTransformType* forward, const SplineGrid& grid, DeformationType::Pointer& poly,
                           DeformationDoubleType::Pointer& polyi);

    RigidTransformType::Pointer _affine;
    RigidTransformDoubleType::Pointer _affinei;
    DeformationType::Pointer _poly;
    DeformationDoubleType::Pointer _polyi;
    RawImage2DType::Pointer _mask;

protected:
    // Threads of the rigid search; the platform's ideal count.
    virtual int searchThreadCount() const;

private:
    void _requireInputs() const;
};

} // namespace qv

#endif

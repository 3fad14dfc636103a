#ifndef QV_LIBPROBEFIT_GEOCALIBWORKERSTD_H
#define QV_LIBPROBEFIT_GEOCALIBWORKERSTD_H

#include <libprobefit/geocalibworker.h>

#include <itkSize.h>

namespace qv {

// Fibre map from scratch (mode GC_STD): optionally blanks the parent's raw image outside the
// ellipse inscribed in the bundle box, segments the fibres with the fibre detector at about
// 47.79 working pixels per fibre, and stores the raw image (the parent's own object, whose
// spacing becomes the proximal field of view over its size, in micrometres per pixel), the
// component labels and the centre mesh in a new record; optionally grades the result into
// the parent's confidence image and rate. Settings: "calibration/standard" (masking,
// refine_masking, measure_confidence, fiber_confidence, and the detector's keys).
// Logs on "calibration.stdcalib". A field of view that is not finite and positive raises
// "CALIB_STD_BADFOV" (origin CONFIG) before any work; fewer than two detected fibres raise
// "CALIB_STD_NOFIBERS". After detection, warnings (logged, and kept in the record's _warnings;
// the calibration stands): "CALIB_FIBERCOUNT" when the count is outside 0.7 … 1.3 of what
// the bundle holds (its non-zero pixels, 0 outside the mask, in hexagonal cells of the 3.3 µm
// fibre pitch at the field of view's spacing), "CALIB_LOWCONTRAST" when the 99th less the 1st
// percentile of those pixels is below 5 × h_dome_watershed.
class GeoCalibWorkerSTD : public GeoCalibWorker
{
public:
    explicit GeoCalibWorkerSTD(GeoCalib* parent);
    ~GeoCalibWorkerSTD() override;

    void initialization() override;
    void calibrate() override;
    // Blanks, in place, the raw pixels outside the bundle when masking is set and the parent's
    // box is valid; gives the record its bundle box. With refine_masking, a box at most 5 %
    // wider than the field of view is first refitted by the bundle finder, whose box then
    // replaces the parent's; a failed fit is logged and the given box used.
    void masking() override;

    // The detector's normalisation factors for a raw image of `size` pixels showing a proximal
    // field of view (pfx, pfy) in micrometres: the raw pixels per micrometre divided by about
    // 2.251 on each axis. False (factors untouched) unless pfx > 0 and pfy > 0.
    static bool normalizeFactors(const itk::Size<2>& size, float pfx, float pfy, float& fx, float& fy);

    // Ray angles of the refit for a bundle w micrometres wide that is cut by the top and bottom
    // of a field of view pfy micrometres high over `rows` rows (sx micrometres per column):
    // ± the angle of the cut's corners less 0.05, at least ± 0.1 radians. False when the
    // bundle is no wider than pfy (the finder keeps its own angles).
    static bool refineAngleRange(float w, float pfy, unsigned long rows, double sx, double& limit);
};

// Incomplete gamma functions in double precision. Failures raise qv::BaseException (origin
// SOFTWARE, code "GAMMA_BADARGS", nothing logged).
// ln Γ(x), x > 0 (Lanczos approximation, about 1e-10 relative).
double gammln(double x);
// P(a, x) by its series; x >= 0.
void gser(double& gamser, double a, double x, double& gln);
// Q(a, x) by its continued fraction.
void gcf(double& gammcf, double a, double x, double& gln);
// P(a, x) = γ(a, x) / Γ(a); a > 0, x >= 0.
double gammp(double a, double x);
// Q(a, x) = 1 - P(a, x); a > 0, x >= 0.
double gammq(double a, double x);

} // namespace qv

#endif

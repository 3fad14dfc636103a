#ifndef QV_LIBPROBEFIT_ELLIPSEDESCRIPTION_H
#define QV_LIBPROBEFIT_ELLIPSEDESCRIPTION_H

#include <itkPoint.h>

#include <iosfwd>

namespace qv {

// An ellipse in centre form, convertible to and from the conic
// A·x² + 2B·x·y + C·y² + 2D·x + 2E·y + F = 0 (cross and linear terms carry the factor 2).
// After a conversion from a conic _a ≥ _b and _theta (radians, the _a axis from the x axis)
// lies in [−π/4, 3π/4]; a conic that is no real ellipse only clears _valid.
class EllipseDescription
{
public:
    using PointType = itk::Point<double, 2>;

    EllipseDescription(double A, double B, double C, double D, double E, double F);

    // Any indexable vector of at least six doubles (A, B, C, D, E, F).
    template <class TVector>
    explicit EllipseDescription(const TVector& p) : EllipseDescription(p[0], p[1], p[2], p[3], p[4], p[5])
    {}

    // Throws qv::ProcessingException "Bad axes lengths" unless a ≥ b > 0; _valid stays false.
    EllipseDescription(const PointType& center, double a, double b, double theta);

    void ComputeGeometricParams(double A, double B, double C, double D, double E, double F);
    // The conic scaled to the value −1 at the centre.
    void ComputeQuadraticCoeffs(double& A, double& B, double& C, double& D, double& E, double& F) const;

    PointType _center;
    double _a;
    double _b;
    double _theta;
    bool _valid;
};

// Writes the centre form and the conic at precision 20 (left set on the stream), no line end.
std::ostream& operator<<(std::ostream& os, const EllipseDescription& e);

} // namespace qv

#endif

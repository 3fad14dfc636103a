/*
 * Converts an ellipse between conic coefficients and centre, axes and angle.
 * ComputeGeometricParams first tests that the conic is a real ellipse and writes the geometric
 * fields only if it is; ComputeQuadraticCoeffs goes the other way from those fields, and the
 * stream operator uses it to print both forms.
 */
#include <libprobefit/ellipsedescription.h>

#include <libbasics/processingexception.h>
#include <libjournal/logthrow.h>

#include <cmath>
#include <ostream>

namespace qv {

namespace {

Logger* ellipseLogger() { return Logger::logger("calibration.ellipsedescription"); }

// An absolute threshold, so the scale of the coefficients matters: a unit circle multiplied by
// 1e-8 has J = 1e-16 and is rejected.
const double kEps = 1e-15;

} // namespace

// A rejected conic leaves these values: axes of -1, centre and angle 0.
EllipseDescription::EllipseDescription(double A, double B, double C, double D, double E, double F)
    : _a(-1.0), _b(-1.0), _theta(0.0), _valid(false)
{
    _center.Fill(0.0);
    ComputeGeometricParams(A, B, C, D, E, F);
}

EllipseDescription::EllipseDescription(const PointType& center, double a, double b, double theta)
    : _center(center), _a(a), _b(b), _theta(theta), _valid(false)
{
    if (!(a >= b && a > 0.0 && b > 0.0))
        QV_THROW(ProcessingException, ellipseLogger(), IMPROCESS, QString::fromLatin1("ELLIPSEDESC"),
                 QString::fromLatin1("Bad axes lengths"), QString());
}

void EllipseDescription::ComputeGeometricParams(double A, double B, double C, double D, double E, double F)
{
    // J > 0 selects the ellipse type; delta is the determinant of the symmetric 3x3 conic matrix,
    // and its sign against A + C separates real ellipses from imaginary ones.
    const double J = A * C - B * B;
    const double delta = A * (C * F - E * E) - B * (B * F - D * E) + D * (B * E - C * D);
    if (J < kEps || std::fabs(delta) < kEps || delta / (A + C) > -kEps) {
        _valid = false;
        return;
    }
    const double cx = (B * E - C * D) / J;
    const double cy = (B * D - A * E) / J;

    double theta;
    double s1, s2;
    // Equal A and C would divide by zero in the arctangent below. A circle also comes here and
    // ends with _theta = pi/4 after the swap.
    if (std::fabs(C - A) < kEps) {
        theta = B < 0.0 ? M_PI / 4.0 : -M_PI / 4.0;
        s1 = 1.0;
        s2 = -1.0;
    } else {
        theta = 0.5 * std::atan(2.0 * B / (A - C));
        // The signs pair g1 with the axis at theta. For x² + y²/4 = 1, g1 = 1 and g2 = 2, so the
        // final step swaps them and turns theta from 0 to pi/2.
        if (C - A >= 0.0) {
            s1 = 1.0;
            s2 = -1.0;
        } else {
            s1 = -1.0;
            s2 = 1.0;
        }
    }

    const double nu = 2.0 * (A * E * E + C * D * D + F * B * B - 2.0 * B * D * E - A * C * F);
    const double R = std::sqrt((A - C) * (A - C) + 4.0 * B * B);
    const double g1 = std::sqrt(nu / ((s1 * R - (A + C)) * (-J)));
    const double g2 = std::sqrt(nu / ((s2 * R - (A + C)) * (-J)));

    _center[0] = cx;
    _center[1] = cy;
    if (g1 > g2) {
        _a = g1;
        _b = g2;
    } else {
        _a = g2;
        _b = g1;
        theta += M_PI / 2.0;
    }
    _theta = theta;
    _valid = true;
}

// The input scale is not restored: x² + 4y² - 4 = 0 comes back as A = 0.25, C = 1, F = -1.
void EllipseDescription::ComputeQuadraticCoeffs(double& A, double& B, double& C, double& D, double& E, double& F) const
{
    const double c = std::cos(_theta);
    const double s = std::sin(_theta);
    const double ia2 = 1.0 / (_a * _a);
    const double ib2 = 1.0 / (_b * _b);
    const double cx = _center[0];
    const double cy = _center[1];
    A = c * c * ia2 + s * s * ib2;
    C = s * s * ia2 + c * c * ib2;
    B = c * s * (ia2 - ib2);
    D = -(A * cx + B * cy);
    E = -(B * cx + C * cy);
    F = A * cx * cx + C * cy * cy + 2.0 * B * cx * cy - 1.0;
}

std::ostream& operator<<(std::ostream& os, const EllipseDescription& e)
{
    double A, B, C, D, E, F;
    e.ComputeQuadraticCoeffs(A, B, C, D, E, F);
    os.precision(20);
    os << "Ellipse parameters: center=[" << e._center[0] << " " << e._center[1] << "],a=[" << e._a << "],b=[" << e._b
       << "],theta=[" << e._theta << "],quadraticCoeffs=[" << A << " " << B << " " << C << " " << D << " " << E << " "
       << F << "]";
    return os;
}

} // namespace qv

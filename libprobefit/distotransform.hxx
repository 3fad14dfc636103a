/*
 * Implements a sine-based remapping of x over a grid, in both directions. Setters store the angles
 * or the grid and call the virtual SetInternalFactors(), which in the direct and reverse classes
 * turns them into a limit, two scale factors and the sine of the first angle. TransformPoint then
 * only reads these cached values: it subtracts the origin, checks the range, applies the factors
 * and adds the origin back. Both directions share the same members but fill them with different
 * ratios, so the factors must be current before points are mapped.
 */
#ifndef QV_LIBPROBEFIT_DISTOTRANSFORM_HXX
#define QV_LIBPROBEFIT_DISTOTRANSFORM_HXX

#include <libprobefit/distotransform.h>

#include <libitkextras/itkerrormacro.h>
#include <libjournal/logger.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qv {

// Starts with an empty region, unit spacing and both angles zero, hence m_Degenerate is true. The
// superclass is built for 0 parameters, so the array is sized to 2 here.
template <typename T, unsigned int D>
DistoTransform<T, D>::DistoTransform()
    : Superclass(0), m_y0(0), m_Xmax(0), m_SizeFactor(0), m_SpacingFactor(0), m_T0(0.0), m_T1(0.0), m_Degenerate(true)
{
    this->m_Parameters.SetSize(2);
    this->m_Parameters.Fill(0);
    typename RegionType::IndexType index;
    index.Fill(0);
    SizeType size;
    size.Fill(0);
    m_GridRegion.SetIndex(index);
    m_GridRegion.SetSize(size);
    m_GridSpacing.Fill(1.0);
    m_GridOrigin.Fill(0.0);
    m_Size.Fill(0);
}

template <typename T, unsigned int D>
void DistoTransform<T, D>::SetParameters(const ParametersType& parameters)
{
    // Checked before anything is stored, so a wrong size leaves the old angles and factors in
    // place.
    if (parameters.Size() != GetNumberOfParameters())
        QV_ITK_EXCEPTION(<< "Mismatched between parameters size and expected size");
    this->m_Parameters = parameters;
    storeAngles(static_cast<double>(parameters[0]), static_cast<double>(parameters[1]));
    this->Modified();
    // Virtual call: the derived class recomputes its own factors, while the base version does
    // nothing.
    this->SetInternalFactors();
}

template <typename T, unsigned int D>
auto DistoTransform<T, D>::GetParameters() const -> const ParametersType&
{
    return this->m_Parameters;
}

template <typename T, unsigned int D>
void DistoTransform<T, D>::SetFixedParameters(const FixedParametersType& parameters)
{
    this->m_FixedParameters = parameters;
}

template <typename T, unsigned int D>
void DistoTransform<T, D>::storeAngles(double t0, double t1)
{
    m_T0 = t0;
    m_T1 = t1;
    // The first test covers the divisor t1 - t0 of the reverse transform, the second the divisor
    // sin(t1) - sin(t0) of the direct one. Different angles can share a sine in double precision:
    // pi/2 and pi/2 - 1e-9 both give 1.
    m_Degenerate = t0 == t1 || std::sin(t0) == std::sin(t1);
}

// Unlike SetParameters, this neither calls Modified() nor recomputes the factors, so
// SetInternalFactors() has to follow before points are mapped. The parameter array gets a copy in
// its own value type, while m_T0 and m_T1 keep full double precision.
template <typename T, unsigned int D>
void DistoTransform<T, D>::SetAngles(double t0, double t1)
{
    storeAngles(t0, t1);
    this->m_Parameters.SetSize(2);
    this->m_Parameters[0] = static_cast<typename ParametersType::ValueType>(t0);
    this->m_Parameters[1] = static_cast<typename ParametersType::ValueType>(t1);
}

template <typename T, unsigned int D>
auto DistoTransform<T, D>::TransformPoint(const InputPointType&) const -> OutputPointType
{
    OutputPointType out;
    out.Fill(0);
    return out;
}

template <typename T, unsigned int D>
auto DistoTransform<T, D>::TransformVector(const InputVectorType&) const -> OutputVectorType
{
    QV_ITK_EXCEPTION(<< "Method not applicable for deformable transfrom. ");
}

template <typename T, unsigned int D>
auto DistoTransform<T, D>::TransformVector(const InputVnlVectorType&) const -> OutputVnlVectorType
{
    QV_ITK_EXCEPTION(<< "Method not applicable for deformable transfrom. ");
}

template <typename T, unsigned int D>
auto DistoTransform<T, D>::TransformCovariantVector(const InputCovariantVectorType&) const -> OutputCovariantVectorType
{
    QV_ITK_EXCEPTION(<< "Method not applicable for deformable transfrom. ");
}

template <typename T, unsigned int D>
void DistoTransform<T, D>::ComputeJacobianWithRespectToParameters(const InputPointType&, JacobianType& jacobian) const
{
    jacobian.SetSize(D, 0);
}

template <typename T, unsigned int D>
void DistoTransform<T, D>::SetGridRegion(const RegionType& region)
{
    if (region == m_GridRegion)
        return;
    m_GridRegion = region;
    // The mapping takes only the size from the region; its start index plays no part, as positions
    // are measured from m_GridOrigin.
    m_Size = region.GetSize();
    this->Modified();
    this->SetInternalFactors();
}

template <typename T, unsigned int D>
auto DistoTransform<T, D>::GetGridRegion() const -> RegionType
{
    itkDebugMacro("returning GridRegion of " << m_GridRegion);
    return m_GridRegion;
}

template <typename T, unsigned int D>
void DistoTransform<T, D>::SetGridSpacing(const GridArrayType& spacing)
{
    // A NaN component never compares equal and is always stored.
    if (spacing[0] == m_GridSpacing[0] && spacing[1] == m_GridSpacing[1])
        return;
    m_GridSpacing = spacing;
    this->Modified();
    this->SetInternalFactors();
}

template <typename T, unsigned int D>
auto DistoTransform<T, D>::GetGridSpacing() const -> GridArrayType
{
    itkDebugMacro("returning GridSpacing of " << m_GridSpacing);
    return m_GridSpacing;
}

template <typename T, unsigned int D>
void DistoTransform<T, D>::SetGridOrigin(const GridArrayType& origin)
{
    if (origin[0] == m_GridOrigin[0] && origin[1] == m_GridOrigin[1])
        return;
    m_GridOrigin = origin;
    this->Modified();
    // The factors do not depend on the origin, which TransformPoint reads directly, but this call
    // also picks up angles stored earlier by SetAngles.
    this->SetInternalFactors();
}

template <typename T, unsigned int D>
auto DistoTransform<T, D>::GetGridOrigin() const -> GridArrayType
{
    itkDebugMacro("returning GridOrigin of " << m_GridOrigin);
    return m_GridOrigin;
}

template <typename T, unsigned int D>
void DistoTransform<T, D>::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    // Goes straight to itk::Object, so the angles, the grid and the transform's parameters are not
    // printed.
    itk::Object::PrintSelf(os, indent);
}

template <typename T, unsigned int D>
double DistoTransform<T, D>::gridLength() const
{
    // The length spans the distance between first and last column centres, so 101 columns at
    // spacing 1 give 100, not 101.
    const std::uint32_t last = static_cast<std::uint32_t>(m_Size[0]) - 1u;
    return static_cast<double>(last) * m_GridSpacing[0];
}

template <typename T, unsigned int D>
bool DistoTransform<T, D>::insideGrid(const InputPointType& point, T& d) const
{
    d = static_cast<T>(static_cast<double>(point[0]) - m_GridOrigin[0]);
    // m_Xmax already includes the upper 0.01 margin. A NaN coordinate fails both comparisons and
    // is treated as outside.
    if (d >= static_cast<T>(-0.01) && d <= m_Xmax)
        return true;
    Logger* logger = Logger::logger("processing.distotransform");
    if (logger->isWarningEnabled())
        logger->forceLog(LogLevel::getWarning(), IMPROCESS, QStringLiteral("DISTOTRANSPTOUTGRID"),
                         QStringLiteral("Point outside grid"), QV_LOCATION);
    return false;
}

// Worked example: 101 columns at spacing 1 with angles -pi/3 and pi/3 give L = 100,
// m_SpacingFactor = 0.020944 radians per unit, m_SizeFactor = 100 / 1.73205 = 57.735 and m_y0 =
// -0.86603.
template <typename T, unsigned int D>
void DirectDistoTransform<T, D>::SetInternalFactors()
{
    const double L = this->gridLength();
    const double t0 = this->m_T0;
    const double t1 = this->m_T1;
    this->m_Xmax = static_cast<T>(L + 0.01);
    // With no columns or zero spacing the previous m_SpacingFactor is kept.
    if (static_cast<double>(this->m_Size[0]) * this->m_GridSpacing[0] != 0.0)
        this->m_SpacingFactor = static_cast<T>((t1 - t0) / L);
    // The 1 only avoids a division by zero; TransformPoint returns before using it when the angles
    // are degenerate.
    this->m_SizeFactor = this->degenerate() ? T(1) : static_cast<T>(L / (std::sin(t1) - std::sin(t0)));
    this->m_y0 = static_cast<T>(std::sin(t0));
}

template <typename T, unsigned int D>
auto DirectDistoTransform<T, D>::TransformPoint(const InputPointType& point) const -> OutputPointType
{
    T d;
    // The range test runs first, so a point outside the grid is logged even when the mapping is
    // the identity.
    if (!this->insideGrid(point, d) || this->degenerate())
        return point;
    OutputPointType out;
    // With the factors of the example above and origin 0, x = 25 gives angle -0.5236, sine -0.5
    // and 57.735 * (-0.5 + 0.86603) = 21.13. The ends 0 and 100 map to themselves.
    const double angle = static_cast<double>(d) * static_cast<double>(this->m_SpacingFactor) + this->m_T0;
    out[0] = static_cast<T>(this->m_GridOrigin[0] + static_cast<double>(this->m_SizeFactor) *
                                                        (std::sin(angle) - static_cast<double>(this->m_y0)));
    out[1] = point[1];
    return out;
}

// The two ratios are swapped against the direct transform: m_SpacingFactor is now sine per unit
// length and m_SizeFactor length per radian. The same example grid gives 0.0173205 and 47.746.
template <typename T, unsigned int D>
void ReverseDistoTransform<T, D>::SetInternalFactors()
{
    const double L = this->gridLength();
    const double t0 = this->m_T0;
    const double t1 = this->m_T1;
    this->m_Xmax = static_cast<T>(L + 0.01);
    if (static_cast<double>(this->m_Size[0]) * this->m_GridSpacing[0] != 0.0)
        this->m_SpacingFactor = static_cast<T>((std::sin(t1) - std::sin(t0)) / L);
    this->m_SizeFactor = this->degenerate() ? T(1) : static_cast<T>(L / (t1 - t0));
    this->m_y0 = static_cast<T>(std::sin(t0));
}

template <typename T, unsigned int D>
auto ReverseDistoTransform<T, D>::TransformPoint(const InputPointType& point) const -> OutputPointType
{
    T d;
    if (!this->insideGrid(point, d) || this->degenerate())
        return point;
    OutputPointType out;
    // The 0.01 margin may carry the sine just past +-1 at angles of +-pi/2.
    const T s = std::clamp(static_cast<T>(d * this->m_SpacingFactor + this->m_y0), T(-1), T(1));
    // Takes 21.13 back to 25: the sine is about -0.5, its arcsine -0.5236, and 47.746 * (-0.5236 +
    // 1.0472) = 25. std::asin returns angles in [-pi/2, pi/2], so this undoes the direct transform
    // only for scan angles within that range.
    out[0] = static_cast<T>(this->m_GridOrigin[0] +
                            static_cast<double>(this->m_SizeFactor) * (static_cast<double>(std::asin(s)) - this->m_T0));
    out[1] = point[1];
    return out;
}

} // namespace qv

#endif

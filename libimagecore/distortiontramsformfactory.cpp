/*
 * Builds a configured scan transform: checks the width, picks the concrete class from the angles,
 * then passes angles and grid on through the common base pointer. The short overload supplies a
 * unit grid and forwards to the full one, so the width check and the choice of class live in one
 * place.
 */
#include <libimagecore/distortiontramsformfactory.h>

#include <libbasics/processingexception.h>

#include <limits>

namespace qv {

template <class T>
typename DistoTransform<T, 2u>::Pointer DistortionTramsformFactory::createDirectTransform(
    const DistortionParameters& params, const itk::Vector<double, 2u>& gridSpacing,
    const itk::Point<double, 2u>& gridOrigin)
{
    // Checked before any object is created, since a zero width would give a grid without columns.
    if (params.m_width == 0)
        throw ProcessingException(QStringLiteral("Invalid disto params"), IMPROCESS, QString(), QString(),
                                  LocationInfo::locationUnavailable);

    typename DistoTransform<T, 2u>::Pointer transform;
    // One nonzero angle is enough: 0 and 0.1 give the direct class, while -0.0 compares equal to
    // 0.0 and counts as zero.
    if (params.m_t0 != 0.0 || params.m_t1 != 0.0)
        transform = DirectDistoTransform<T, 2u>::New().GetPointer();
    else
        transform = IdentityDistoTransform<T, 2u>::New().GetPointer();
    transform->SetAngles(params.m_t0, params.m_t1);
    transform->Modified();
    transform->SetInternalFactors();

    typename DistoTransform<T, 2u>::GridArrayType origin, spacing;
    for (unsigned int d = 0; d < 2; ++d) {
        origin[d] = gridOrigin[d];
        spacing[d] = gridSpacing[d];
    }
    transform->SetGridOrigin(origin);
    transform->SetGridSpacing(spacing);
    typename DistoTransform<T, 2u>::RegionType region;
    region.SetIndex({{0, 0}});
    region.SetSize({{params.m_width, std::numeric_limits<std::uint32_t>::max()}});
    transform->SetGridRegion(region);
    return transform;
}

template <class T>
typename DistoTransform<T, 2u>::Pointer DistortionTramsformFactory::createDirectTransform(
    const DistortionParameters& params)
{
    // With this grid, pixel indices and physical coordinates coincide.
    itk::Vector<double, 2u> spacing;
    spacing.Fill(1.0);
    itk::Point<double, 2u> origin;
    origin.Fill(0.0);
    return createDirectTransform<T>(params, spacing, origin);
}

// The template bodies live in this source file, so callers elsewhere can link only to the scalar
// types instantiated here.
template DistoTransform<double, 2u>::Pointer DistortionTramsformFactory::createDirectTransform<double>(
    const DistortionParameters&, const itk::Vector<double, 2u>&, const itk::Point<double, 2u>&);
template DistoTransform<double, 2u>::Pointer DistortionTramsformFactory::createDirectTransform<double>(
    const DistortionParameters&);

} // namespace qv

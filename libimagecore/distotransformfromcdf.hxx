/*
 * Maps a point axis by axis: the offset from the origin times the slope gives a table index, and
 * the entry found there times the grid's extent gives the new offset. The grid and field setters
 * end in SetInternalFactors, which derives the slope and extent that TransformPoint reads. Both
 * tables sit in one flat vector, axis 0 first, with an offset marking where axis 1 begins. Nothing
 * here locks, so the setters must be finished before threads share the object.
 */
#ifndef LIBIMAGECORE_DISTOTRANSFORMFROMCDF_HXX
#define LIBIMAGECORE_DISTOTRANSFORMFROMCDF_HXX

#include <libimagecore/distotransformfromcdf.h>

#include <libitkextras/itkerrormacro.h>
#include <libjournal/logger.h>

#include <itkIdentityTransform.h>

#include <algorithm>
#include <cmath>

namespace itk {
namespace distotransformfromcdf_detail {
inline const qv::Logger* logger()
{
    static const qv::Logger* const l = qv::Logger::logger("processing.distotransformfromcdf");
    return l;
}
} // namespace distotransformfromcdf_detail

template <typename T, unsigned int D>
DistoTransformFromCdf<T, D>::DistoTransformFromCdf() : Superclass(0)
{
    m_BulkTransform = IdentityTransform<T, D>::New().GetPointer();
    IndexType index;
    index.Fill(0);
    SizeType size;
    size.Fill(0);
    m_GridRegion.SetIndex(index);
    m_GridRegion.SetSize(size);
    m_GridSpacing.Fill(1.0);
    m_GridOrigin.Fill(0.0);
    m_Size = size;
    m_Index = index;
    m_ValidRegion = m_GridRegion;
    m_TabSlope.Fill(0);
    m_SizeFactor.Fill(0);
    m_TabOffset.Fill(0);
}

// Resizing keeps the flat values in place but moves the start of axis 1. Going from 3 to 4
// entries, axis 0 then reads its 3 old values plus the first old value of axis 1, so both fields
// must be set again after a change of n.
template <typename T, unsigned int D>
void DistoTransformFromCdf<T, D>::SetNumberOfParametersPerDimension(unsigned int n)
{
    _nparamPerDim = n;
    if (m_Tables.size() != 2u * n)
        m_Tables.resize(2u * n, 0.0);
    m_TabOffset[0] = 0;
    m_TabOffset[1] = static_cast<int>(n);
}

template <typename T, unsigned int D>
void DistoTransformFromCdf<T, D>::SetInternalFactors()
{
    for (unsigned int d = 0; d < D; ++d) {
        const double s = static_cast<double>(m_Size[d]);
        const double h = m_GridSpacing[d];
        // One node or one table entry gives no slope: every point of the axis then reads entry 0.
        if (m_Size[d] < 2 || _nparamPerDim < 2)
            m_TabSlope[d] = 0;
        else if (s * h != 0.0)
            m_TabSlope[d] = static_cast<T>((_nparamPerDim - 1.0) / (h * (s - 1.0)));
        // Without the size test an empty axis would get the extent -h. With one node the extent is
        // 0 and the axis maps to its origin.
        m_SizeFactor[d] = static_cast<T>((m_Size[d] > 0 ? s - 1.0 : 0.0) * h);
    }
}

template <typename T, unsigned int D>
void DistoTransformFromCdf<T, D>::SetGridRegion(const RegionType& region)
{
    // An equal region leaves the modification time alone, so nothing downstream is made to run
    // again.
    if (m_GridRegion == region)
        return;
    itkDebugMacro("setting GridRegion to " << region);
    m_GridRegion = region;
    m_ValidRegion = region;
    m_Size = region.GetSize();
    // The index has no part in the mapping: TransformPoint measures from the origin and takes just
    // the size from the region.
    m_Index = region.GetIndex();
    this->Modified();
    SetInternalFactors();
}

template <typename T, unsigned int D>
void DistoTransformFromCdf<T, D>::SetGridSpacing(const SpacingType& spacing)
{
    if (m_GridSpacing == spacing)
        return;
    itkDebugMacro("setting GridSpacing to " << spacing);
    m_GridSpacing = spacing;
    this->Modified();
    SetInternalFactors();
}

template <typename T, unsigned int D>
void DistoTransformFromCdf<T, D>::SetGridOrigin(const OriginType& origin)
{
    if (m_GridOrigin == origin)
        return;
    itkDebugMacro("setting GridOrigin to " << origin);
    m_GridOrigin = origin;
    this->Modified();
    SetInternalFactors();
}

// Guards the writes of both field setters: a list longer than n would spill into the other axis or
// past the end of the vector, and an axis above 1 has no block there.
template <typename T, unsigned int D>
void DistoTransformFromCdf<T, D>::CheckFieldArguments(unsigned int dimension, std::size_t count) const
{
    if (count != _nparamPerDim)
        QV_ITK_EXCEPTION(<< "Mismatched between parameters size and expected size");
    if (dimension >= D)
        QV_ITK_EXCEPTION(<< "Wrong dimension specification");
}

template <typename T, unsigned int D>
void DistoTransformFromCdf<T, D>::SetField(unsigned int dimension, const FieldType& values)
{
    CheckFieldArguments(dimension, values.size());
    std::copy(values.begin(), values.end(), m_Tables.begin() + dimension * _nparamPerDim);
    this->Modified();
    SetInternalFactors();
}

template <typename T, unsigned int D>
void DistoTransformFromCdf<T, D>::SetFieldInDouble(unsigned int dimension, const std::vector<double>& values)
{
    CheckFieldArguments(dimension, values.size());
    for (std::size_t k = 0; k < values.size(); ++k)
        m_Tables[dimension * _nparamPerDim + k] = static_cast<double>(static_cast<T>(values[k]));
    this->Modified();
    SetInternalFactors();
}

template <typename T, unsigned int D>
void DistoTransformFromCdf<T, D>::GetField(unsigned int dimension, FieldType& values) const
{
    if (dimension >= D)
        QV_ITK_EXCEPTION(<< "Wrong dimension specification");
    values.resize(_nparamPerDim);
    for (unsigned int k = 0; k < _nparamPerDim; ++k)
        values[k] = static_cast<T>(m_Tables[dimension * _nparamPerDim + k]);
}

// The tables are the real storage; the parameter array is refilled from them on each call. The
// returned reference is to that shared member, so a later call rewrites what a caller still holds,
// and concurrent calls write the same memory.
template <typename T, unsigned int D>
auto DistoTransformFromCdf<T, D>::GetParameters() const -> const ParametersType&
{
    this->m_Parameters.SetSize(static_cast<unsigned int>(m_Tables.size()));
    for (std::size_t k = 0; k < m_Tables.size(); ++k)
        this->m_Parameters[k] = static_cast<typename ParametersType::ValueType>(m_Tables[k]);
    return this->m_Parameters;
}

template <typename T, unsigned int D>
void DistoTransformFromCdf<T, D>::SetParameters(const ParametersType& p)
{
    if (p.Size() != this->GetNumberOfParameters())
        QV_ITK_EXCEPTION(<< "Mismatched between parameters size and expected size");
    for (unsigned int k = 0; k < p.Size(); ++k)
        m_Tables[k] = p[k];
}

template <typename T, unsigned int D>
auto DistoTransformFromCdf<T, D>::TransformPoint(const InputPointType& p) const -> OutputPointType
{
    bool inside = _nparamPerDim > 0;
    // Stops at the first axis that fails. One axis outside is enough to send back the whole point,
    // with both coordinates unchanged.
    for (unsigned int d = 0; d < D && inside; ++d) {
        const double delta = p[d] - m_GridOrigin[d];
        // On an axis of 101 nodes with spacing 0.5, an offset of 50.004 is 100.008 - 100 = 0.008
        // spacings beyond the last node and still inside; 50.01 is 0.02 beyond and outside.
        const double beyond = delta / m_GridSpacing[d] - (static_cast<double>(m_Size[d]) - 1.0);
        // Negated comparisons: NaN is outside too.
        inside = static_cast<T>(delta) >= static_cast<T>(-0.01) && static_cast<T>(beyond) <= static_cast<T>(0.01);
    }
    if (!inside) {
        const qv::Logger* logger = distotransformfromcdf_detail::logger();
        if (logger->isWarningEnabled())
            logger->forceLog(qv::LogLevel::getWarning(), qv::IMPROCESS, QStringLiteral("DISTOTRANSPTOUTGRID"),
                             QStringLiteral("Point ouside grid"), QV_LOCATION);
        return p;
    }
    OutputPointType out;
    const long last = static_cast<long>(_nparamPerDim) - 1;
    for (unsigned int d = 0; d < D; ++d) {
        // Floor of x + 0.5 rounds halves up, so 2.5 reads entry 3. Entries are not interpolated,
        // hence the output moves in steps. The position stays a double until it is clamped,
        // because converting an out-of-range double to long is undefined.
        const double position = std::floor((p[d] - m_GridOrigin[d]) * m_TabSlope[d] + 0.5);
        // Within the tolerance band the position may fall just outside the table.
        const long j = position < 0.0 ? 0 : (position > last ? last : static_cast<long>(position));
        // With origin 10, extent 50 and an entry of 0.3 the output is 10 + 15 = 25; entries 0 and
        // 1 give the first and the last node.
        out[d] = static_cast<T>(m_GridOrigin[d] + m_SizeFactor[d] * m_Tables[m_TabOffset[d] + j]);
    }
    return out;
}

// A vector carries no position, and this mapping depends on position, so the vector overloads
// throw.
template <typename T, unsigned int D>
auto DistoTransformFromCdf<T, D>::TransformVector(const InputVectorType&) const -> OutputVectorType
{
    QV_ITK_EXCEPTION(<< "Method not applicable for deformable transform.");
}

template <typename T, unsigned int D>
auto DistoTransformFromCdf<T, D>::TransformVector(const InputVnlVectorType&) const -> OutputVnlVectorType
{
    QV_ITK_EXCEPTION(<< "Method not applicable for deformable transform. ");
}

template <typename T, unsigned int D>
auto DistoTransformFromCdf<T, D>::TransformCovariantVector(const InputCovariantVectorType&) const
    -> OutputCovariantVectorType
{
    QV_ITK_EXCEPTION(<< "Method not applicable for deformable transfrom. ");
}

template <typename T, unsigned int D>
void DistoTransformFromCdf<T, D>::ComputeJacobianWithRespectToParameters(const InputPointType&,
                                                                         JacobianType& jacobian) const
{
    jacobian.SetSize(D, 0);
}

template <typename T, unsigned int D>
void DistoTransformFromCdf<T, D>::PrintSelf(std::ostream& os, Indent indent) const
{
    Object::PrintSelf(os, indent);
    if (m_BulkTransform)
        os << indent << "BulkTransformType: " << m_BulkTransform->GetNameOfClass() << std::endl;
}

} // namespace itk

#endif

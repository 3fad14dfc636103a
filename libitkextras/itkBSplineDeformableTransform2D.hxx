/*
 * Moves points by a cubic B-spline blend of control coefficients, and keeps the grid, the
 * coefficients and their source in step. Evaluation reads m_CoefficientImage, which either holds
 * the caller's images or points to the two wrapped images that view a parameter array. A non-null
 * m_InputParametersPointer marks the second case, the one that GetParameters() and the Jacobian
 * need. Set the grid before the parameters: their count is checked against the grid, and a later
 * change of region can drop them.
 */
#ifndef LIBITKEXTRAS_ITKBSPLINEDEFORMABLETRANSFORM2D_HXX
#define LIBITKEXTRAS_ITKBSPLINEDEFORMABLETRANSFORM2D_HXX

#include <libitkextras/itkBSplineDeformableTransform2D.h>
#include <libitkextras/itkerrormacro.h>

#include <cmath>
#include <type_traits>

namespace itk {

// Starts with an empty grid, unit spacing and no coefficients, so points pass through unchanged.
// The two wrapped images are created once here; setting parameters later only points them at other
// data.
template <typename T>
BSplineDeformableTransform2D<T>::BSplineDeformableTransform2D() : Superclass(0)
{
    IndexType index;
    index.Fill(0);
    SizeType size;
    size.Fill(0);
    m_GridRegion.SetIndex(index);
    m_GridRegion.SetSize(size);
    m_GridSpacing.Fill(1.0);
    m_GridOrigin.Fill(0.0);
    m_InvGridSpacing.Fill(1.0);
    m_ValidRegion = m_GridRegion;
    m_ValidRegionLast.Fill(0);
    m_WeightsFunction = WeightsFunctionType::New();
    // The support is 4 x 4 nodes for the cubic spline, and the loops over weights take their
    // limits from it.
    m_SupportSize = m_WeightsFunction->GetSupportSize();
    for (unsigned int j = 0; j < 2; ++j) {
        m_WrappedImage[j] = ImageType::New();
        m_WrappedImage[j]->SetRegions(m_GridRegion);
        m_WrappedImage[j]->SetOrigin(m_GridOrigin);
        m_WrappedImage[j]->SetSpacing(m_GridSpacing);
        m_CoefficientImage[j] = nullptr;
    }
    this->m_FixedParameters.SetSize(6);
    this->m_FixedParameters.Fill(0.0);
}

template <typename T>
auto BSplineDeformableTransform2D<T>::GetNumberOfParameters() const -> NumberOfParametersType
{
    // Each node has an x and a y coefficient: a 10 x 8 grid has 160 parameters.
    return 2 * m_GridRegion.GetNumberOfPixels();
}

template <typename T>
void BSplineDeformableTransform2D<T>::SetGridRegion(const RegionType& region)
{
    // Setting the same region again keeps the current coefficients.
    if (m_GridRegion == region)
        return;
    m_GridRegion = region;
    for (unsigned int j = 0; j < 2; ++j)
        m_WrappedImage[j]->SetRegions(m_GridRegion);

    IndexType validIndex;
    SizeType validSize;
    for (unsigned int j = 0; j < 2; ++j) {
        const long size = static_cast<long>(region.GetSize(j));
        // The comparison comes before the subtraction so that a grid of two nodes or fewer gives
        // an empty valid range, not a negative size. With start index 0 and 10 nodes, the valid
        // index is 1, the valid size 8 and the last valid index 8.
        const long valid = size > static_cast<long>(2 * m_Offset) ? size - static_cast<long>(2 * m_Offset) : 0;
        validIndex[j] = region.GetIndex(j) + static_cast<long>(m_Offset);
        validSize[j] = static_cast<SizeValueType>(valid);
        m_ValidRegionLast[j] = validIndex[j] + valid - 1;
    }
    m_ValidRegion.SetIndex(validIndex);
    m_ValidRegion.SetSize(validSize);

    // Coefficients laid out for another grid would be read out of bounds: they are dropped
    // until new parameters or coefficient images are set.
    for (unsigned int j = 0; j < 2; ++j) {
        // The wrapped images already took the new region above, so for them the region test cannot
        // differ and the element count does the work. Going from 10 x 8 to 6 x 6, the container
        // still holds 80 values against 36 pixels, and the coefficients are dropped. Images set by
        // the caller keep their own region and are caught by the first test.
        const ImageType* image = m_CoefficientImage[j].GetPointer();
        if (image && (image->GetBufferedRegion() != region ||
                      image->GetPixelContainer()->Size() != region.GetNumberOfPixels())) {
            m_CoefficientImage[0] = nullptr;
            m_CoefficientImage[1] = nullptr;
            // With the pointer cleared, GetParameters() returns an empty array and the Jacobian
            // throws until parameters are set again.
            m_InputParametersPointer = nullptr;
            m_InternalParametersBuffer.SetSize(0);
            break;
        }
    }
    this->Modified();
}

template <typename T>
void BSplineDeformableTransform2D<T>::SetGridSpacing(const SpacingType& spacing)
{
    if (m_GridSpacing == spacing)
        return;
    m_GridSpacing = spacing;
    // The fast TransformPoint() multiplies by this inverse, so it must change together with the
    // spacing: a spacing of 2 gives 0.5.
    for (unsigned int j = 0; j < 2; ++j)
        m_InvGridSpacing[j] = 1.0 / spacing[j];
    for (unsigned int j = 0; j < 2; ++j)
        m_WrappedImage[j]->SetSpacing(m_GridSpacing);
    this->Modified();
}

template <typename T>
void BSplineDeformableTransform2D<T>::SetGridOrigin(const OriginType& origin)
{
    if (m_GridOrigin == origin)
        return;
    m_GridOrigin = origin;
    for (unsigned int j = 0; j < 2; ++j)
        m_WrappedImage[j]->SetOrigin(m_GridOrigin);
    this->Modified();
}

template <typename T>
void BSplineDeformableTransform2D<T>::SetCoefficientImage(const CoefficientImageArray& images)
{
    if (images[0].IsNull())
        return;
    const RegionType region = images[0]->GetBufferedRegion();
    // Checked before anything is stored, so a mismatched pair leaves the transform as it was.
    if (images[1].IsNull() || images[1]->GetBufferedRegion() != region)
        QV_ITK_EXCEPTION(<< "Coefficient images must share one buffered region");
    // The grid goes first: SetGridRegion() tests the coefficients held at that moment, so the new
    // images are stored only once the region fits them.
    this->SetGridRegion(region);
    this->SetGridSpacing(images[0]->GetSpacing());
    this->SetGridOrigin(images[0]->GetOrigin());
    // This shares the caller's images and does not copy pixels; later changes to their pixels
    // change the transform.
    m_CoefficientImage = images;
    m_InternalParametersBuffer.SetSize(0);
    m_InputParametersPointer = nullptr;
}

template <typename T>
void BSplineDeformableTransform2D<T>::CheckParameterCount(const ParametersType& p) const
{
    // The count covers both blocks, so a 10 x 8 grid needs exactly 160 values. WrapAsImages()
    // relies on this check to stay within the array.
    if (p.Size() != this->GetNumberOfParameters())
        QV_ITK_EXCEPTION(<< "Mismatched between parameters size " << p.Size() << " and region size "
                         << m_GridRegion.GetNumberOfPixels());
}

template <typename T>
void BSplineDeformableTransform2D<T>::SetParameters(const ParametersType& p)
{
    CheckParameterCount(p);
    // The branch is chosen at compile time because a float array's address could not be assigned
    // to the double pointer. In the double instance, values the caller later changes in place are
    // used by the next evaluation without another call.
    if constexpr (std::is_same<typename ParametersType::ValueType, double>::value) {
        m_InternalParametersBuffer.SetSize(0);
        m_InputParametersPointer = &p;
    } else {
        // Float parameters cannot back the double coefficient images: copy them.
        m_InternalParametersBuffer.SetSize(p.Size());
        for (unsigned int i = 0; i < p.Size(); ++i)
            m_InternalParametersBuffer[i] = p[i];
        m_InputParametersPointer = &m_InternalParametersBuffer;
    }
    WrapAsImages();
    this->Modified();
}

// Copies the values in both instances, so the caller's array may change or go away afterwards.
template <typename T>
void BSplineDeformableTransform2D<T>::SetParametersByValue(const ParametersType& p)
{
    CheckParameterCount(p);
    m_InternalParametersBuffer.SetSize(p.Size());
    for (unsigned int i = 0; i < p.Size(); ++i)
        m_InternalParametersBuffer[i] = p[i];
    m_InputParametersPointer = &m_InternalParametersBuffer;
    WrapAsImages();
    this->Modified();
}

// Points the wrapped images at the two halves of the current array and makes them the
// coefficients. m_InputParametersPointer must be set and its size checked beforehand. It has to
// run again whenever the array's storage moves, since the images keep the raw address.
template <typename T>
void BSplineDeformableTransform2D<T>::WrapAsImages()
{
    const SizeValueType n = m_GridRegion.GetNumberOfPixels();
    // The images view the array without owning it; nothing writes through them.
    double* data = const_cast<double*>(m_InputParametersPointer->data_block());
    for (unsigned int j = 0; j < 2; ++j) {
        // For a 10 x 8 grid the x image starts at value 0 and the y image at value 80. The false
        // argument leaves ownership with the array, so the container never frees it.
        m_WrappedImage[j]->GetPixelContainer()->SetImportPointer(data + j * n, n, false);
        m_CoefficientImage[j] = m_WrappedImage[j];
    }
}

// Rebuilds m_Parameters from the array in use on each call, so the returned reference shows the
// state at the latest call. Unlike point evaluation, this writes to the object although it is
// const.
template <typename T>
auto BSplineDeformableTransform2D<T>::GetParameters() const -> const ParametersType&
{
    if (!m_InputParametersPointer) {
        this->m_Parameters.SetSize(0);
        return this->m_Parameters;
    }
    const Array<double>& p = *m_InputParametersPointer;
    this->m_Parameters.SetSize(p.Size());
    for (unsigned int i = 0; i < p.Size(); ++i)
        this->m_Parameters[i] = static_cast<typename ParametersType::ValueType>(p[i]);
    return this->m_Parameters;
}

template <typename T>
void BSplineDeformableTransform2D<T>::SetFixedParameters(const FixedParametersType& f)
{
    if (f.Size() != 6)
        QV_ITK_EXCEPTION(<< "Mismatched between parameters size " << f.Size() << " and number of fixed parameters "
                         << 6);
    SizeType size;
    for (unsigned int j = 0; j < 2; ++j) {
        // The size is converted to an unsigned count: refuse what has no such value.
        if (!(f[j] >= 0.0 && f[j] < 4294967296.0))
            QV_ITK_EXCEPTION(<< "Invalid grid size " << f[j]);
        size[j] = static_cast<SizeValueType>(f[j]);
    }
    OriginType origin;
    origin[0] = f[2];
    origin[1] = f[3];
    SpacingType spacing;
    spacing[0] = f[4];
    spacing[1] = f[5];
    IndexType index;
    index.Fill(0);
    RegionType region;
    region.SetIndex(index);
    region.SetSize(size);
    this->SetGridSpacing(spacing);
    this->SetGridOrigin(origin);
    this->SetGridRegion(region);
    this->Modified();
}

// Writes the six values in the order SetFixedParameters() reads them. The grid's start index is
// not among them.
template <typename T>
auto BSplineDeformableTransform2D<T>::GetFixedParameters() const -> const FixedParametersType&
{
    const RegionType region = this->GetGridRegion();
    const OriginType origin = this->GetGridOrigin();
    const SpacingType spacing = this->GetGridSpacing();
    this->m_FixedParameters.SetSize(6);
    for (unsigned int j = 0; j < 2; ++j) {
        this->m_FixedParameters[j] = static_cast<double>(region.GetSize(j));
        this->m_FixedParameters[2 + j] = origin[j];
        this->m_FixedParameters[4 + j] = spacing[j];
    }
    return this->m_FixedParameters;
}

// Computes the 4 x 4 blend directly: find the cell, form four weights per axis, then sum four rows
// for each output coordinate. It uses only local arrays and does not call the weight function.
template <typename T>
auto BSplineDeformableTransform2D<T>::TransformPoint(const InputPointType& p) const -> OutputPointType
{
    const ImageType* image0 = m_CoefficientImage[0].GetPointer();
    if (!image0)
        return p;
    T c[2], t[2];
    long s[2];
    const SizeType size = image0->GetBufferedRegion().GetSize();
    for (unsigned int d = 0; d < 2; ++d) {
        c[d] = static_cast<T>((p[d] - m_GridOrigin[d]) * m_InvGridSpacing[d]);
        const T f = std::floor(c[d]);
        // Written on the floor so that NaN and huge values fall outside too.
        if (!(f >= T(1) && f <= static_cast<T>(size[d]) - T(3)))
            return p;
        // The conversion to long comes after the range test because converting NaN or a huge value
        // is undefined. s is the first support node, counted from the start of the buffer, and t
        // is the position within the cell, from 0 up to but not including 1.
        s[d] = static_cast<long>(f) - 1;
        t[d] = c[d] - f;
    }
    T w[2][4];
    for (unsigned int d = 0; d < 2; ++d) {
        const T u = t[d];
        // These are the uniform cubic B-spline weights, with w0 equal to (1 - u)^3 / 6. At u = 0
        // they are 1/6, 2/3, 1/6, 0; at u = 0.5 they are 1/48, 23/48, 23/48, 1/48.
        const T w3 = u * u * u / T(6);
        const T w0 = T(1) / T(6) + u * (u - T(1)) / T(2) - w3;
        const T w2 = u + w0 - T(2) * w3;
        w[d][0] = w0;
        // Taken as the remainder so that the weights sum to 1, up to rounding: equal coefficients
        // then shift a point by just that value.
        w[d][1] = T(1) - w0 - w2 - w3;
        w[d][2] = w2;
        w[d][3] = w3;
    }
    const long W = static_cast<long>(size[0]);
    OutputPointType out;
    for (unsigned int d = 0; d < 2; ++d) {
        // Points at the first support node. For c = (3.5, 2.0) and a width of 10, s is (2, 1) and
        // the offset 12; the four rows then start at 12, 22, 32 and 42. The one offset serves both
        // images because they share a buffered region.
        const double* base = m_CoefficientImage[d]->GetBufferPointer() + s[1] * W + s[0];
        T sum = 0;
        for (unsigned int j = 0; j < 4; ++j) {
            const double* row = base + j * W;
            const T r = static_cast<T>(w[0][0] * row[0] + w[0][1] * row[1] + w[0][2] * row[2] + w[0][3] * row[3]);
            sum += w[1][j] * r;
        }
        out[d] = static_cast<T>(p[d] + sum);
    }
    return out;
}

// Tests a continuous index against the range SetGridRegion() prepared. NaN fails the first
// comparison and counts as outside.
template <typename T>
bool BSplineDeformableTransform2D<T>::InsideValidRegion(const ContinuousIndexType& c) const
{
    for (unsigned int j = 0; j < 2; ++j) {
        const double first = static_cast<double>(m_ValidRegion.GetIndex(j));
        const double last = first + static_cast<double>(m_ValidRegion.GetSize(j)) - 1.0;
        if (!(c[j] >= first && c[j] <= last))
            return false;
        // The upper end itself is excluded for the cubic spline. With 10 nodes, c = 8 would need
        // nodes 7 to 10, but the last node is 9.
        if (m_SplineOrderOdd && !(c[j] < static_cast<double>(m_ValidRegionLast[j])))
            return false;
    }
    return true;
}

template <typename T>
void BSplineDeformableTransform2D<T>::TransformPoint(const InputPointType& p, OutputPointType& out,
                                                     WeightsType& weights, ParameterIndexArrayType& indices,
                                                     bool& inside) const
{
    // When inside stays false, weights and indices are left untouched, so callers must test it
    // before using them.
    inside = false;
    if (m_CoefficientImage[0].IsNull()) {
        itkWarningMacro(<< "B-spline coefficients have not been set");
        out = p;
        return;
    }
    ContinuousIndexType c;
    for (unsigned int j = 0; j < 2; ++j)
        c[j] = static_cast<T>((p[j] - m_GridOrigin[j]) / m_GridSpacing[j]);
    inside = InsideValidRegion(c);
    if (!inside) {
        out = p;
        return;
    }
    IndexType start;
    m_WeightsFunction->Evaluate(c, weights, start);

    // The displacement is summed from zero and the point added at the end, so out must not be the
    // same object as p.
    out.Fill(0);
    const ImageType* image0 = m_CoefficientImage[0].GetPointer();
    unsigned int k = 0;
    for (unsigned long b = 0; b < m_SupportSize[1]; ++b) {
        for (unsigned long a = 0; a < m_SupportSize[0]; ++a, ++k) {
            IndexType node;
            node[0] = start[0] + static_cast<long>(a);
            node[1] = start[1] + static_cast<long>(b);
            const auto offset = image0->ComputeOffset(node);
            for (unsigned int d = 0; d < 2; ++d)
                out[d] += static_cast<T>(weights[k] * m_CoefficientImage[d]->GetBufferPointer()[offset]);
            // The offset counts from the start of one coefficient block. In a parameter array it
            // is the position of the x coefficient; the matching y coefficient lies one grid's
            // pixel count further on.
            indices[k] = static_cast<unsigned long>(offset);
        }
    }
    for (unsigned int d = 0; d < 2; ++d)
        out[d] += p[d];
}

// Each output coordinate is linear in its own coefficients, so the derivatives are simply the
// spline weights and do not depend on the coefficient values.
template <typename T>
void BSplineDeformableTransform2D<T>::ComputeJacobianWithRespectToParameters(const InputPointType& p,
                                                                             JacobianType& jacobian) const
{
    if (!m_InputParametersPointer)
        QV_ITK_EXCEPTION(<< "Cannot compute Jacobian: parameters not set");
    const SizeValueType n = m_GridRegion.GetNumberOfPixels();
    jacobian.SetSize(2, 2 * n);
    // Cleared before the range test, so that a point outside returns a full-size matrix of zeros.
    jacobian.Fill(0);

    ContinuousIndexType c;
    for (unsigned int j = 0; j < 2; ++j)
        c[j] = static_cast<T>((p[j] - m_GridOrigin[j]) / m_GridSpacing[j]);
    if (!InsideValidRegion(c))
        return;
    WeightsType weights(m_WeightsFunction->GetNumberOfWeights());
    IndexType start;
    m_WeightsFunction->Evaluate(c, weights, start);
    const long width = static_cast<long>(m_GridRegion.GetSize(0));
    unsigned int k = 0;
    for (unsigned long b = 0; b < m_SupportSize[1]; ++b) {
        for (unsigned long a = 0; a < m_SupportSize[0]; ++a, ++k) {
            // Subtracting the region's start index turns a node into a column counted from 0, x
            // fastest. On a 10 x 8 grid starting at 0, with start (2, 1), a = 1 and b = 2, the
            // column is 3 * 10 + 3 = 33, and the y row uses 80 + 33 = 113.
            const long column = (start[1] + static_cast<long>(b) - m_GridRegion.GetIndex(1)) * width +
                                (start[0] + static_cast<long>(a) - m_GridRegion.GetIndex(0));
            jacobian(0, column) = weights[k];
            jacobian(1, n + column) = weights[k];
        }
    }
}

template <typename T>
auto BSplineDeformableTransform2D<T>::TransformVector(const InputVectorType&) const -> OutputVectorType
{
    QV_ITK_EXCEPTION(<< "Method not applicable for deformable transform.");
}

template <typename T>
auto BSplineDeformableTransform2D<T>::TransformVector(const InputVnlVectorType&) const -> OutputVnlVectorType
{
    QV_ITK_EXCEPTION(<< "Method not applicable for deformable transform. ");
}

template <typename T>
auto BSplineDeformableTransform2D<T>::TransformCovariantVector(const InputCovariantVectorType&) const
    -> OutputCovariantVectorType
{
    QV_ITK_EXCEPTION(<< "Method not applicable for deformable transfrom. ");
}

template <typename T>
void BSplineDeformableTransform2D<T>::PrintSelf(std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "GridRegion: " << m_GridRegion << std::endl;
    os << indent << "GridOrigin: " << m_GridOrigin << std::endl;
    os << indent << "GridSpacing: " << m_GridSpacing << std::endl;
    // Images and parameters are printed as addresses, not values. After SetParameters() the two
    // image lines show the same addresses, because the coefficients then are the wrapped images.
    os << indent << "CoefficientImage: [ " << m_CoefficientImage[0].GetPointer() << ", "
       << m_CoefficientImage[1].GetPointer() << " ]" << std::endl;
    os << indent << "WrappedImage: [ " << m_WrappedImage[0].GetPointer() << ", " << m_WrappedImage[1].GetPointer()
       << " ]" << std::endl;
    os << indent << "InputParametersPointer: " << m_InputParametersPointer << std::endl;
    os << indent << "ValidRegion: " << m_ValidRegion << std::endl;
    os << indent << "WeightsFunction: " << m_WeightsFunction << std::endl;
}

} // namespace itk

#endif

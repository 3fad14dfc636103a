#ifndef LIBITKEXTRAS_ITKBINARYLINESTRUCTURINGELEMENT_H
#define LIBITKEXTRAS_ITKBINARYLINESTRUCTURINGELEMENT_H

#include <itkNeighborhood.h>

namespace itk {

// A digital line segment through the centre of a 2-D neighbourhood, for binary morphology.
// The radius (set first) fixes the box; the angle, in degrees, only chooses which diagonal
// of the box is drawn, as (column, row) with row 0 first: corner (0, B) to (A, 0) when its
// cosine and sine have the same sign, (0, 0) to (A, B) when they differ, both when either is
// exactly 0 (A, B: box size minus one). Callers derive the radius from the angle.
template <typename TPixel, unsigned int VDimension = 2, typename TAllocator = NeighborhoodAllocator<TPixel>>
class BinaryLineStructuringElement : public Neighborhood<TPixel, VDimension, TAllocator>
{
public:
    using Self = BinaryLineStructuringElement;
    using Superclass = Neighborhood<TPixel, VDimension, TAllocator>;
    using PixelType = TPixel;
    using RadiusType = typename Superclass::RadiusType;
    using SizeType = typename Superclass::SizeType;
    using OffsetType = typename Superclass::OffsetType;
    static constexpr unsigned int NeighborhoodDimension = VDimension;
    static_assert(VDimension == 2, "BinaryLineStructuringElement is two-dimensional");

    BinaryLineStructuringElement() = default;
    ~BinaryLineStructuringElement() override = default;
    BinaryLineStructuringElement(const Self& other) = default;
    Self& operator=(const Self& other) = default;

    const char* GetNameOfClass() const { return "BinaryLineStructuringElement"; }

    void SetAngle(float degrees) { m_angle = degrees; }
    float GetAngle() const { return m_angle; }

    // Fills the elements for the radius and angle already set, replacing the previous ones.
    void CreateStructuringElement();

private:
    float m_angle = 0.0f;
};

extern template class BinaryLineStructuringElement<bool, 2>;

} // namespace itk

#endif

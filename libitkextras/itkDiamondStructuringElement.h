#ifndef LIBITKEXTRAS_ITKDIAMONDSTRUCTURINGELEMENT_H
#define LIBITKEXTRAS_ITKDIAMONDSTRUCTURINGELEMENT_H

#include <itkNeighborhood.h>

namespace itk {

// A neighbourhood whose elements are 1 where the city-block distance from the centre is
// at most the first radius component, 0 elsewhere; the other radius components set only
// the size.
template <typename TPixel, unsigned int VDimension = 2, typename TAllocator = NeighborhoodAllocator<TPixel>>
class DiamondStructuringElement : public Neighborhood<TPixel, VDimension, TAllocator>
{
public:
    using Self = DiamondStructuringElement;
    using Superclass = Neighborhood<TPixel, VDimension, TAllocator>;
    using PixelType = TPixel;
    using RadiusType = typename Superclass::RadiusType;
    using OffsetType = typename Superclass::OffsetType;
    static constexpr unsigned int NeighborhoodDimension = VDimension;

    DiamondStructuringElement() = default;
    ~DiamondStructuringElement() override = default;
    DiamondStructuringElement(const Self& other) = default;
    Self& operator=(const Self& other) = default;

    const char* GetNameOfClass() const { return "DiamondStructuringElement"; }

    // Fills the elements for the radius already set, replacing the previous ones.
    void CreateStructuringElement();
};

extern template class DiamondStructuringElement<unsigned short, 2>;

} // namespace itk

#endif

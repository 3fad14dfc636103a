/*
 * Supplies the moving side of the registration when that side is a plain image. The caller sets
 * MovingImage, and the override of GetCheckedMovingPyramidInput() hands it to the base, throwing
 * while none is set. PrintMoving() adds the same member to the printed state.
 */
#ifndef LIBTILEMERGE_ZRVMULTIRESOLUTIONVECTORFRAMETOIMAGEREGISTRATIONMETHOD_H
#define LIBTILEMERGE_ZRVMULTIRESOLUTIONVECTORFRAMETOIMAGEREGISTRATIONMETHOD_H

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/zrvMultiResolutionVectorFrameRegistrationBase.h>

namespace itk {

// Registers a fibre frame to an image, coarse to fine (see the base). The parameter arrays
// start as one element holding 0, and a level whose components are missing leaves the last
// parameters so.
template <typename TVectorFrame, typename TInputImage, typename TRealPixelType>
class MultiResolutionVectorFrameToImageRegistrationMethod
    : public MultiResolutionVectorFrameRegistrationBase<TVectorFrame, TInputImage, TRealPixelType>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(MultiResolutionVectorFrameToImageRegistrationMethod);

    using Self = MultiResolutionVectorFrameToImageRegistrationMethod;
    using Superclass = MultiResolutionVectorFrameRegistrationBase<TVectorFrame, TInputImage, TRealPixelType>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using MovingImageType = TInputImage;

    itkNewMacro(Self);
    itkTypeMacro(MultiResolutionVectorFrameToImageRegistrationMethod, MultiResolutionVectorFrameRegistrationBase);

    // Setting the pointer already held does not mark the object modified.
    itkSetConstObjectMacro(MovingImage, MovingImageType);
    itkGetConstObjectMacro(MovingImage, MovingImageType);

protected:
    // The frame-to-frame class passes true here, and its parameter arrays start empty instead.
    MultiResolutionVectorFrameToImageRegistrationMethod() : Superclass(false) {}
    ~MultiResolutionVectorFrameToImageRegistrationMethod() override = default;

    // The returned pointer is borrowed: m_MovingImage holds the reference, so the image stays
    // alive at least until that member is replaced or this object is destroyed.
    const MovingImageType* GetCheckedMovingPyramidInput() override
    {
        if (!m_MovingImage)
            QV_ITK_EXCEPTION(<< "MovingImage is not present");
        return m_MovingImage;
    }
    void PrintMoving(std::ostream& os, Indent indent) const override
    {
        // Prints the address only, so it also works before an image is set.
        os << indent << "MovingImage: " << m_MovingImage.GetPointer() << std::endl;
    }

private:
    typename MovingImageType::ConstPointer m_MovingImage;
};

extern template class MultiResolutionVectorFrameToImageRegistrationMethod<VectorFrame<float, double, Image<float, 2u>>,
                                                                          Image<float, 2u>, float>;

} // namespace itk

#endif

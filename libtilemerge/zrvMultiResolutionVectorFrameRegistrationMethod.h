#ifndef LIBTILEMERGE_ZRVMULTIRESOLUTIONVECTORFRAMEREGISTRATIONMETHOD_H
#define LIBTILEMERGE_ZRVMULTIRESOLUTIONVECTORFRAMEREGISTRATIONMETHOD_H

#include <libitkextras/itkerrormacro.h>
#include <libtilemerge/zrvMultiResolutionVectorFrameRegistrationBase.h>

namespace itk {

// Registers a fibre frame to another frame, coarse to fine (see the base): the moving
// frame's interpolation image stands for the moving image; its fibre values are not used.
// The parameter arrays start empty, and a level whose components are missing leaves the
// last parameters empty.
template <typename TVectorFrame, typename TRealPixelType>
class MultiResolutionVectorFrameRegistrationMethod
    : public MultiResolutionVectorFrameRegistrationBase<TVectorFrame, typename TVectorFrame::ImageType, TRealPixelType>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(MultiResolutionVectorFrameRegistrationMethod);

    using Self = MultiResolutionVectorFrameRegistrationMethod;
    using Superclass =
        MultiResolutionVectorFrameRegistrationBase<TVectorFrame, typename TVectorFrame::ImageType, TRealPixelType>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using VectorFrameType = TVectorFrame;

    itkNewMacro(Self);
    itkTypeMacro(MultiResolutionVectorFrameRegistrationMethod, MultiResolutionVectorFrameRegistrationBase);

    itkSetConstObjectMacro(MovingVectorFrame, VectorFrameType);
    itkGetConstObjectMacro(MovingVectorFrame, VectorFrameType);

protected:
    MultiResolutionVectorFrameRegistrationMethod() : Superclass(true) {}
    ~MultiResolutionVectorFrameRegistrationMethod() override = default;

    const typename TVectorFrame::ImageType* GetCheckedMovingPyramidInput() override
    {
        if (!m_MovingVectorFrame)
            QV_ITK_EXCEPTION(<< "MovingVectorFrame is not present");
        if (!m_MovingVectorFrame->GetInterpolation())
            QV_ITK_EXCEPTION(<< "MovingVectorFrame has no interpolation image");
        return m_MovingVectorFrame->GetInterpolation();
    }
    void PrintMoving(std::ostream& os, Indent indent) const override
    {
        os << indent << "MovingVectorFrame: " << m_MovingVectorFrame.GetPointer() << std::endl;
    }

private:
    typename VectorFrameType::ConstPointer m_MovingVectorFrame;
};

extern template class MultiResolutionVectorFrameRegistrationMethod<VectorFrame<float, double, Image<float, 2u>>, float>;

} // namespace itk

#endif

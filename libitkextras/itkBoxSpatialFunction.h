#ifndef LIBITKEXTRAS_ITKBOXSPATIALFUNCTION_H
#define LIBITKEXTRAS_ITKBOXSPATIALFUNCTION_H

#include <itkInteriorExteriorSpatialFunction.h>
#include <itkPoint.h>

namespace itk {

// Inside test of a closed axis-parallel box: a point is inside when LowerBound[i] <= p[i] <=
// UpperBound[i] on every axis; a coordinate that is not a number is outside. Both bounds
// are the origin after construction, so only the origin is inside then. The bounds are not
// checked against each other: a lower bound above the upper one makes an empty box.
template <unsigned int VDimension = 2, typename TInput = Point<double, VDimension>>
class BoxSpatialFunction : public InteriorExteriorSpatialFunction<VDimension, TInput>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(BoxSpatialFunction);

    using Self = BoxSpatialFunction;
    using Superclass = InteriorExteriorSpatialFunction<VDimension, TInput>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using InputType = typename Superclass::InputType;
    using OutputType = typename Superclass::OutputType;

    itkNewMacro(Self);
    itkTypeMacro(BoxSpatialFunction, InteriorExteriorSpatialFunction);

    OutputType Evaluate(const InputType& position) const override;

    itkGetConstMacro(UpperBound, InputType);
    itkSetMacro(UpperBound, InputType);
    itkGetConstMacro(LowerBound, InputType);
    itkSetMacro(LowerBound, InputType);

protected:
    BoxSpatialFunction();
    ~BoxSpatialFunction() override = default;

    void PrintSelf(std::ostream& os, Indent indent) const override;

private:
    InputType m_UpperBound;
    InputType m_LowerBound;
};

extern template class BoxSpatialFunction<2, Point<double, 2>>;

} // namespace itk

#endif

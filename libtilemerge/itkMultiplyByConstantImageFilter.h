#ifndef LIBTILEMERGE_ITKMULTIPLYBYCONSTANTIMAGEFILTER_H
#define LIBTILEMERGE_ITKMULTIPLYBYCONSTANTIMAGEFILTER_H

#include <itkNumericTraits.h>
#include <itkUnaryFunctorImageFilter.h>

namespace itk {
namespace Functor {

// out = in * c per component; the constant is first converted to the component type, so a
// float field is multiplied by the float nearest to c.
template <class TInput, class TConstant, class TOutput>
class MultiplyByConstant
{
public:
    MultiplyByConstant() : m_Constant(NumericTraits<TConstant>::OneValue()) {}
    bool operator==(const MultiplyByConstant& other) const { return m_Constant == other.m_Constant; }
    bool operator!=(const MultiplyByConstant& other) const { return !(*this == other); }

    TOutput operator()(const TInput& in) const
    {
        typedef typename TOutput::ValueType ComponentType;
        const ComponentType c = static_cast<ComponentType>(m_Constant);
        TOutput out;
        for (unsigned int i = 0; i < TOutput::Dimension; ++i)
            out[i] = static_cast<ComponentType>(in[i] * c);
        return out;
    }

    void SetConstant(TConstant constant) { m_Constant = constant; }
    const TConstant& GetConstant() const { return m_Constant; }

    TConstant m_Constant;
};

} // namespace Functor

// Multiplies every vector of a vector image by one constant (1 when created). SetConstant marks
// the filter modified even when the value is unchanged.
template <class TInputImage, class TConstant, class TOutputImage>
class ITK_TEMPLATE_EXPORT MultiplyByConstantImageFilter
    : public UnaryFunctorImageFilter<
          TInputImage, TOutputImage,
          Functor::MultiplyByConstant<typename TInputImage::PixelType, TConstant, typename TOutputImage::PixelType>>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(MultiplyByConstantImageFilter);

    typedef MultiplyByConstantImageFilter Self;
    typedef UnaryFunctorImageFilter<
        TInputImage, TOutputImage,
        Functor::MultiplyByConstant<typename TInputImage::PixelType, TConstant, typename TOutputImage::PixelType>>
        Superclass;
    typedef SmartPointer<Self> Pointer;
    typedef SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(MultiplyByConstantImageFilter, UnaryFunctorImageFilter);

    void SetConstant(TConstant constant)
    {
        this->GetFunctor().SetConstant(constant);
        this->Modified();
    }
    const TConstant& GetConstant() const { return this->GetFunctor().GetConstant(); }

protected:
    MultiplyByConstantImageFilter() = default;
    ~MultiplyByConstantImageFilter() override = default;
};

} // namespace itk

#endif

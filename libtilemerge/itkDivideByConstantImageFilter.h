#ifndef LIBTILEMERGE_ITKDIVIDEBYCONSTANTIMAGEFILTER_H
#define LIBTILEMERGE_ITKDIVIDEBYCONSTANTIMAGEFILTER_H

#include <itkMacro.h>
#include <itkNumericTraits.h>
#include <itkUnaryFunctorImageFilter.h>

namespace itk {
namespace Functor {

// out = in / c per component, the quotient formed with the constant's type. A zero constant
// is refused (the previous one is kept); NaN is accepted.
template <class TInput, class TConstant, class TOutput>
class DivideByConstant
{
public:
    DivideByConstant() : m_Constant(NumericTraits<TConstant>::OneValue()) {}
    bool operator==(const DivideByConstant& other) const { return m_Constant == other.m_Constant; }
    bool operator!=(const DivideByConstant& other) const { return !(*this == other); }

    TOutput operator()(const TInput& in) const
    {
        typedef typename TOutput::ValueType ComponentType;
        TOutput out;
        for (unsigned int i = 0; i < TOutput::Dimension; ++i)
            out[i] = static_cast<ComponentType>(in[i] / m_Constant);
        return out;
    }

    void SetConstant(TConstant constant)
    {
        if (constant == 0.0)
            throw ExceptionObject(__FILE__, __LINE__,
                                  "itk::ERROR: The constant value used as denominator should not be set to zero",
                                  ITK_LOCATION);
        m_Constant = constant;
    }
    const TConstant& GetConstant() const { return m_Constant; }

    TConstant m_Constant;
};

} // namespace Functor

// Divides every vector of a vector image by one constant (1 when created). SetConstant marks
// the filter modified even when the value is unchanged, and not at all when it refuses 0.
template <class TInputImage, class TConstant, class TOutputImage>
class ITK_TEMPLATE_EXPORT DivideByConstantImageFilter
    : public UnaryFunctorImageFilter<
          TInputImage, TOutputImage,
          Functor::DivideByConstant<typename TInputImage::PixelType, TConstant, typename TOutputImage::PixelType>>
{
public:
    ITK_DISALLOW_COPY_AND_ASSIGN(DivideByConstantImageFilter);

    typedef DivideByConstantImageFilter Self;
    typedef UnaryFunctorImageFilter<
        TInputImage, TOutputImage,
        Functor::DivideByConstant<typename TInputImage::PixelType, TConstant, typename TOutputImage::PixelType>>
        Superclass;
    typedef SmartPointer<Self> Pointer;
    typedef SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);
    itkTypeMacro(DivideByConstantImageFilter, UnaryFunctorImageFilter);

    void SetConstant(TConstant constant)
    {
        this->GetFunctor().SetConstant(constant);
        this->Modified();
    }
    const TConstant& GetConstant() const { return this->GetFunctor().GetConstant(); }

protected:
    DivideByConstantImageFilter() = default;
    ~DivideByConstantImageFilter() override = default;
};

} // namespace itk

#endif

#ifndef LIBTILEMERGE_ZRVGAUSSIANINTERPOLATIONPOINTSETTOIMAGEFILTER_H
#define LIBTILEMERGE_ZRVGAUSSIANINTERPOLATIONPOINTSETTOIMAGEFILTER_H

#include <itkBoundingBox.h>
#include <itkDefaultStaticMeshTraits.h>
#include <itkImage.h>
#include <itkPointSet.h>
#include <itkPointSetToImageFilter.h>
#include <itkVectorContainer.h>

#include <cmath>
#include <limits>
#include <type_traits>

namespace itk {
namespace Function {

// Smoothed sum over smoothed weight where the weight is strictly above the limit, else the
// outside value. Integer outputs take the single-precision quotient truncated toward zero
// and saturated to the type's range (a NaN quotient gives the outside value).
template <typename TInput1, typename TInput2, typename TOutput>
class GIntMDiv
{
public:
    float m_Limit = 0.0f;
    TOutput m_OutsideValue = TOutput();

    bool operator==(const GIntMDiv& other) const
    {
        return m_Limit == other.m_Limit && m_OutsideValue == other.m_OutsideValue;
    }
    bool operator!=(const GIntMDiv& other) const { return !(*this == other); }

    TOutput operator()(const TInput1& a, const TInput2& b) const
    {
        if (!(b > m_Limit))
            return m_OutsideValue;
        const float q = static_cast<float>(a) / static_cast<float>(b);
        if constexpr (std::is_integral<TOutput>::value) {
            if (std::isnan(q))
                return m_OutsideValue;
            const float t = std::trunc(q);
            if (t <= static_cast<float>(std::numeric_limits<TOutput>::min()))
                return std::numeric_limits<TOutput>::min();
            if (t >= static_cast<float>(std::numeric_limits<TOutput>::max()))
                return std::numeric_limits<TOutput>::max();
            return static_cast<TOutput>(t);
        } else {
            return static_cast<TOutput>(q);
        }
    }
};

} // namespace Function

// Normalised convolution of scattered values: every point of every input adds its value to
// the nearest pixel (halves upward) of a sum image and 1 to a weight image; both are
// smoothed by a recursive Gaussian of Sigma output pixels (none when Sigma is 0) and each
// output pixel is sum / weight where the weight exceeds Limit, the outside value elsewhere.
// Limit defaults (when negative) to the height of a unit 2-D Gaussian at 3.5 sigma and is
// kept; a zero Size is fitted to the inputs at the current Spacing, made even, and kept.
// Points whose index falls outside the grid, or is not finite, are skipped; each input is
// read up to the shorter of its points and its values.
template <typename TInputPointSet, typename TOutputImage>
class GaussianInterpolationPointSetToImageFilter : public PointSetToImageFilter<TInputPointSet, TOutputImage>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(GaussianInterpolationPointSetToImageFilter);

    using Self = GaussianInterpolationPointSetToImageFilter;
    using Superclass = PointSetToImageFilter<TInputPointSet, TOutputImage>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;
    using OutputImageType = TOutputImage;
    using OutputPixelType = typename TOutputImage::PixelType;
    using WorkImageType = Image<float, 2u>;
    using BoxPointsContainer = VectorContainer<unsigned long, Point<double, 2u>>;
    using BoundingBoxType = BoundingBox<unsigned long, 2, double, BoxPointsContainer>;
    using DivisionFunctor = Function::GIntMDiv<float, float, OutputPixelType>;

    itkNewMacro(Self);
    itkTypeMacro(GaussianInterpolationPointSetToImageFilter, PointSetToImageFilter);

    itkSetMacro(Sigma, double);
    itkGetConstMacro(Sigma, double);
    itkSetMacro(Limit, float);
    itkGetConstMacro(Limit, float);

    // Union of the inputs' bounding boxes (their corners); ITK's empty box without inputs.
    BoundingBoxType* GetBoundingBox();
    // Size and Origin covering every input at the current Spacing; nothing without input 0.
    void SetSizeAndOriginToFit();

protected:
    GaussianInterpolationPointSetToImageFilter();
    ~GaussianInterpolationPointSetToImageFilter() override = default;

    // The missing input is reported by GenerateData, after the sigma.
    void VerifyPreconditions() ITKv5_CONST override {}
    void GenerateData() override;
    void PrintSelf(std::ostream& os, Indent indent) const override;

private:
    double m_Sigma = 0.0;
    float m_Limit = -1.0f;
    typename BoundingBoxType::Pointer m_BoundingBox;
};

using GaussianInterpolationFloatPointSet =
    PointSet<float, 2u, DefaultStaticMeshTraits<float, 2u, 2u, double, float, float>>;
extern template class GaussianInterpolationPointSetToImageFilter<GaussianInterpolationFloatPointSet, Image<float, 2u>>;
extern template class GaussianInterpolationPointSetToImageFilter<GaussianInterpolationFloatPointSet, Image<short, 2u>>;

} // namespace itk

#endif

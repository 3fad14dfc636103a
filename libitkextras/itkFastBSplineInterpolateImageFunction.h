#ifndef LIBITKEXTRAS_ITKFASTBSPLINEINTERPOLATEIMAGEFUNCTION_H
#define LIBITKEXTRAS_ITKFASTBSPLINEINTERPOLATEIMAGEFUNCTION_H

#include <itkImage.h>
#include <itkInterpolateImageFunction.h>

#include <vector>

namespace itk {

// B-spline interpolation of a 2-D image (cubic; orders 2 to 5 are kept in the kernels). Setting
// a non-null input computes, once, the float coefficient image of the input's buffered region
// (separable recursive prefilter, rows then columns); every evaluation then sums the
// (order + 1)^2 coefficients around the position, with no heap allocation, through an
// unrolled kernel (ValueFast) wherever the support lies inside the image.
//
// Continuous indices are the image's own (the buffered region's first pixel sits at its start
// index); ValueFast takes positions on the coefficient buffer. Mirror boundaries extend
// the signal with period 2N - 2; zero boundaries give 0 beyond the first and last sample.
// IsInsideBuffer accepts positions between the first and last pixel centres (not half a
// pixel beyond). Without coefficients (no input, a null input, an empty image) evaluation
// returns 0. Evaluation is const and allocation-free: resampling threads share one object;
// SetBoundary and SetInputImage come before, from one thread (set the boundary first: it
// also shapes the prefilter).
template <typename TInputImage, typename TCoordRep = float>
class FastBSplineInterpolateImageFunction : public InterpolateImageFunction<TInputImage, TCoordRep>
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(FastBSplineInterpolateImageFunction);

    using Self = FastBSplineInterpolateImageFunction;
    using Superclass = InterpolateImageFunction<TInputImage, TCoordRep>;
    using Pointer = SmartPointer<Self>;
    using ConstPointer = SmartPointer<const Self>;

    using InputImageType = TInputImage;
    using OutputType = typename Superclass::OutputType;
    using ContinuousIndexType = typename Superclass::ContinuousIndexType;
    using SizeType = typename Superclass::SizeType;
    using CoefficientImageType = Image<float, 2u>;

    static_assert(TInputImage::ImageDimension == 2, "FastBSplineInterpolateImageFunction works on 2-D images");

    enum InterpolationBoundaryType
    {
        BOUNDARY_MIRROR = 0,
        BOUNDARY_ZERO = 1
    };

    itkNewMacro(Self);
    itkTypeMacro(FastBSplineInterpolateImageFunction, InterpolateImageFunction);

    void SetInputImage(const TInputImage* image) override;
    OutputType EvaluateAtContinuousIndex(const ContinuousIndexType& index) const override;
    // The spline at (x, y) of the coefficient buffer, for b <= x <= W - b - 1 and likewise y,
    // b = (order + 1) / 2; no bounds test. 0 for orders other than 2 to 5.
    float ValueFast(float x, float y) const;

    using Superclass::IsInsideBuffer;
    bool IsInsideBuffer(const ContinuousIndexType& index) const override;
    SizeType GetRadius() const override;

    itkGetConstMacro(SplineOrder, int);
    itkGetConstMacro(Boundary, InterpolationBoundaryType);
    itkSetMacro(Boundary, InterpolationBoundaryType);

    const CoefficientImageType* GetCoefficients() const { return m_Coefficients.GetPointer(); }

    // Start of the causal recursion of one line of the prefilter, sample k at line[k * step]:
    // a sum truncated where the pole's powers fall below the tolerance, or the full mirrored
    // sum of a shorter line; 0 with the zero boundary.
    float InitialCausalCoefficient(const float* line, long length, long step, float pole, float tolerance) const;

protected:
    FastBSplineInterpolateImageFunction() = default;
    ~FastBSplineInterpolateImageFunction() override = default;
    void PrintSelf(std::ostream& os, Indent indent) const override;

    void SamplesToCoefficients();
    // The prefilter of one line, in place.
    void ConvertToInterpolationCoefficients(std::vector<float>& line, const std::vector<float>& poles,
                                            float tolerance) const;
    // The prefilter of `count` lines of `length` samples at once, sample k of line l at
    // lines[l * lineStride + k * step]: each line gets exactly the operations of
    // ConvertToInterpolationCoefficients, interleaved across lines so that their recursions
    // overlap (and, along columns, run on contiguous rows).
    void ConvertLines(float* lines, long count, long lineStride, long length, long step,
                      const std::vector<float>& poles, float tolerance) const;
    // Fixed at 3 here; the kernels of orders 2 to 5 are kept for subclasses that change it.
    int m_SplineOrder = 3;

private:
    CoefficientImageType::Pointer m_Coefficients;
    InterpolationBoundaryType m_Boundary = BOUNDARY_MIRROR;
};

extern template class FastBSplineInterpolateImageFunction<Image<float, 2u>, float>;
extern template class FastBSplineInterpolateImageFunction<Image<unsigned short, 2u>, float>;

} // namespace itk

#endif

/*
 * Turns an image into B-spline coefficients once, then evaluates the spline between pixels from
 * them. SetInputImage leads to SamplesToCoefficients, which runs ConvertLines over the rows and
 * then over the columns; Prefilter does the recursions. EvaluateAtContinuousIndex shifts the index
 * to a buffer position and hands it to ValueFast when the whole support lies in the buffer;
 * otherwise it folds each node back into range. Both paths share the Weights functions. Evaluation
 * only reads the coefficients and the boundary mode, so a boundary changed later reaches the
 * coefficients only through a new SetInputImage call.
 */
#ifndef LIBITKEXTRAS_ITKFASTBSPLINEINTERPOLATEIMAGEFUNCTION_HXX
#define LIBITKEXTRAS_ITKFASTBSPLINEINTERPOLATEIMAGEFUNCTION_HXX

#include <libitkextras/itkFastBSplineInterpolateImageFunction.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace itk {
namespace fastbspline_detail {

// Index of the support node from which the weight argument w is measured.
template <int N>
constexpr long ReferenceNode()
{
    // The argument w runs over [0, 1) for odd orders and [-0.5, 0.5) for even ones. At 5.3 the
    // cubic has nodes 4 to 7 and order 4 has nodes 3 to 7; both measure from node 5, so w = 0.3.
    return N <= 3 ? 1 : 2;
}

// First support node of position u >= 0 (truncation is the floor there).
template <int N>
inline long FirstNodeNonNegative(float u)
{
    // Odd orders start from the pixel below u, even orders from the nearest one: for order 2, 5.3
    // gives nodes 4 to 6 and 5.7 gives nodes 5 to 7.
    return (N % 2 == 1 ? static_cast<long>(u) : static_cast<long>(u + 0.5f)) - N / 2;
}

// The same rule for positions that may be negative, where a bare cast would round towards zero.
// For the cubic, u = -1.2 gives first node -3 and w = 0.8; truncation would give -2 and w = -0.2,
// outside the range the weights are made for.
template <int N>
inline long FirstNode(float u)
{
    return (N % 2 == 1 ? static_cast<long>(std::floor(u)) : static_cast<long>(std::floor(u + 0.5f))) - N / 2;
}

// The N + 1 weights of the centred B-spline of order N, w measured from the reference node.
template <int N>
inline void Weights(float w, float* out);

template <>
inline void Weights<2>(float w, float* out)
{
    out[1] = 0.75f - w * w;
    out[2] = 0.5f * (w - out[1] + 1.0f);
    // Taking one weight as the remainder keeps the sum at 1 up to rounding, so constant
    // coefficients evaluate to that constant. At w = 0 the weights are 0.125, 0.75, 0.125.
    out[0] = 1.0f - out[1] - out[2];
}

template <>
inline void Weights<3>(float w, float* out)
{
    // Each line uses the weights before it, so the order is fixed. At w = 0 the result is 1/6,
    // 2/3, 1/6, 0; at w = 0.5 it is 1/48, 23/48, 23/48, 1/48.
    out[3] = (1.0f / 6.0f) * w * w * w;
    out[0] = (1.0f / 6.0f) + 0.5f * w * (w - 1.0f) - out[3];
    out[2] = w + out[0] - 2.0f * out[3];
    out[1] = 1.0f - out[0] - out[2] - out[3];
}

template <>
inline void Weights<4>(float w, float* out)
{
    const float w2 = w * w;
    const float t = (1.0f / 6.0f) * w2;
    out[0] = 0.5f - w;
    out[0] *= out[0];
    // out[0] already holds (0.5 - w)^2, so this makes it (0.5 - w)^4 / 24, or 1/384 at w = 0.
    out[0] *= (1.0f / 24.0f) * out[0];
    const float t0 = w * (t - 11.0f / 24.0f);
    const float t1 = 19.0f / 96.0f + w2 * (0.25f - t);
    // t1 is even in w and t0 is odd, so the two neighbours of the reference node differ only in
    // the sign of t0.
    out[1] = t1 + t0;
    out[3] = t1 - t0;
    out[4] = out[0] + t0 + 0.5f * w;
    out[2] = 1.0f - out[0] - out[1] - out[3] - out[4];
}

template <>
inline void Weights<5>(float w, float* out)
{
    float w2 = w * w;
    out[5] = (1.0f / 120.0f) * w * w2 * w2;
    // out[5] needs the plain square and the unshifted w, so it is computed first. From here w2
    // holds w * w - w, and w is then centred on 0.5, which lets out[2] pair with out[3] and out[1]
    // with out[4].
    w2 -= w;
    const float w4 = w2 * w2;
    w -= 0.5f;
    const float t = w2 * (w2 - 3.0f);
    out[0] = (1.0f / 24.0f) * (1.0f / 5.0f + w2 + w4) - out[5];
    float t0 = (1.0f / 24.0f) * (w2 * (w2 - 5.0f) + 46.0f / 5.0f);
    float t1 = (-1.0f / 12.0f) * w * (t + 4.0f);
    out[2] = t0 + t1;
    out[3] = t0 - t1;
    t0 = (1.0f / 16.0f) * (9.0f / 5.0f - t);
    t1 = (1.0f / 24.0f) * w * (w4 - w2 - 5.0f);
    out[1] = t0 + t1;
    out[4] = t0 - t1;
}

// Sums along each row of the support, then weights the row sums: the cubic reads 4 rows of 4
// coefficients. Nodes are neither tested nor folded, so the caller must keep the whole support
// inside the buffer.
template <int N>
inline float Kernel(const float* c, long width, float x, float y)
{
    const long sx = FirstNodeNonNegative<N>(x);
    const long sy = FirstNodeNonNegative<N>(y);
    float wx[N + 1], wy[N + 1];
    Weights<N>(x - static_cast<float>(sx + ReferenceNode<N>()), wx);
    Weights<N>(y - static_cast<float>(sy + ReferenceNode<N>()), wy);
    const float* row = c + sy * width + sx;
    float sum = 0.0f;
    for (int j = 0; j <= N; ++j, row += width) {
        float r = 0.0f;
        for (int i = 0; i <= N; ++i)
            r += wx[i] * row[i];
        sum += wy[j] * r;
    }
    return sum;
}

// Support nodes and weights of u along one axis, for the general evaluation.
template <int N>
inline void Support(float u, long* nodes, float* weights)
{
    const long s = FirstNode<N>(u);
    for (int k = 0; k <= N; ++k)
        nodes[k] = s + k;
    Weights<N>(u - static_cast<float>(s + ReferenceNode<N>()), weights);
}

// Folds a node index into 0 .. n - 1.
inline long Fold(long i, long n, bool mirror)
{
    // With one sample the mirror period would be 0, and the remainder below would divide by it.
    if (n == 1)
        return 0;
    if (!mirror)
        return i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
    const long period = 2 * n - 2;
    // The mirrored signal is even around node 0, so the sign can be dropped. For n = 5 the period
    // is 8: -1 gives 1, 5 gives 3 and 9 gives 1.
    i = std::labs(i) % period;
    return i >= n ? period - i : i;
}

// The recursions of ConvertLines; with Contiguous the lines are adjacent (lineStride 1), so
// each step over the lines runs on contiguous memory.
template <bool Contiguous, typename TFilter>
void Prefilter(const TFilter& filter, float* lines, long count, long lineStride, long n, long step, float gain,
               const std::vector<float>& poles, float tolerance)
{
    auto at = [=](long line, long k) -> float& {
        return Contiguous ? lines[k * step + line] : lines[line * lineStride + k * step];
    };
    const bool mirror = filter.GetBoundary() == TFilter::BOUNDARY_MIRROR;
    // The gain makes the two recursions reproduce constants. With the cubic pole and mirror
    // boundaries, a line of ones becomes 6 here, about 4.732 after the forward pass and 1 again
    // after the backward pass.
    for (long k = 0; k < n; ++k)
        for (long l = 0; l < count; ++l)
            at(l, k) *= gain;
    for (float z : poles) {
        // The start value sums samples further along the line, so it must be taken before the
        // forward recursion overwrites them.
        for (long l = 0; l < count; ++l)
            at(l, 0) = filter.InitialCausalCoefficient(&at(l, 0), n, step, z, tolerance);
        for (long k = 1; k < n; ++k)
            for (long l = 0; l < count; ++l)
                at(l, k) += z * at(l, k - 1);
        // The mirrored start of the backward pass reads the last two results of the forward pass,
        // hence the need for at least two samples per line.
        const float f = z / (z * z - 1.0f);
        for (long l = 0; l < count; ++l)
            at(l, n - 1) = mirror ? f * (z * at(l, n - 2) + at(l, n - 1)) : 0.0f;
        // Runs downwards because each coefficient needs the finished one after it and its own
        // forward value.
        for (long k = n - 2; k >= 0; --k)
            for (long l = 0; l < count; ++l)
                at(l, k) = z * (at(l, k + 1) - at(l, k));
    }
}

} // namespace fastbspline_detail

// The superclass call comes first: SamplesToCoefficients reads the image back through
// GetInputImage, and IsInsideBuffer relies on the index bounds set there. The coefficients are a
// separate copy, so pixels edited later have no effect until this is called again.
template <typename TImage, typename TCoordRep>
void FastBSplineInterpolateImageFunction<TImage, TCoordRep>::SetInputImage(const TImage* image)
{
    if (!image) {
        m_Coefficients = nullptr;
        return;
    }
    Superclass::SetInputImage(image);
    SamplesToCoefficients();
}

template <typename TImage, typename TCoordRep>
void FastBSplineInterpolateImageFunction<TImage, TCoordRep>::SamplesToCoefficients()
{
    const TImage* input = this->GetInputImage();
    const typename TImage::RegionType region = input->GetBufferedRegion();
    const long W = static_cast<long>(region.GetSize(0));
    const long H = static_cast<long>(region.GetSize(1));
    if (W == 0 || H == 0) {
        // No sample to start the prefilter from: nothing to interpolate.
        m_Coefficients = nullptr;
        return;
    }
    m_Coefficients = CoefficientImageType::New();
    CoefficientImageType::RegionType coefficientRegion;
    coefficientRegion.SetSize(0, region.GetSize(0));
    coefficientRegion.SetSize(1, region.GetSize(1));
    // Keeping the input's start index lets evaluation turn image indices into buffer positions by
    // subtracting it.
    coefficientRegion.SetIndex(0, region.GetIndex(0));
    coefficientRegion.SetIndex(1, region.GetIndex(1));
    m_Coefficients->SetRegions(coefficientRegion);
    m_Coefficients->Allocate();

    // Both recursions decay because each pole is below 1 in magnitude. Any other order leaves the
    // list empty, so the samples stay unfiltered, and evaluation returns 0 for it.
    std::vector<float> poles;
    switch (m_SplineOrder) {
    case 2: poles = {-0.171572879f}; break;
    case 3: poles = {-0.267949194f}; break;
    case 4: poles = {-0.361341238f, -0.0137254288f}; break;
    case 5: poles = {-0.430575341f, -0.043096289f}; break;
    default: break;
    }
    const float tolerance = 1.1920929e-07f;

    const auto* in = input->GetBufferPointer();
    float* c = m_Coefficients->GetBufferPointer();
    const long count = W * H;
    for (long i = 0; i < count; ++i)
        c[i] = static_cast<float>(in[i]);
    // Rows in blocks that stay in the first-level cache, then all columns together.
    const long rowBlock = 16;
    // Forty rows go as blocks of 16, 16 and 8. The column pass then filters the row results; its
    // line stride of 1 selects the contiguous variant.
    for (long y = 0; y < H; y += rowBlock)
        ConvertLines(c + y * W, std::min(rowBlock, H - y), W, W, 1, poles, tolerance);
    ConvertLines(c, W, 1, H, W, poles, tolerance);
}

template <typename TImage, typename TCoordRep>
void FastBSplineInterpolateImageFunction<TImage, TCoordRep>::ConvertToInterpolationCoefficients(
    std::vector<float>& line, const std::vector<float>& poles, float tolerance) const
{
    // With a single line the stride between lines is only multiplied by 0, so 0 will do.
    ConvertLines(line.data(), 1, 0, static_cast<long>(line.size()), 1, poles, tolerance);
}

template <typename TImage, typename TCoordRep>
void FastBSplineInterpolateImageFunction<TImage, TCoordRep>::ConvertLines(float* lines, long count, long lineStride,
                                                                          long n, long step,
                                                                          const std::vector<float>& poles,
                                                                          float tolerance) const
{
    // A lone sample is its own coefficient, and an empty line has nothing to filter.
    if (n <= 1)
        return;
    float gain = 1.0f;
    // The cubic pole gives 1.268 * 4.732 = 6, the order 2 pole 8. Orders 4 and 5 multiply the
    // factors of both poles.
    for (float z : poles)
        gain = gain * (1.0f - z) * (1.0f - 1.0f / z);
    if (lineStride == 1)
        fastbspline_detail::Prefilter<true>(*this, lines, count, 1, n, step, gain, poles, tolerance);
    else
        fastbspline_detail::Prefilter<false>(*this, lines, count, lineStride, n, step, gain, poles, tolerance);
}

template <typename TImage, typename TCoordRep>
float FastBSplineInterpolateImageFunction<TImage, TCoordRep>::InitialCausalCoefficient(const float* c, long n,
                                                                                       long step, float z,
                                                                                       float tolerance) const
{
    if (m_Boundary == BOUNDARY_ZERO)
        return 0.0f;
    // The horizon is the number of terms after which the pole's powers drop below the tolerance.
    // The cubic pole with the tolerance used here gives 13, so lines of 14 samples or more take
    // the short sum. A tolerance of 0 forces the full sum.
    long horizon = n;
    if (tolerance > 0.0f)
        horizon = static_cast<long>(
            std::ceil(std::log(static_cast<double>(tolerance)) / std::log(std::fabs(static_cast<double>(z)))));
    if (horizon < n) {
        float zn = z;
        float sum = c[0];
        for (long k = 1; k < horizon; ++k) {
            sum += zn * c[k * step];
            zn *= z;
        }
        return sum;
    }
    // One mirror period is summed exactly, and the division at the end accounts for its endless
    // repeats. Inner sample k appears twice per period, at k and 2n - 2 - k. For n = 4 this is c0
    // + (z + z^5) c1 + (z^2 + z^4) c2 + z^3 c3, over 1 - z^6.
    float zn = z;
    const float iz = 1.0f / z;
    float z2n = std::pow(z, static_cast<float>(n - 1));
    float sum = c[0] + z2n * c[(n - 1) * step];
    z2n *= z2n * iz;
    for (long k = 1; k <= n - 2; ++k) {
        sum += (zn + z2n) * c[k * step];
        zn *= z;
        z2n *= iz;
    }
    return sum / (1.0f - zn * zn);
}

template <typename TImage, typename TCoordRep>
float FastBSplineInterpolateImageFunction<TImage, TCoordRep>::ValueFast(float x, float y) const
{
    // The coefficients are dereferenced untested, so a direct caller must have set a non-empty
    // image first.
    const float* c = m_Coefficients->GetBufferPointer();
    const long width = static_cast<long>(m_Coefficients->GetBufferedRegion().GetSize(0));
    switch (m_SplineOrder) {
    case 2: return fastbspline_detail::Kernel<2>(c, width, x, y);
    case 3: return fastbspline_detail::Kernel<3>(c, width, x, y);
    case 4: return fastbspline_detail::Kernel<4>(c, width, x, y);
    case 5: return fastbspline_detail::Kernel<5>(c, width, x, y);
    default: return 0.0f;
    }
}

template <typename TImage, typename TCoordRep>
auto FastBSplineInterpolateImageFunction<TImage, TCoordRep>::EvaluateAtContinuousIndex(
    const ContinuousIndexType& index) const -> OutputType
{
    if (!m_Coefficients)
        return 0.0;
    const auto& region = m_Coefficients->GetBufferedRegion();
    const long W = static_cast<long>(region.GetSize(0));
    const long H = static_cast<long>(region.GetSize(1));
    // Positions on the buffer: the region's first pixel is (0, 0).
    const float x = static_cast<float>(index[0]) - static_cast<float>(region.GetIndex(0));
    const float y = static_cast<float>(index[1]) - static_cast<float>(region.GetIndex(1));
    const long half = (m_SplineOrder + 1) / 2;
    // For the cubic, half is 2: with W = 10, x may run from 2 to 7, and x = 7 reads nodes 6 to 9.
    // An image under 5 pixels wide or high never passes this test.
    if (x >= half && x <= W - half - 1 && y >= half && y <= H - half - 1)
        return ValueFast(x, y);

    // Beyond this the node indices would not fit a long (and NaN is no position).
    if (!(std::fabs(x) < 1e9f && std::fabs(y) < 1e9f))
        return 0.0;
    const bool mirror = m_Boundary == BOUNDARY_MIRROR;
    if (!mirror && (x < 0.0f || x > W - 1 || y < 0.0f || y > H - 1))
        return 0.0;

    // Six entries hold the largest support, that of order 5.
    long xi[6], yi[6];
    float wx[6], wy[6];
    switch (m_SplineOrder) {
    case 2:
        fastbspline_detail::Support<2>(x, xi, wx);
        fastbspline_detail::Support<2>(y, yi, wy);
        break;
    case 3:
        fastbspline_detail::Support<3>(x, xi, wx);
        fastbspline_detail::Support<3>(y, yi, wy);
        break;
    case 4:
        fastbspline_detail::Support<4>(x, xi, wx);
        fastbspline_detail::Support<4>(y, yi, wy);
        break;
    case 5:
        fastbspline_detail::Support<5>(x, xi, wx);
        fastbspline_detail::Support<5>(y, yi, wy);
        break;
    default: return 0.0;
    }
    const int n = m_SplineOrder + 1;
    for (int k = 0; k < n; ++k) {
        xi[k] = fastbspline_detail::Fold(xi[k], W, mirror);
        yi[k] = fastbspline_detail::Fold(yi[k], H, mirror);
    }
    const float* c = m_Coefficients->GetBufferPointer();
    // This path accumulates in double while Kernel uses float, so the two may differ in the last
    // digits.
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
        const float* row = c + yi[j] * W;
        double r = 0.0;
        for (int i = 0; i < n; ++i)
            r += static_cast<double>(wx[i]) * row[xi[i]];
        sum += static_cast<double>(wy[j]) * r;
    }
    return sum;
}

template <typename TImage, typename TCoordRep>
bool FastBSplineInterpolateImageFunction<TImage, TCoordRep>::IsInsideBuffer(const ContinuousIndexType& index) const
{
    for (unsigned int j = 0; j < 2; ++j) {
        // Written as a negated test so that a NaN index counts as outside. For indices 0 to 9, 9.0
        // is accepted and 9.2 is not.
        if (!(index[j] >= this->m_StartIndex[j] && index[j] <= this->m_EndIndex[j]))
            return false;
    }
    return true;
}

template <typename TImage, typename TCoordRep>
auto FastBSplineInterpolateImageFunction<TImage, TCoordRep>::GetRadius() const -> SizeType
{
    // Gives 4 on both axes for the cubic, more than the two nodes its kernel reaches to either
    // side.
    return SizeType::Filled(m_SplineOrder + 1);
}

template <typename TImage, typename TCoordRep>
void FastBSplineInterpolateImageFunction<TImage, TCoordRep>::PrintSelf(std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "Spline Order: " << m_SplineOrder << std::endl;
}

} // namespace itk

#endif

#ifndef LIBTILEMERGE_ZRVCORRELATIONCOEFFICIENTSUMS_H
#define LIBTILEMERGE_ZRVCORRELATIONCOEFFICIENTSUMS_H

#include <itkArray.h>

#include <algorithm>
#include <cmath>

namespace itk {

// Raw sums of the squared-correlation metrics over fixed values f and moving values m, and,
// for derivatives, per parameter the sums of d, f·d and m·d, d being the derivative of m.
// Value C² / (Vf·Vm) with Vf = Sff − Sf²/N, Vm = Smm − Sm²/N, C = Sfm − Sf·Sm/N; 0 (and a
// zero derivative) unless N > 100, Smm·Sff > 0 and both Vf and Vm are greater than 0: two
// variances made negative by cancellation would otherwise give a value out of [0, 1].
struct CorrelationCoefficientSums
{
    double sf = 0.0, sm = 0.0, sff = 0.0, smm = 0.0, sfm = 0.0;
    unsigned long n = 0;

    void add(double f, double m)
    {
        sf += f;
        sm += m;
        sff += f * f;
        smm += m * m;
        sfm += f * m;
        ++n;
    }

    // The value, negated when inverse; 0 when the sums are degenerate.
    double value(bool inverse) const
    {
        double c, vf, vm;
        if (!centred(c, vf, vm))
            return 0.0;
        const double v = c * c / (vf * vm);
        return inverse ? -v : v;
    }

    // Fills derivative (already sized and zeroed) from the per-parameter sums G, F, M and
    // returns the value; value 0 and a zero derivative when degenerate.
    double valueAndDerivative(bool inverse, const Array<double>& g, const Array<double>& f, const Array<double>& m,
                              Array<double>& derivative) const
    {
        double c, vf, vm;
        if (!centred(c, vf, vm))
            return 0.0;
        const double nn = static_cast<double>(n);
        const double sign = inverse ? -1.0 : 1.0;
        for (unsigned int j = 0; j < derivative.Size(); ++j) {
            const double dc = f[j] - sf * g[j] / nn;
            const double dvm = 2.0 * m[j] - 2.0 * sm * g[j] / nn;
            derivative[j] = sign * (2.0 * c * vm * dc - c * c * dvm) / (vm * vm * vf);
        }
        return sign * c * c / (vf * vm);
    }

private:
    bool centred(double& c, double& vf, double& vm) const
    {
        if (!(n > 100 && smm * sff > 0.0))
            return false;
        const double nn = static_cast<double>(n);
        vf = sff - sf * sf / nn;
        vm = smm - sm * sm / nn;
        c = sfm - sf * sm / nn;
        return vf > 0.0 && vm > 0.0;
    }
};

// Index of the image pixel nearest to the physical point y (no direction cosines; halves
// upward), clamped to the buffered region.
template <typename TImage, typename TPoint>
typename TImage::IndexType nearestBufferedPixel(const TImage* image, const TPoint& y)
{
    const auto& region = image->GetBufferedRegion();
    const auto& origin = image->GetOrigin();
    const auto& spacing = image->GetSpacing();
    typename TImage::IndexType index;
    for (unsigned int k = 0; k < TImage::ImageDimension; ++k) {
        const double c = std::floor((y[k] - origin[k]) / spacing[k] + 0.5);
        const double lo = static_cast<double>(region.GetIndex(k));
        const double hi = lo + static_cast<double>(region.GetSize(k)) - 1.0;
        index[k] = static_cast<IndexValueType>(std::min(hi, std::max(lo, c)));
    }
    return index;
}

// Adds, for every parameter j, d_j = Σ_k gradient[k]·J(k, j) to G, f·d_j to F and m·d_j to M.
template <typename TGradient, typename TJacobian>
void accumulateCorrelationDerivative(const TGradient& gradient, const TJacobian& jacobian, double f, double m,
                                     Array<double>& g, Array<double>& fd, Array<double>& md)
{
    for (unsigned int j = 0; j < g.Size(); ++j) {
        double d = 0.0;
        for (unsigned int k = 0; k < TGradient::Dimension; ++k)
            d += gradient[k] * jacobian(k, j);
        g[j] += d;
        fd[j] += f * d;
        md[j] += m * d;
    }
}

} // namespace itk

#endif

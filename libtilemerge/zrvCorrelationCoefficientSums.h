#ifndef LIBTILEMERGE_ZRVCORRELATIONCOEFFICIENTSUMS_H
#define LIBTILEMERGE_ZRVCORRELATIONCOEFFICIENTSUMS_H

#include <libtilemerge/zrvDeformedRigid2DTransform.h>

#include <itkArray.h>
#include <itkContinuousIndex.h>
#include <itkCovariantVector.h>
#include <itkImage.h>
#include <itkInterpolateImageFunction.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMatrixOffsetTransformBase.h>
#include <itkSpatialObject.h>
#include <itkTransform.h>

#include <algorithm>
#include <cmath>

namespace itk {

// Per-parameter sums of the derivative operations (of d, f·d and m·d), kept by a metric so
// that evaluations allocate nothing once the sizes are set.
struct CorrelationDerivativeSums
{
    Array<double> g, fd, md;

    // Zeroes the sums and the derivative, sized to np.
    void reset(unsigned int np, Array<double>& derivative)
    {
        for (Array<double>* a : {&g, &fd, &md, &derivative}) {
            if (a->Size() != np)
                a->SetSize(np);
            a->Fill(0.0);
        }
    }
};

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
    double valueAndDerivative(bool inverse, const CorrelationDerivativeSums& d, Array<double>& derivative) const
    {
        const Array<double>&g = d.g, &f = d.fd, &m = d.md;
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

// Maps fixed points into the moving image and samples it, as the two squared-correlation
// metrics do: the mask at the mapped point, the interpolator's buffer test and value, and
// the derivative of the moving value along the parameters from the gradient image at the
// nearest pixel (halves upward) and the transform's Jacobian. For 2-D affine transforms with
// a linear interpolator the mapping and the interpolation of interior points run inline
// (the same arithmetic as the virtual calls); the deformed rigid Jacobian is inlined too.
template <typename TMovingImage>
class CorrelationSampler
{
public:
    static constexpr unsigned int D = TMovingImage::ImageDimension;
    using PointType = Point<double, D>;
    using ContinuousIndexType = ContinuousIndex<double, D>;
    using TransformType = Transform<double, D, D>;
    using InterpolatorType = InterpolateImageFunction<TMovingImage, double>;
    using MaskType = SpatialObject<D>;
    using GradientPixelType = CovariantVector<double, D>;
    using GradientImageType = Image<GradientPixelType, D>;
    using JacobianType = typename TransformType::JacobianType;

    CorrelationSampler(const TransformType* transform, const InterpolatorType* interpolator, const MaskType* mask,
                       const GradientImageType* gradient)
        : m_Transform(transform), m_Interpolator(interpolator), m_Mask(mask), m_Gradient(gradient)
    {
        const TMovingImage* moving = interpolator->GetInputImage();
        m_Moving = moving;
        m_Start = interpolator->GetStartContinuousIndex();
        m_End = interpolator->GetEndContinuousIndex();
        const auto* affine = dynamic_cast<const MatrixOffsetTransformBase<double, D, D>*>(transform);
        m_Fast =
            D == 2 && affine && dynamic_cast<const LinearInterpolateImageFunction<TMovingImage, double>*>(interpolator);
        if (m_Fast) {
            m_Matrix = affine->GetMatrix();
            m_Offset = affine->GetOffset();
            const auto& region = moving->GetBufferedRegion();
            for (unsigned int k = 0; k < D; ++k) {
                m_First[k] = region.GetIndex(k);
                m_Last[k] = region.GetIndex(k) + static_cast<IndexValueType>(region.GetSize(k)) - 1;
            }
            m_Width = static_cast<IndexValueType>(region.GetSize(0));
            m_Pixels = moving->GetBufferPointer();
            // The continuous index as one affine map of the fixed point: the image's
            // physical-to-index map read off at the origin and the unit steps.
            const auto origin = moving->GetOrigin();
            ContinuousIndexType at0, atStep[D];
            moving->TransformPhysicalPointToContinuousIndex(origin, at0);
            for (unsigned int k = 0; k < D; ++k) {
                PointType q = origin;
                q[k] += 1.0;
                moving->TransformPhysicalPointToContinuousIndex(q, atStep[k]);
            }
            for (unsigned int i = 0; i < D; ++i) {
                double shift = 0.0;
                for (unsigned int j = 0; j < D; ++j) {
                    const double pij = atStep[j][i] - at0[i];
                    shift += pij * (m_Offset[j] - origin[j]);
                    double sum = 0.0;
                    for (unsigned int k = 0; k < D; ++k)
                        sum += (atStep[k][i] - at0[i]) * m_Matrix(k, j);
                    m_ToIndex(i, j) = sum;
                }
                m_ToIndexShift[i] = shift;
            }
        }
        m_Rigid = dynamic_cast<const DeformedRigid2DTransform<double>*>(transform);
        if (m_Rigid) {
            m_RigidJacobian = m_Rigid->GetJacobianCoefficients();
            m_RigidCenter = m_Rigid->GetCenter();
        }
        if (gradient) {
            m_GradientRegion = gradient->GetBufferedRegion();
            m_GradientPixels = gradient->GetBufferPointer();
            m_GradientOnPixelGrid = m_Fast && m_GradientRegion == moving->GetBufferedRegion();
        }
    }

    // False when the point maps outside the mask or the moving buffer; else m is the moving
    // value there.
    bool sample(const PointType& x, double& m)
    {
        if (m_Fast) {
            if (m_Mask) {
                PointType y;
                for (unsigned int i = 0; i < D; ++i) {
                    double sum = 0.0;
                    for (unsigned int j = 0; j < D; ++j)
                        sum += m_Matrix(i, j) * x[j];
                    y[i] = sum + m_Offset[i];
                }
                if (!m_Mask->IsInsideInWorldSpace(y))
                    return false;
            }
            for (unsigned int i = 0; i < D; ++i) {
                double sum = m_ToIndexShift[i];
                for (unsigned int j = 0; j < D; ++j)
                    sum += m_ToIndex(i, j) * x[j];
                m_Index[i] = sum;
            }
        } else {
            const PointType y = m_Transform->TransformPoint(x);
            if (m_Mask && !m_Mask->IsInsideInWorldSpace(y))
                return false;
            m_Moving->TransformPhysicalPointToContinuousIndex(y, m_Index);
        }
        for (unsigned int k = 0; k < D; ++k)
            if (!(m_Index[k] >= m_Start[k] && m_Index[k] < m_End[k])) // a NaN fails
                return false;
        if (m_Fast) {
            const IndexValueType x0 = static_cast<IndexValueType>(std::floor(m_Index[0]));
            const IndexValueType y0 = static_cast<IndexValueType>(std::floor(m_Index[1]));
            if (x0 >= m_First[0] && x0 < m_Last[0] && y0 >= m_First[1] && y0 < m_Last[1]) {
                const IndexValueType o = (y0 - m_First[1]) * m_Width + (x0 - m_First[0]);
                const auto* p = m_Pixels + o;
                const double d0 = m_Index[0] - static_cast<double>(x0), d1 = m_Index[1] - static_cast<double>(y0);
                // The nearest pixel, halves upward; interior, so no clamping.
                m_NearestOffset = o + (d0 >= 0.5 ? 1 : 0) + (d1 >= 0.5 ? m_Width : 0);
                m_HaveNearest = m_GradientOnPixelGrid;
                const double v00 = p[0], v10 = p[1], v01 = p[m_Width], v11 = p[m_Width + 1];
                const double vx0 = v00 + (v10 - v00) * d0;
                const double vx1 = v01 + (v11 - v01) * d0;
                m = vx0 + (vx1 - vx0) * d1;
                return true;
            }
        }
        m_HaveNearest = false;
        m = m_Interpolator->EvaluateAtContinuousIndex(m_Index);
        return true;
    }

    // Adds, for the point sampled last, d_j (the derivative of m along parameter j), f·d_j
    // and m·d_j to G, F and M.
    void accumulate(const PointType& x, double f, double m, CorrelationDerivativeSums& sums, JacobianType& jacobian)
    {
        Array<double>&g = sums.g, &fd = sums.fd, &md = sums.md;
        if (D == 2 && m_Rigid && g.Size() == 3 && m_HaveNearest) {
            const GradientPixelType& grad = m_GradientPixels[m_NearestOffset];
            const auto& k = m_RigidJacobian;
            const double u = x[0] - m_RigidCenter[0], v = x[1] - m_RigidCenter[1];
            const double d0 = grad[0] * (k.a0 * u + k.a1 * v) + grad[1] * (k.b0 * u + k.b1 * v);
            const double d2 = grad[0] * k.d + grad[1] * k.c;
            m_RigidSums[0] += d0;
            m_RigidSums[1] += grad[0];
            m_RigidSums[2] += d2;
            m_RigidSums[3] += f * d0;
            m_RigidSums[4] += f * grad[0];
            m_RigidSums[5] += f * d2;
            m_RigidSums[6] += m * d0;
            m_RigidSums[7] += m * grad[0];
            m_RigidSums[8] += m * d2;
            return;
        }
        typename GradientImageType::IndexType index;
        for (unsigned int k = 0; k < D; ++k) {
            const double c = std::floor(m_Index[k] + 0.5);
            const double lo = static_cast<double>(m_GradientRegion.GetIndex(k));
            const double hi = lo + static_cast<double>(m_GradientRegion.GetSize(k)) - 1.0;
            index[k] = static_cast<IndexValueType>(std::min(hi, std::max(lo, c)));
        }
        const GradientPixelType& grad = m_GradientPixels[m_Gradient->ComputeOffset(index)];
        if (D == 2 && m_Rigid && g.Size() == 3) {
            const auto& k = m_RigidJacobian;
            const double u = x[0] - m_RigidCenter[0], v = x[1] - m_RigidCenter[1];
            const double d[3] = {grad[0] * (k.a0 * u + k.a1 * v) + grad[1] * (k.b0 * u + k.b1 * v), grad[0],
                                 grad[0] * k.d + grad[1] * k.c};
            for (unsigned int j = 0; j < 3; ++j) {
                g[j] += d[j];
                fd[j] += f * d[j];
                md[j] += m * d[j];
            }
            return;
        }
        m_Transform->ComputeJacobianWithRespectToParameters(x, jacobian);
        for (unsigned int j = 0; j < g.Size(); ++j) {
            double d = 0.0;
            for (unsigned int k = 0; k < D; ++k)
                d += grad[k] * jacobian(k, j);
            g[j] += d;
            fd[j] += f * d;
            md[j] += m * d;
        }
    }

    // Adds what accumulate() kept aside to G, F and M; call once after the walk.
    void flush(CorrelationDerivativeSums& sums) const
    {
        Array<double>&g = sums.g, &fd = sums.fd, &md = sums.md;
        if (g.Size() != 3)
            return;
        for (unsigned int j = 0; j < 3; ++j) {
            g[j] += m_RigidSums[j];
            fd[j] += m_RigidSums[3 + j];
            md[j] += m_RigidSums[6 + j];
        }
    }

private:
    const TransformType* m_Transform;
    const InterpolatorType* m_Interpolator;
    const MaskType* m_Mask;
    const GradientImageType* m_Gradient;
    const TMovingImage* m_Moving = nullptr;
    ContinuousIndexType m_Start, m_End, m_Index;
    bool m_Fast = false;
    Matrix<double, D, D> m_Matrix;
    Vector<double, D> m_Offset;
    Matrix<double, D, D> m_ToIndex; // fixed point to moving continuous index
    Vector<double, D> m_ToIndexShift;
    IndexValueType m_First[D] = {}, m_Last[D] = {}, m_Width = 0;
    const typename TMovingImage::PixelType* m_Pixels = nullptr;
    const DeformedRigid2DTransform<double>* m_Rigid = nullptr;
    typename DeformedRigid2DTransform<double>::JacobianCoefficients m_RigidJacobian {};
    Point<double, 2> m_RigidCenter;
    typename GradientImageType::RegionType m_GradientRegion;
    const GradientPixelType* m_GradientPixels = nullptr;
    bool m_GradientOnPixelGrid = false;
    bool m_HaveNearest = false;
    IndexValueType m_NearestOffset = 0;
    double m_RigidSums[9] = {}; // G, F, M of the deformed rigid fast path
};

} // namespace itk

#endif

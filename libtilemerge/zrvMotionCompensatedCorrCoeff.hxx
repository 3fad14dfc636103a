/*
 * Scores a trial motion in one pass over the fibres, sampling the moving image where they land and
 * keeping running sums from which the correlation and its slope follow. Initialize() must come
 * first: it checks the inputs and caches the raw buffers, sizes and centres that the const
 * evaluations read. The public evaluation methods are thin fronts for Evaluate(), which has
 * BuildMapping() refresh the mutable matrices and, for a derivative, UpdateGradients() supply the
 * gradient buffers. Those matrices, the gradient cache and the fibre count are shared state
 * rewritten during evaluation.
 */
#ifndef LIBTILEMERGE_ZRVMOTIONCOMPENSATEDCORRCOEFF_HXX
#define LIBTILEMERGE_ZRVMOTIONCOMPENSATEDCORRCOEFF_HXX

#include <libitkextras/itkerrormacro.h>
#include <libitkextras/yvvrecursivefilter.h>
#include <libtilemerge/zrvMotionCompensatedCorrCoeff.h>

#include <algorithm>
#include <cmath>

namespace itk {

// Both images start without pixels; filterGradients() sizes them at the first derivative that has
// no provider.
template <typename TVectorFrame>
MotionCompensatedCorrCoeff<TVectorFrame>::MotionCompensatedCorrCoeff()
    : m_GradientXImage(GradientImageType::New()), m_GradientYImage(GradientImageType::New())
{}

// All checks come before the first member is written, so a failed check leaves the previous
// binding in place.
template <typename TVectorFrame>
void MotionCompensatedCorrCoeff<TVectorFrame>::Initialize()
{
    if (!m_MovingVectorFrame)
        QV_ITK_EXCEPTION(<< "MovingVectorFrame is not present");
    if (!m_FixedVectorFrame)
        QV_ITK_EXCEPTION(<< "FixedVectorFrame is not present");

    typename ImageType::ConstPointer moving = m_MovingVectorFrame->GetInterpolation();
    if (!moving)
        QV_ITK_EXCEPTION(<< "MovingVectorFrame has no interpolation image");
    const typename ImageType::RegionType region = moving->GetLargestPossibleRegion();
    // Pixels are addressed as a dense buffer of the whole region from index 0.
    if (moving->GetBufferedRegion() != region || region.GetIndex(0) != 0 || region.GetIndex(1) != 0 ||
        !moving->GetBufferPointer())
        QV_ITK_EXCEPTION(<< "The moving image must be buffered over its whole region from index 0");
    // BuildMapping() turns physical positions into pixel positions by dividing by the spacing
    // alone, which holds only for origin 0.
    if (moving->GetOrigin()[0] != 0.0 || moving->GetOrigin()[1] != 0.0)
        QV_ITK_EXCEPTION(<< "This will only work with a zero origin");

    // Evaluate() reads the mask at the same offset as the image pixel, so the mask must match in
    // size, spacing and origin and be just as dense.
    if (m_MovingMaskImage) {
        const MaskImageType::RegionType maskRegion = m_MovingMaskImage->GetLargestPossibleRegion();
        if (maskRegion.GetSize() != region.GetSize() || m_MovingMaskImage->GetSpacing()[0] != moving->GetSpacing()[0] ||
            m_MovingMaskImage->GetSpacing()[1] != moving->GetSpacing()[1] ||
            m_MovingMaskImage->GetOrigin()[0] != moving->GetOrigin()[0] ||
            m_MovingMaskImage->GetOrigin()[1] != moving->GetOrigin()[1] ||
            m_MovingMaskImage->GetBufferedRegion() != maskRegion || maskRegion.GetIndex(0) != 0 ||
            maskRegion.GetIndex(1) != 0 || !m_MovingMaskImage->GetBufferPointer())
            QV_ITK_EXCEPTION(<< "Bad image mask");
    }

    const typename VectorFrameType::PointsContainer* points = m_FixedVectorFrame->GetPoints();
    const typename VectorFrameType::PointDataContainer* values = m_FixedVectorFrame->GetPointData();
    // A frame without points is accepted: an evaluation then counts no fibre and gives 0.
    const unsigned long n = points ? points->Size() : 0;
    // Value i belongs to centre i by index alone, so a shorter value list could not be paired up.
    if (n > 0 && (!values || values->Size() < n))
        QV_ITK_EXCEPTION(<< "FixedVectorFrame has fewer values than points");

    // From here on the pointers and sizes are bound; a moving frame or mask set later takes effect
    // only through another Initialize().
    m_MovingPixelBuffer = moving->GetBufferPointer();
    m_MovingSpacing[0] = moving->GetSpacing()[0];
    m_MovingSpacing[1] = moving->GetSpacing()[1];
    m_MovSizeX = region.GetSize(0);
    m_MovSizeY = region.GetSize(1);
    m_MovingMaskPixelBuffer = m_MovingMaskImage ? m_MovingMaskImage->GetBufferPointer() : nullptr;

    m_NumPoints = n;
    // Centres are copied as x, y pairs, so fibre i sits at 2i and 2i + 1; assign() reuses the
    // storage when it is large enough.
    m_InputPoints.assign(2 * n, 0.0);
    for (unsigned long i = 0; i < n; ++i) {
        const auto& pt = points->ElementAt(i);
        m_InputPoints[2 * i] = pt[0];
        m_InputPoints[2 * i + 1] = pt[1];
    }

    // A plain pointer that holds no reference: the image has to stay alive for as long as the
    // metric is evaluated.
    m_MovingImage = moving.GetPointer();
    // Gradients and provider belong to the image bound before, so both are dropped; the next
    // derivative makes new ones.
    m_GradientsValid = false;
    m_GradientXPixelBuffer = nullptr;
    m_GradientYPixelBuffer = nullptr;
    m_GradientProvider = nullptr;
    m_ProvidedGradients = nullptr;

    // Sent last, so an observer finds the metric fully bound and a gradient provider it sets here
    // is not cleared again.
    this->InvokeEvent(InitializeEvent());
}

namespace mccc_detail {

// Fills gx and gy with the smoothed x and y derivatives of the moving image. Both take over its
// full region, so one pixel offset is valid in the image and in both gradients.
template <class TImage>
void filterGradients(const TImage* moving, Image<double, 2u>* gx, Image<double, 2u>* gy)
{
    for (Image<double, 2u>* g : {gx, gy}) {
        g->SetRegions(moving->GetLargestPossibleRegion());
        g->SetSpacing(moving->GetSpacing());
        g->SetOrigin(moving->GetOrigin());
        g->SetDirection(moving->GetDirection());
        g->Allocate();
    }
    qv::YvVRecursiveFilter<typename TImage::PixelType, double> gaussian;
    gaussian._su = 1.0;
    gaussian._sv = 1.0;
    gaussian._theta = 0.0;
    gaussian._mode = qv::YvVGaussianXDerivative;
    // The flag is cleared after each change of mode and ahead of the filter call that uses it;
    // keep the three together when adding a pass.
    gaussian._initDone = false;
    gaussian.filter(moving, gx);
    gaussian._mode = qv::YvVGaussianYDerivative;
    gaussian._initDone = false;
    gaussian.filter(moving, gy);
}

} // namespace mccc_detail

// Touches no metric: the images are new at each call and handed out as const, so several metrics
// can hold the same result.
template <typename TVectorFrame>
auto MotionCompensatedCorrCoeff<TVectorFrame>::MakeGradients(const ImageType* moving) -> std::shared_ptr<const Gradients>
{
    auto made = std::make_shared<Gradients>();
    made->x = GradientImageType::New();
    made->y = GradientImageType::New();
    mccc_detail::filterGradients(moving, made->x.GetPointer(), made->y.GetPointer());
    return made;
}

// Fills the gradient cache at most once per binding. Does nothing when the cache is valid or no
// image has been bound yet.
template <typename TVectorFrame>
void MotionCompensatedCorrCoeff<TVectorFrame>::UpdateGradients() const
{
    const ImageType* moving = m_MovingImage;
    if (m_GradientsValid || !moving)
        return;
    if (m_GradientProvider) {
        std::shared_ptr<const Gradients> given = m_GradientProvider();
        // Gradients are read by the moving image's pixel offset without a bounds check, so the
        // buffered region must equal the image's whole region.
        const auto fits = [moving](const GradientImageType* g) {
            return g && g->GetBufferedRegion() == moving->GetLargestPossibleRegion() && g->GetBufferPointer();
        };
        // Thrown before anything is stored, so the cache stays invalid and the next derivative
        // asks the provider again.
        if (!given || !fits(given->x) || !fits(given->y))
            QV_ITK_EXCEPTION(<< "The provided gradients do not fit the moving image");
        // Keeping the shared pointer keeps alive the two buffers whose raw pointers are taken
        // next.
        m_ProvidedGradients = std::move(given);
        m_GradientXPixelBuffer = m_ProvidedGradients->x->GetBufferPointer();
        m_GradientYPixelBuffer = m_ProvidedGradients->y->GetBufferPointer();
    } else {
        mccc_detail::filterGradients(moving, m_GradientXImage.GetPointer(), m_GradientYImage.GetPointer());
        m_GradientXPixelBuffer = m_GradientXImage->GetBufferPointer();
        m_GradientYPixelBuffer = m_GradientYImage->GetBufferPointer();
    }
    // Set only after both buffers are in place, so an exception above leads to a new attempt
    // instead of stale pointers.
    m_GradientsValid = true;
}

// Folds the whole motion into one 2 × 3 matrix, so that a fibre costs only a few multiplications.
// It must run for each evaluation, since centre and speeds may have changed as well as p. Elements
// of p beyond the third are ignored.
template <typename TVectorFrame>
void MotionCompensatedCorrCoeff<TVectorFrame>::BuildMapping(const ParametersType& p) const
{
    if (p.Size() < 3)
        QV_ITK_EXCEPTION(<< "Expected 3 parameters, got " << p.Size());
    const double c = std::cos(p[0]), s = std::sin(p[0]);
    const double k1 = m_VFParam[0], k2 = m_VFParam[1];
    const double d = m_VMInvParam[0], h = m_VMInvParam[1];
    const double cx = m_Center[0], cy = m_Center[1];
    const double tx = p[1], ty = p[2];

    // A = Minv · R(θ) · K.
    const double a00 = c + s * d, a10 = s * h;
    const double a01 = a00 * k1 + (c * d - s) * k2, a11 = s * h * k1 + c * h * k2;
    double(&m)[2][3] = m_TransformMatrix;
    // The last column is C − A·C + Minv·t, which makes the motion turn about C: with t = 0 the
    // centre maps onto itself.
    m[0][0] = a00;
    m[0][1] = a01;
    m[0][2] = (1.0 - a00) * cx - a01 * cy + tx + d * ty;
    m[1][0] = a10;
    m[1][1] = a11;
    m[1][2] = (1.0 - a11) * cy - a10 * cx + h * ty;
    // Rows are divided by the spacing to give pixel positions: with spacing 0.5, a physical x of 3
    // becomes pixel 6.
    for (int col = 0; col < 3; ++col) {
        m[0][col] /= m_MovingSpacing[0];
        m[1][col] /= m_MovingSpacing[1];
    }

    // This is Minv · R′(θ) · K, left in physical units; Evaluate() applies the spacing to it
    // afterwards.
    double(&j)[2][2] = m_JacobianWorker;
    j[0][0] = c * d - s;
    j[1][0] = c * h;
    j[0][1] = k1 * j[0][0] - (c + s * d) * k2;
    j[1][1] = k1 * c * h - s * k2 * h;
}

// Shared core of value and derivative. Without WithDerivative the gradients are neither made nor
// read, and derivative may be null.
template <typename TVectorFrame>
template <bool WithDerivative>
double MotionCompensatedCorrCoeff<TVectorFrame>::Evaluate(const ParametersType& p, DerivativeType* derivative) const
{
    BuildMapping(p);
    if (WithDerivative)
        UpdateGradients();
    // Local copies: the stores into the per-fibre matrices could otherwise alias them.
    const double m00 = m_TransformMatrix[0][0], m01 = m_TransformMatrix[0][1], m02 = m_TransformMatrix[0][2];
    const double m10 = m_TransformMatrix[1][0], m11 = m_TransformMatrix[1][1], m12 = m_TransformMatrix[1][2];
    const double j00 = m_JacobianWorker[0][0], j01 = m_JacobianWorker[0][1];
    const double j10 = m_JacobianWorker[1][0], j11 = m_JacobianWorker[1][1];
    // Taken after UpdateGradients(), which may have just set them. In a value-only run they can
    // still be null, and the loop then leaves them alone.
    const double* gradX = m_GradientXPixelBuffer;
    const double* gradY = m_GradientYPixelBuffer;
    const double d = m_VMInvParam[0], h = m_VMInvParam[1];
    const double isx = 1.0 / m_MovingSpacing[0], isy = 1.0 / m_MovingSpacing[1];
    const double cx = m_Center[0], cy = m_Center[1];

    const typename VectorFrameType::PointDataContainer* values =
        m_FixedVectorFrame ? m_FixedVectorFrame->GetPointData() : nullptr;
    // The values are fetched anew here and may have become fewer than the bound centres, hence the
    // smaller count.
    const unsigned long n = values ? std::min<unsigned long>(m_NumPoints, values->Size()) : 0;
    const auto* f = n > 0 ? &values->ElementAt(0) : nullptr;

    const long w = static_cast<long>(m_MovSizeX);
    // Converted before subtracting, since an unsigned size of 0 would wrap. A width of 0 or 1
    // gives a limit of −1 or 0, which no X passes.
    const double xLimit = static_cast<double>(m_MovSizeX) - 1.0, yLimit = static_cast<double>(m_MovSizeY) - 1.0;
    const ImagePixelType* img = m_MovingPixelBuffer;
    const unsigned char* mask = m_MovingMaskPixelBuffer;
    const double* pts = m_InputPoints.data();

    double sf = 0.0, sm = 0.0, sff = 0.0, smm = 0.0, sfm = 0.0;
    // The translation columns of D are fixed combinations of (gx, gy): only the sums of the
    // gradient pairs (and of the angle column) are kept per fibre, two lanes at a time.
    typedef double Pair __attribute__((vector_size(16)));
    Pair sg = {0.0, 0.0}, sfg = {0.0, 0.0}, smg = {0.0, 0.0};
    double sa = 0.0, sfa = 0.0, sma = 0.0;
    unsigned long counted = 0;
    for (unsigned long i = 0; i < n; ++i) {
        const double x = pts[2 * i], y = pts[2 * i + 1];
        const double X = m00 * x + m01 * y + m02;
        const double Y = m10 * x + m11 * y + m12;
        // floor(X) < W − 1 exactly when X < W − 1; a NaN fails every test.
        if (!(X >= 0.0 && Y >= 0.0 && X < xLimit && Y < yLimit))
            continue;
        const long x0 = static_cast<long>(X), y0 = static_cast<long>(Y);
        const long o = y0 * w + x0;
        if (mask && mask[o] == 0)
            continue;
        const double a = X - static_cast<double>(x0), b = Y - static_cast<double>(y0);
        const double mv =
            (1.0 - b) * ((1.0 - a) * img[o] + a * img[o + 1]) + b * ((1.0 - a) * img[o + w] + a * img[o + w + 1]);
        const double fv = static_cast<double>(f[i]);
        ++counted;
        sf += fv;
        sm += mv;
        sff += fv * fv;
        smm += mv * mv;
        sfm += fv * mv;
        if (WithDerivative) {
            // Rounds to the nearest pixel: with w = 10, X = 2.7 and Y = 1.2, o is 12 and a is 0.7,
            // so g is 13, pixel (3, 1).
            const long g = o + (a >= 0.5 ? 1 : 0) + (b >= 0.5 ? w : 0);
            const double gx = gradX[g], gy = gradY[g];
            // Measured from the centre because the offset column depends on θ too; the two effects
            // combine into R′ acting on x − C.
            const double u = x - cx, v = y - cy;
            const double jx = j00 * u + j01 * v, jy = j10 * u + j11 * v;
            const double angle = gx * jx * isx + gy * jy * isy;
            sa += angle;
            sfa += fv * angle;
            sma += mv * angle;
            const Pair gp = {gx, gy}, fp = {fv, fv}, mp = {mv, mv};
            sg += gp;
            sfg += fp * gp;
            smg += mp * gp;
        }
    }
    // Stored ahead of the early returns, so the count is also right when the result is 0.
    m_NumberOfPixelsCounted = counted;
    // Σ D_i, Σ f_i·D_i and Σ m_i·D_i with D_i = (angle, gx / sx, gx·d / sx + gy·h / sy).
    const double sd[3] = {sa, sg[0] * isx, sg[0] * d * isx + sg[1] * h * isy};
    const double sfd[3] = {sfa, sfg[0] * isx, sfg[0] * d * isx + sfg[1] * h * isy};
    const double smd[3] = {sma, smg[0] * isx, smg[0] * d * isx + smg[1] * h * isy};

    if (WithDerivative) {
        // Zeroed before the early returns, so a degenerate position reports a zero slope and not
        // the caller's old contents.
        if (derivative->Size() != 3)
            derivative->SetSize(3);
        derivative->Fill(0.0);
    }
    // Also catches the case of no counted fibre, before the divisions by nc.
    if (sff * smm == 0.0)
        return 0.0;
    const double nc = static_cast<double>(counted);
    // These are nc times the covariance and variances; the factor cancels in the quotient. For f =
    // 1, 2, 3 and m = 2, 4, 6 they are 4, 2 and 8, so the result is −16 / 16 = −1.
    const double cov = sfm - sf * sm / nc;
    const double varf = sff - sf * sf / nc;
    const double varm = smm - sm * sm / nc;
    // Variances lost in the rounding of the sums are zero: on flat data the quotient
    // would be noise, possibly outside [−1, 0].
    const double eps = 1e-10;
    // The test is relative: 100 values near 1000 give sff near 1e8, so a varf up to about 0.01
    // counts as flat. It also catches a slightly negative variance, and a single counted fibre.
    if (varf * varm == 0.0 || varf <= eps * sff || varm <= eps * smm)
        return 0.0;
    const double minPoints = std::floor(static_cast<double>(m_NumPoints) * m_MinFractionOfPoints);
    // With 1000 fibres and a fraction of 0.2 at least 200 should count; 50 give a factor of 0.25.
    // This keeps an optimiser from favouring a tiny overlap that happens to correlate well.
    const double factor = nc < minPoints ? nc / minPoints : 1.0;
    if (WithDerivative) {
        // Quotient rule on cov² / varm. The factor and varf depend only on which fibres count, so
        // they are held constant.
        for (unsigned int k = 0; k < 3; ++k) {
            const double dcov = sfd[k] - sf * sd[k] / nc;
            const double dvarm = 2.0 * smd[k] - 2.0 * sm * sd[k] / nc;
            (*derivative)[k] = -factor * (2.0 * cov * dcov * varm - cov * cov * dvarm) / (varm * varm * varf);
        }
    }
    return -factor * cov * cov / (varf * varm);
}

// Leaves the gradients unmade, so scoring many starts does not pay for the filtering.
template <typename TVectorFrame>
auto MotionCompensatedCorrCoeff<TVectorFrame>::GetValue(const ParametersType& p) const -> MeasureType
{
    return Evaluate<false>(p, nullptr);
}

// Costs as much as GetValueAndDerivative(); the value is worked out and dropped.
template <typename TVectorFrame>
void MotionCompensatedCorrCoeff<TVectorFrame>::GetDerivative(const ParametersType& p, DerivativeType& derivative) const
{
    Evaluate<true>(p, &derivative);
}

// Prefer this when both are needed: one pass over the fibres yields them from the same sums.
template <typename TVectorFrame>
void MotionCompensatedCorrCoeff<TVectorFrame>::GetValueAndDerivative(const ParametersType& p, MeasureType& value,
                                                                     DerivativeType& derivative) const
{
    value = Evaluate<true>(p, &derivative);
}

// Prints the frames as addresses; the count is that of the latest evaluation.
template <typename TVectorFrame>
void MotionCompensatedCorrCoeff<TVectorFrame>::PrintSelf(std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "Moving VectorFrame: " << m_MovingVectorFrame.GetPointer() << std::endl;
    os << indent << "Fixed  VectorFrame: " << m_FixedVectorFrame.GetPointer() << std::endl;
    os << indent << "Number of Pixels Counted: " << m_NumberOfPixelsCounted << std::endl;
}

} // namespace itk

#endif

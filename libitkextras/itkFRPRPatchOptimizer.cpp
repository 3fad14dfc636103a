/*
 * Minimises a cost function by repeated line searches along conjugate directions, and maximises by
 * negating values and gradients on the way in. StartOptimization owns the outer loop and calls
 * LineOptimize, which stores the line with SetLine, brackets a minimum with LineBracket and
 * narrows it with BracketedLineOptimize. Both of these evaluate through GetLineValue, so the
 * stored line must be set first. The result travels back through the current position, which is
 * kept in parameter units while the search itself may run on scaled ones. A stop request is a flag
 * that the loops poll.
 */
#include <libitkextras/itkFRPRPatchOptimizer.h>

#include <cmath>

namespace itk {

namespace {

const double kGold = 1.618033988749895;
// Limits a parabolic extrapolation in LineBracket to this many times the distance from b to c.
const double kGrowLimit = 100.0;
// Keeps divisors and tolerances from becoming zero.
const double kTiny = 1e-20;
const double kGoldenSection = 0.381966;
const double kMaxDirectionRms = 1000.0;

double sgn(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

} // namespace

FRPRPatchOptimizer::FRPRPatchOptimizer() = default;

// Every conversion between parameter units and search coordinates hangs on this test. When it
// holds, a search coordinate is the parameter times its scale.
bool FRPRPatchOptimizer::_internalCoordinates() const
{
    return m_ScalesInitialized && m_ScalingType == FunctionArgumentsScaling;
}

void FRPRPatchOptimizer::Swap(double* a, double* b)
{
    const double t = *a;
    *a = *b;
    *b = t;
}

// The order matters: each value is read before the next assignment overwrites it.
void FRPRPatchOptimizer::Shift(double* a, double* b, double* c, double d)
{
    *a = *b;
    *b = *c;
    *c = d;
}

// m_SpaceDimension must be set beforehand. The direction is copied, so dividing by the scales
// leaves the caller's vector alone: (2, 8) with scales (1, 4) is searched along (2, 2).
void FRPRPatchOptimizer::SetLine(const ParametersType& origin, const vnl_vector<double>& direction)
{
    m_LineOrigin = origin;
    m_LineDirection.set_size(m_SpaceDimension);
    for (unsigned int i = 0; i < m_SpaceDimension; ++i)
        m_LineDirection[i] = direction[i];
    if (m_ScalesInitialized && m_ScalingType == LineDirectionScaling) {
        const ScalesType& scales = this->GetScales();
        for (unsigned int i = 0; i < m_SpaceDimension; ++i)
            m_LineDirection[i] /= scales[i];
    }
}

// x is measured in multiples of the stored direction, with x = 0 at the origin. tempCoord is
// scratch space overwritten by each call; the current position does not change.
double FRPRPatchOptimizer::GetLineValue(double x, ParametersType& tempCoord) const
{
    for (unsigned int i = 0; i < m_SpaceDimension; ++i)
        tempCoord[i] = m_LineOrigin[i] + x * m_LineDirection[i];
    return this->GetValue(tempCoord);
}

// Publishes a point of the line to observers. fx carries the minimiser's sign and is turned back
// into the cost function's own; tempCoord ends up in parameter units.
void FRPRPatchOptimizer::SetCurrentLinePoint(double x, double fx, ParametersType& tempCoord)
{
    for (unsigned int i = 0; i < m_SpaceDimension; ++i)
        tempCoord[i] = m_LineOrigin[i] + x * m_LineDirection[i];
    if (_internalCoordinates()) {
        const ScalesType& scales = this->GetScales();
        for (unsigned int i = 0; i < m_SpaceDimension; ++i)
            tempCoord[i] /= scales[i];
    }
    this->SetCurrentPosition(tempCoord);
    this->SetCurrentCost(m_Maximize ? -fx : fx);
}

void FRPRPatchOptimizer::SetCurrentScaledPosition(const ParametersType& coord)
{
    if (!_internalCoordinates()) {
        this->SetCurrentPosition(coord);
        return;
    }
    ParametersType unscaled(coord);
    const ScalesType& scales = this->GetScales();
    for (unsigned int i = 0; i < m_SpaceDimension; ++i)
        unscaled[i] /= scales[i];
    this->SetCurrentPosition(unscaled);
}

// With internal coordinates, 6 under a scale of 2 is evaluated at parameter 3. Negating when
// maximising lets the rest of the search only ever look for a minimum.
double FRPRPatchOptimizer::GetValue(const ParametersType& p) const
{
    double value;
    if (_internalCoordinates()) {
        ParametersType unscaled(p);
        const ScalesType& scales = this->GetScales();
        for (unsigned int i = 0; i < m_SpaceDimension; ++i)
            unscaled[i] /= scales[i];
        value = m_CostFunction->GetValue(unscaled);
    } else {
        value = m_CostFunction->GetValue(p);
    }
    return m_Maximize ? -value : value;
}

void FRPRPatchOptimizer::GetValueAndDerivative(const ParametersType& p, double* value, ParametersType* derivative) const
{
    DerivativeType d;
    if (_internalCoordinates()) {
        ParametersType unscaled(p);
        const ScalesType& scales = this->GetScales();
        for (unsigned int i = 0; i < m_SpaceDimension; ++i)
            unscaled[i] /= scales[i];
        m_CostFunction->GetValueAndDerivative(unscaled, *value, d);
        // Chain rule: the parameter is p / scale, so the derivative with respect to p is divided
        // by the scale too. For a cost of x * x, scale 2 and p = 6, x is 3, the raw derivative 6
        // and the result 3.
        for (unsigned int i = 0; i < m_SpaceDimension; ++i)
            d[i] /= scales[i];
    } else {
        m_CostFunction->GetValueAndDerivative(p, *value, d);
    }
    if (d.GetSize() < m_SpaceDimension)
        itkExceptionMacro(<< "The cost function returned " << d.GetSize() << " derivative components for "
                          << m_SpaceDimension << " parameters.");
    if (m_Maximize) {
        *value = -*value;
        for (unsigned int i = 0; i < m_SpaceDimension; ++i)
            d[i] = -d[i];
    }
    derivative->SetSize(m_SpaceDimension);
    for (unsigned int i = 0; i < m_SpaceDimension; ++i)
        (*derivative)[i] = d[i];
}

// On entry *val must be the cost at *p; on return both describe the minimum found. xi is rescaled
// in place, so callers must not expect their direction back unchanged.
void FRPRPatchOptimizer::LineOptimize(ParametersType* p, ParametersType& xi, double* val, ParametersType& tempCoord)
{
    double sum = xi[0] * xi[0];
    for (unsigned int i = 1; i < m_SpaceDimension; ++i)
        sum += xi[i] * xi[i];
    // Root mean square, not Euclidean length: (3, 4) gives about 3.54 instead of 5, which keeps
    // the step size comparable across parameter counts.
    const double len = std::sqrt(sum / m_SpaceDimension);
    if (m_UseUnitLengthGradient) {
        // A zero direction stays zero instead of turning into NaN.
        if (len > 0.0)
            for (unsigned int i = 0; i < m_SpaceDimension; ++i)
                xi[i] /= len;
    } else if (len > kMaxDirectionRms) {
        for (unsigned int i = 0; i < m_SpaceDimension; ++i)
            xi[i] *= kMaxDirectionRms / len;
    }

    vnl_vector<double> direction(m_SpaceDimension);
    for (unsigned int i = 0; i < m_SpaceDimension; ++i)
        direction[i] = xi[i];
    this->SetLine(*p, direction);

    // The line starts at *p, so its known cost serves as the value at 0 and saves an evaluation.
    // The first trial point lies m_StepLength directions away.
    double ax = 0.0, fa = *val, xx = m_StepLength, fx = 0.0, bx = 0.0, fb = 0.0;
    this->LineBracket(&ax, &xx, &bx, &fa, &fx, &fb, tempCoord);

    double extX = 0.0, extVal = 0.0;
    this->BracketedLineOptimize(ax, xx, bx, fa, fx, fb, &extX, &extVal, tempCoord);

    *val = extVal;
    *p = this->GetCurrentPosition();
    // The current position is in parameter units, whereas *p has to go back to the caller in
    // search coordinates.
    if (_internalCoordinates()) {
        const ScalesType& scales = this->GetScales();
        for (unsigned int i = 0; i < m_SpaceDimension; ++i)
            (*p)[i] *= scales[i];
    }
}

// Finds three points with b between a and c and its value no higher than theirs. *f1 must already
// hold the value at *x1; the other values are computed here. For (x - 3)^2 from 0 and 1, c becomes
// 2.618, the parabola proposes 3, and the bracket ends as 2.618, 3, 3.618.
void FRPRPatchOptimizer::LineBracket(double* x1, double* x2, double* x3, double* f1, double* f2, double* f3,
                                     ParametersType& tempCoord)
{
    double& a = *x1;
    double& b = *x2;
    double& c = *x3;
    double& fa = *f1;
    double& fb = *f2;
    double& fc = *f3;

    fb = this->GetLineValue(b, tempCoord);
    // Swapping makes a to b the downhill direction, so the points may run from right to left. The
    // interval tests below therefore use products of differences, which work for either direction.
    if (fb > fa) {
        Swap(&a, &b);
        Swap(&fa, &fb);
    }
    c = b + kGold * (b - a);
    fc = this->GetLineValue(c, tempCoord);

    while (fb > fc) {
        if (m_Stop)
            return;
        const double r = (b - a) * (fb - fc);
        const double q = (b - c) * (fb - fa);
        double dq = q - r;
        // Points on a straight line have no parabola minimum and would give a zero divisor. The
        // sign of dq is kept.
        if (std::fabs(dq) < kTiny)
            dq = dq >= 0.0 ? kTiny : -kTiny;
        double u = b - ((b - c) * q - (b - a) * r) / (2.0 * dq);
        const double ulim = b + kGrowLimit * (c - b);
        double fu;
        // The parabola minimum u lies between b and c. A value below fc brackets with b, u, c; one
        // above fb brackets with a, b, u; otherwise u is no help and a golden step past c is
        // taken.
        if ((b - u) * (u - c) > 0.0) {
            fu = this->GetLineValue(u, tempCoord);
            if (fu < fc) {
                a = b;
                b = u;
                fa = fb;
                fb = fu;
                return;
            }
            if (fu > fb) {
                c = u;
                fc = fu;
                return;
            }
            u = c + kGold * (c - b);
            fu = this->GetLineValue(u, tempCoord);
        } else if ((c - u) * (u - ulim) > 0.0) {
            fu = this->GetLineValue(u, tempCoord);
            if (fu < fc) {
                b = c;
                c = u;
                fb = fc;
                fc = fu;
                u = c + kGold * (c - b);
                fu = this->GetLineValue(u, tempCoord);
            }
        } else if ((u - ulim) * (ulim - c) >= 0.0) {
            u = ulim;
            fu = this->GetLineValue(u, tempCoord);
        } else {
            u = c + kGold * (c - b);
            fu = this->GetLineValue(u, tempCoord);
        }
        Shift(&a, &b, &c, u);
        Shift(&fa, &fb, &fc, fu);
    }
    this->SetCurrentLinePoint(b, fb, tempCoord);
}

// Brent's method. [a, b] encloses the minimum, x is the best point so far, w the second best and v
// the previous w; d is the latest step and e the one before it. ax and cx may come in either
// order, but bx must lie between them with fb as its value.
void FRPRPatchOptimizer::BracketedLineOptimize(double ax, double bx, double cx, double /*fa*/, double fb, double /*fc*/,
                                               double* extX, double* extVal, ParametersType& tempCoord)
{
    double a = ax < cx ? ax : cx;
    double b = ax > cx ? ax : cx;
    double x = bx, w = bx, v = bx;
    double fx = fb, fw = fb, fv = fb;
    double d = 0.0, e = 0.0;
    m_CurrentLineIteration = 0;

    while (m_CurrentLineIteration < m_MaximumLineIteration) {
        if (m_Stop)
            return;
        const double xm = 0.5 * (a + b);
        const double tol1 = m_StepTolerance * std::fabs(x) + kTiny;
        const double tol2 = 2.0 * tol1;
        // The first test holds once both ends of the interval are within tol2 of x; the second
        // once half its width is below the tolerance itself.
        if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a) || m_StepTolerance > 0.5 * (b - a))
            break;

        bool golden = true;
        // A parabola is fitted only after a step of useful size. e starts at zero, so the first
        // pass takes a golden section.
        if (std::fabs(e) > tol1) {
            const double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            // Moves the sign into p so that the bounds below can be multiplied by a non-negative
            // q.
            if (q > 0.0)
                p = -p;
            q = std::fabs(q);
            const double etemp = e;
            e = d;
            // The parabola step is refused if it is not under half the step before last, or leaves
            // the interval. With q = 0 the first condition is true, so p / q is never a division
            // by zero.
            if (!(std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (a - x) || p >= q * (b - x))) {
                d = p / q;
                const double u = x + d;
                if (u - a < tol2 || b - u < tol2)
                    d = sgn(xm - x) * tol1;
                golden = false;
            }
        }
        if (golden) {
            // Steps into the longer side of x. For a = 0, b = 10 and x = 2, e is 8, d about 3.06
            // and the next point about 5.06.
            e = x >= xm ? a - x : b - x;
            d = kGoldenSection * e;
        }

        // Points closer than tol1 to x would tell nothing new, so shorter steps are stretched to
        // it.
        const double u = std::fabs(d) >= tol1 ? x + d : x + sgn(d) * tol1;
        const double fu = this->GetLineValue(u, tempCoord);
        if (fu <= fx) {
            if (u >= x)
                a = x;
            else
                b = x;
            v = w;
            w = x;
            x = u;
            fv = fw;
            fw = fx;
            fx = fu;
        } else {
            if (u < x)
                a = u;
            else
                b = u;
            // At the start x, w and v coincide. The equality tests let a worse point fill those
            // places, so that later parabolas have distinct points.
            if (fu <= fw || w == x) {
                v = w;
                w = u;
                fv = fw;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
        this->SetCurrentLinePoint(x, fx, tempCoord);
        this->InvokeEvent(IterationEvent());
        ++m_CurrentLineIteration;
    }
    *extX = x;
    *extVal = fx;
    // Also needed when the loop ends before its first step, because LineOptimize reads the result
    // from the current position.
    this->SetCurrentLinePoint(x, fx, tempCoord);
}

// Only raises the flag; the running loops return at their next check.
void FRPRPatchOptimizer::StopOptimization()
{
    m_Stop = true;
    this->InvokeEvent(EndEvent());
}

void FRPRPatchOptimizer::StartOptimization()
{
    if (!m_CostFunction)
        return;

    const unsigned int n = m_CostFunction->GetNumberOfParameters();
    if (n == 0)
        itkExceptionMacro(<< "The cost function has no parameters.");
    if (m_ScalesInitialized && this->GetScales().GetSize() != n)
        itkExceptionMacro(<< "There are " << this->GetScales().GetSize() << " scales for " << n << " parameters.");
    if (this->GetInitialPosition().GetSize() != n)
        itkExceptionMacro(<< "The initial position has " << this->GetInitialPosition().GetSize() << " components for "
                          << n << " parameters.");

    this->InvokeEvent(StartEvent());
    m_Stop = false;
    m_SpaceDimension = n;
    m_LineDirection.set_size(n);
    m_LineOrigin.SetSize(n);
    m_CurrentPosition.SetSize(n);
    m_CurrentPosition.Fill(0.0);

    ParametersType p(this->GetInitialPosition());
    this->SetCurrentPosition(p);
    if (_internalCoordinates()) {
        const ScalesType& scales = this->GetScales();
        for (unsigned int i = 0; i < n; ++i)
            p[i] *= scales[i];
    }

    ParametersType xi(n), g(n), h(n), tempCoord(n);
    double fp = 0.0;
    this->GetValueAndDerivative(p, &fp, &xi);
    // xi receives the gradient, and its negative, the steepest descent, is the first direction. g
    // keeps the negative gradient and h the unnormalised direction for the next update.
    for (unsigned int i = 0; i < n; ++i) {
        g[i] = -xi[i];
        xi[i] = g[i];
        h[i] = g[i];
    }

    m_CurrentIteration = 0;
    unsigned int limitCount = 0;
    for (;;) {
        if (m_CurrentIteration > m_MaximumIteration) {
            this->InvokeEvent(EndEvent());
            return;
        }
        // StopOptimization has already sent EndEvent, so none is sent here.
        if (m_Stop)
            return;

        double fret = fp;
        this->LineOptimize(&p, xi, &fret, tempCoord);

        // Relative change between two searches. From 2.0 to 1.99999 with tolerance 1e-5, 2e-5 is
        // below about 4e-5 and counts as flat; kTiny lets two zero costs pass.
        if (2.0 * std::fabs(fret - fp) <= m_ValueTolerance * (std::fabs(fret) + std::fabs(fp) + kTiny)) {
            if (limitCount >= n) {
                this->SetCurrentScaledPosition(p);
                this->InvokeEvent(EndEvent());
                return;
            }
            this->GetValueAndDerivative(p, &fp, &xi);
            // A flat search is not accepted at once: one gradient component per retry is replaced
            // by 1 to push the search along another axis. With three parameters, the fourth flat
            // search in a row ends the run.
            xi[limitCount] = 1.0;
            ++limitCount;
        } else {
            this->GetValueAndDerivative(p, &fp, &xi);
            limitCount = 0;
        }

        // g is the negative old gradient, so xi + g is the change in gradient. For an old gradient
        // (2, 0) and a new one (1, 1), gg is 4; Fletcher-Reeves gets 2 and a factor of 0.5,
        // Polak-Ribiere gets 0 and restarts from steepest descent.
        double gg = 0.0, dgg = 0.0;
        for (unsigned int i = 0; i < n; ++i) {
            gg += g[i] * g[i];
            if (m_OptimizationType == FletchReeves)
                dgg += xi[i] * xi[i];
            else
                dgg += (xi[i] + g[i]) * xi[i];
        }
        // A zero previous gradient leaves no direction to follow and would make the division below
        // invalid.
        if (gg == 0.0) {
            this->SetCurrentScaledPosition(p);
            this->InvokeEvent(EndEvent());
            return;
        }

        const double gam = dgg / gg;
        // xi must be formed from the old h before h is replaced. With gam = 0.5, h = (-2, 0) and a
        // new gradient (1, 1), the direction is (-2, -1).
        for (unsigned int i = 0; i < n; ++i) {
            g[i] = -xi[i];
            xi[i] = g[i] + gam * h[i];
            h[i] = xi[i];
        }

        // Observers of the event see parameter units and the iteration number before it is
        // advanced, so the first event reports 0.
        this->SetCurrentScaledPosition(p);
        this->InvokeEvent(IterationEvent());
        ++m_CurrentIteration;
    }
}

void FRPRPatchOptimizer::PrintSelf(std::ostream& os, Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "Space Dimension   " << m_SpaceDimension << std::endl;
    os << indent << "Maximum Iteration " << m_MaximumIteration << std::endl;
    os << indent << "Current Iteration " << m_CurrentIteration << std::endl;
    os << indent << "Maximize On/Off   " << m_Maximize << std::endl;
    os << indent << "StepLength        " << m_StepLength << std::endl;
    os << indent << "StepTolerance     " << m_StepTolerance << std::endl;
    os << indent << "ValueTolerance    " << m_ValueTolerance << std::endl;
    os << indent << "LineOrigin        " << m_LineOrigin << std::endl;
    os << indent << "LineDirection     " << m_LineDirection << std::endl;
    os << indent << "Current Cost      " << m_CurrentCost << std::endl;
    os << indent << "Maximum Line Iteration " << m_MaximumLineIteration << std::endl;
    os << indent << "Current Line Iteration " << m_CurrentLineIteration << std::endl;
    os << indent << "Stop              " << m_Stop << std::endl;
    os << indent << "Optimization Type = " << static_cast<int>(m_OptimizationType) << std::endl;
    os << indent << "0=FletchReeves, 1=PolakRibiere" << std::endl;
    os << indent << "Use unit length gradient = " << m_UseUnitLengthGradient << std::endl;
}

} // namespace itk

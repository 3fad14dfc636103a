/*
 * Minimises a damped least-squares residual step by step, reaching the matrix only through the
 * products a subclass supplies. Solve builds the vector sequences u and v of a Golub-Kahan
 * bidiagonalisation, reduces the growing bidiagonal system with plane rotations and moves x along
 * the direction w. Norm estimates gathered on the way decide when to stop and stay in the members
 * for the getters. Settings must be in place before Solve, and TerminationPrintOut ends both of
 * its exits because it also settles the final stopping code.
 */
#include "lsqrbase.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <ostream>
#include <vector>

namespace qv {

LsqrBase::LsqrBase()
    : Anorm(0.0), Acond(0.0), bnorm(0.0), rnorm(0.0), Arnorm(0.0), xnorm(0.0), dxmax(0.0), atol(1e-6), btol(1e-6),
      conlim(1e7), damp(0.0), damped(false), itnlim(10), itn(0), istop(0), maxdx(0), nout(nullptr), wantse(false),
      se(nullptr)
{}

LsqrBase::~LsqrBase() = default;

double LsqrBase::D2Norm(double a, double b)
{
    // Both ratios are at most 1 in size, so their squares cannot overflow; for 3 and 4 the scale
    // is 7 and the result 5.
    const double scale = std::fabs(a) + std::fabs(b);
    if (scale == 0.0)
        return 0.0;
    const double sa = a / scale;
    const double sb = b / scale;
    return scale * std::sqrt(sa * sa + sb * sb);
}

double LsqrBase::Dnrm2(unsigned n, const double* x)
{
    // Plain sum of squares when it is safely inside the double range: same norm to the
    // last bits, without a division per element.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    unsigned i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += x[i] * x[i];
        s1 += x[i + 1] * x[i + 1];
        s2 += x[i + 2] * x[i + 2];
        s3 += x[i + 3] * x[i + 3];
    }
    for (; i < n; ++i)
        s0 += x[i] * x[i];
    const double sum = (s0 + s1) + (s2 + s3);
    // A sum that is zero, tiny, infinite or NaN fails this test and goes to the scaled pass below.
    if (sum > 1e-290 && sum < 1e290)
        return std::sqrt(sum);
    double scale = 0.0;
    double ssq = 1.0;
    for (i = 0; i < n; ++i) {
        if (x[i] == 0.0)
            continue;
        const double absxi = std::fabs(x[i]);
        // Invariant: scale² · ssq is the sum of squares so far, with scale the largest magnitude
        // seen. For 3e200 and 4e200, ssq goes from 1 to 1 + 0.75² = 1.5625, and the result is
        // 4e200 · 1.25 = 5e200.
        if (scale < absxi) {
            const double r = scale / absxi;
            ssq = 1.0 + ssq * r * r;
            scale = absxi;
        } else {
            const double r = absxi / scale;
            ssq += r * r;
        }
    }
    return scale * std::sqrt(ssq);
}

void LsqrBase::Scale(unsigned n, double factor, double* x)
{
    for (unsigned i = 0; i < n; ++i)
        x[i] *= factor;
}

void LsqrBase::Solve(unsigned m, unsigned n, const double* b, double* x)
{
    if (nout) {
        *nout << "Enter LSQR " << std::endl;
        *nout << m << ", " << n << std::endl;
        *nout << damp << ", " << (wantse ? 1 : 0) << std::endl;
        *nout << atol << ", " << conlim << std::endl;
        *nout << btol << ", " << itnlim << std::endl;
    }

    damped = damp > 0.0;
    itn = 0;
    istop = 0;
    maxdx = 0;
    // A conlim of 0 or less gives ctol 0, which leaves the rounding test on test3 as the practical
    // condition check.
    const double ctol = conlim > 0.0 ? 1.0 / conlim : 0.0;
    Anorm = 0.0;
    Acond = 0.0;
    dxmax = 0.0;
    xnorm = 0.0;
    double dnorm = 0.0;
    double res2 = 0.0;
    double psi = 0.0;
    double xnorm1 = 0.0;
    // With these values the first pass gets delta = 0 and gambar = rho, so the first xnorm is |phi
    // / rho|.
    double cs2 = -1.0;
    double sn2 = 0.0;
    double z = 0.0;

    // Aprod1 can only add A·x, so b is negated before the call and the sum after it, giving u = b
    // − A·x.
    std::vector<double> u(m), v(n, 0.0), w(n, 0.0);
    for (unsigned i = 0; i < m; ++i)
        u[i] = -b[i];
    Aprod1(m, n, x, u.data());
    for (unsigned i = 0; i < m; ++i)
        u[i] = -u[i];
    if (wantse)
        std::fill(se, se + n, 0.0);

    double alpha = 0.0;
    double beta = Dnrm2(m, u.data());
    // A zero residual skips the division and leaves alpha at 0, which leads to the early return
    // below.
    if (beta > 0.0) {
        Scale(m, 1.0 / beta, u.data());
        Aprod2(m, n, v.data(), u.data());
        alpha = Dnrm2(n, v.data());
    }
    if (alpha > 0.0) {
        Scale(n, 1.0 / alpha, v.data());
        w = v;
    }

    Arnorm = alpha * beta;
    // alpha · beta is ‖Aᵀ·r‖ for the starting residual r. At zero there is no direction to move
    // in, so x stays as given and istop stays 0.
    if (Arnorm == 0.0) {
        TerminationPrintOut();
        return;
    }

    double rhobar = alpha;
    double phibar = beta;
    // This is the norm of the starting residual, which equals ‖b‖ when x starts at zero; the
    // relative tests below are measured against it.
    bnorm = beta;
    rnorm = beta;

    if (nout) {
        if (damped)
            *nout << " Itn       x(0)           Function     Compatible   LS     Norm Abar Cond Abar alfa_opt"
                  << std::endl;
        else
            *nout << " Itn       x(0)           Function     Compatible   LS        Norm A    Cond A" << std::endl;
        const double test1 = 1.0;
        const double test2 = alpha / beta;
        *nout << std::setw(6) << itn;
        *nout << std::setprecision(9) << std::setw(17) << x[0] << " ";
        *nout << std::setprecision(5) << std::setw(10) << rnorm << " ";
        *nout << std::setprecision(1) << std::setw(9) << test1 << " ";
        *nout << test2 << " ";
        *nout << std::endl;
    }

    // The body runs at least once, even with itnlim 0. Getting here means alpha > 0, hence n > 0,
    // so x[0] exists for the table.
    while (istop == 0) {
        ++itn;

        beta = Aprod1Scaled(m, n, v.data(), u.data(), -alpha);
        // Adds this step's alpha, beta and damp to the running Frobenius norm. It needs the old
        // alpha, so it must precede the update below.
        Anorm = D2Norm(Anorm, D2Norm(D2Norm(alpha, beta), damp));
        // If beta is 0, alpha keeps its old value, but sn becomes 0, so tau and test2 do too and
        // the loop ends in this pass.
        if (beta > 0.0) {
            Scale(m, 1.0 / beta, u.data());
            Aprod2Scaled(m, n, v.data(), u.data(), -beta);
            alpha = Dnrm2(n, v.data());
            if (alpha > 0.0)
                Scale(n, 1.0 / alpha, v.data());
        }

        // The first rotation removes damp. With rhobar 4, damp 3 and phibar 10, psi is 6 and
        // phibar 8, so 6² + 8² keeps the 10². psi must be taken before phibar is overwritten.
        const double rhbar1 = D2Norm(rhobar, damp);
        const double cs1 = rhobar / rhbar1;
        const double sn1 = damp / rhbar1;
        psi = sn1 * phibar;
        phibar = cs1 * phibar;

        // The second rotation removes beta. phi is the part that goes into x, and the new phibar
        // is the residual still left; rhobar is carried to the next pass.
        const double rho = D2Norm(rhbar1, beta);
        const double cs = rhbar1 / rho;
        const double sn = beta / rho;
        const double theta = sn * alpha;
        rhobar = -cs * alpha;
        const double phi = cs * phibar;
        phibar = sn * phibar;
        const double tau = sn * phi;

        const double t1 = phi / rho;
        const double t2 = -theta / rho;
        const double t3 = 1.0 / rho;
        double dknorm = 0.0;
        if (wantse) {
            for (unsigned j = 0; j < n; ++j) {
                // The old w[j] is kept because x, se and dknorm all need it after w[j] has moved
                // on to the next direction.
                const double wj = w[j];
                x[j] += t1 * wj;
                w[j] = t2 * wj + v[j];
                const double s = (t3 * wj) * (t3 * wj);
                se[j] += s;
                dknorm += s;
            }
        } else {
            for (unsigned j = 0; j < n; ++j) {
                const double wj = w[j];
                x[j] += t1 * wj;
                w[j] = t2 * wj + v[j];
                const double s = (t3 * wj) * (t3 * wj);
                dknorm += s;
            }
        }
        dknorm = std::sqrt(dknorm);
        dnorm = D2Norm(dnorm, dknorm);
        // dknorm is ‖w‖ / rho for the old w, so this is the length of the step just added to x.
        const double dxk = std::fabs(phi * dknorm);
        if (dxk > dxmax) {
            dxmax = dxk;
            maxdx = itn;
        }

        // A rotation from the right estimates the norm of the accumulated correction without
        // reading x. zbar is provisional and enters only xnorm; the settled z goes into xnorm1 for
        // later passes.
        const double delta = sn2 * rho;
        const double gambar = -cs2 * rho;
        const double rhs = phi - delta * z;
        const double zbar = rhs / gambar;
        xnorm = D2Norm(xnorm1, zbar);
        const double gamma = D2Norm(gambar, theta);
        cs2 = gambar / gamma;
        sn2 = theta / gamma;
        z = rhs / gamma;
        xnorm1 = D2Norm(xnorm1, z);

        Acond = Anorm * dnorm;
        res2 = D2Norm(res2, psi);
        // res2 collects the damping parts psi of all passes. The 1e-30 keeps rnorm above zero,
        // since test2 divides by it.
        rnorm = D2Norm(res2, phibar) + 1e-30;
        Arnorm = alpha * std::fabs(tau);
        const double alfopt = std::sqrt(rnorm / (dnorm * xnorm));
        const double test1 = rnorm / bnorm;
        const double test2 = Arnorm / (Anorm * rnorm);
        const double test3 = 1.0 / Acond;
        const double tt1 = test1 / (1.0 + Anorm * xnorm / bnorm);
        const double rtol = btol + atol * Anorm * xnorm / bnorm;

        // Later checks overwrite earlier ones, so they run from weakest to strongest reason:
        // meeting test1 on the last permitted pass reports 1, not 5. The 1.0 + test forms catch
        // values lost in rounding, so they can end the loop even with zero tolerances.
        if (itn >= itnlim)
            istop = 5;
        if (1.0 + test3 <= 1.0)
            istop = 4;
        if (1.0 + test2 <= 1.0)
            istop = 2;
        if (1.0 + tt1 <= 1.0)
            istop = 1;
        if (test3 <= ctol)
            istop = 4;
        if (test2 <= atol)
            istop = 2;
        if (test1 <= rtol)
            istop = 1;

        if (nout) {
            // For n = 100 and itnlim = 1000 this prints passes 1 to 10, then every tenth, then all
            // from 990 on, plus those close to a tolerance and the last.
            const bool print = istop != 0 || n <= 40 || itn <= 10 || itn + 10 >= itnlim || itn % 10 == 0 ||
                               test3 <= 2.0 * ctol || test2 <= 10.0 * atol || test1 <= 10.0 * rtol;
            if (print) {
                *nout << std::setw(6) << itn << " ";
                *nout << std::setprecision(9) << std::setw(17) << x[0] << " ";
                *nout << std::setprecision(5) << std::setw(10) << rnorm << " ";
                *nout << std::setprecision(1) << std::setw(9) << test1 << " ";
                *nout << test2 << " ";
                *nout << Anorm << " ";
                *nout << Acond << " ";
                *nout << alfopt << " ";
                *nout << std::endl;
            }
        }
    }

    if (wantse) {
        // Degrees of freedom: m = 120 and n = 20 give t = 100, so the factor is rnorm / 10. The m
        // > n test also keeps the unsigned difference from wrapping.
        double t = m > n ? double(m - n) : 1.0;
        if (damped)
            t = double(m);
        const double factor = rnorm / std::sqrt(t);
        for (unsigned j = 0; j < n; ++j)
            se[j] = factor * std::sqrt(se[j]);
    }

    TerminationPrintOut();
}

void LsqrBase::TerminationPrintOut()
{
    // This must come before the stream check, so that the code is also changed in silent runs.
    if (damped && istop == 2)
        istop = 3;
    if (!nout)
        return;
    static const char* const lsqrBaseMessages[] = {"The exact solution is  x = 0 ",
                                           "'A solution to Ax = b was found, given atol, btol ",
                                           "'A least-squares solution was found, given atol ",
                                           " 'A damped least-squares solution was found, given atol ",
                                           " 'Cond(Abar) seems to be too large, given conlim ",
                                           " 'The iteration limit was reached "};
    // setprecision persists on a stream, so the caller's stream is left with precision 1.
    std::ostream& os = *nout;
    const char* const exitText = " Exit LSQR. ";
    os << exitText << "istop = " << std::setw(6) << istop << " itn = " << std::setw(15) << itn << std::endl;
    os << exitText << "Anorm = " << std::setprecision(5) << std::setw(12) << Anorm << "Acond = " << std::setprecision(5)
       << std::setw(12) << Acond << std::endl;
    os << exitText << "bnorm = " << std::setprecision(5) << std::setw(12) << bnorm << "xnorm = " << std::setprecision(5)
       << std::setw(12) << xnorm << std::endl;
    os << exitText << "rnorm = " << std::setprecision(5) << std::setw(12) << rnorm
       << "Arnorm = " << std::setprecision(5) << std::setw(12) << Arnorm << std::endl;
    os << exitText << "max dx = " << std::setprecision(1) << std::setw(8) << dxmax
       << " occurred at itn = " << std::setw(8) << maxdx << std::endl;
    // The added 1e-30 keeps the quotient defined when xnorm is 0, as after the early return.
    os << exitText << std::setprecision(1) << dxmax / (xnorm + 1e-30) << std::endl;
    os << exitText << lsqrBaseMessages[istop < 6 ? istop : 5] << std::endl;
}

double LsqrBase::Aprod1Scaled(unsigned m, unsigned n, const double* x, double* y, double yScale) const
{
    // Scaling has to come first, since Aprod1 adds to y. An override must leave the full result in
    // y as well, because Solve normalises it afterwards.
    Scale(m, yScale, y);
    Aprod1(m, n, x, y);
    return Dnrm2(m, y);
}

void LsqrBase::Aprod2Scaled(unsigned m, unsigned n, double* x, const double* y, double xScale) const
{
    Scale(n, xScale, x);
    Aprod2(m, n, x, y);
}

} // namespace qv

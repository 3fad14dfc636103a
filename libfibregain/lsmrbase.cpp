/*
 * Solves a damped least-squares problem by Golub-Kahan bidiagonalisation. Solve turns b into the
 * residual of the starting x, then each pass extends the bases u and v through Aprod1Scaled and
 * Aprod2Scaled, folds the new alpha and beta into plane rotations and moves x along hbar. The
 * residual norms used for stopping come from the rotation scalars, so the residual is not formed
 * again; normx alone is measured on x itself. The estimates stay in the member fields for the
 * getters until the next Solve.
 */
#include "lsmrbase.h"

#include "lsqrbase.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace qv {

namespace {

const char* const headerUndamped =
    "   Itn       x(1)            norm r         A'r    Compatible    LS      norm A    cond A\n";
const char* const headerDamped =
    "   Itn       x(1)           norm rbar    Abar'rbar Compatible    LS    norm Abar cond Abar\n";

double dot(unsigned n, const double* a, const double* b)
{
    double s = 0.0;
    for (unsigned i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

} // namespace

LsmrBase::LsmrBase()
    : normA(0.0), condA(0.0), normb(0.0), normr(0.0), normAr(0.0), normx(0.0), atol(1e-6), btol(1e-6), conlim(1e7),
      damp(0.0), damped(false), itnlim(10), itn(0), istop(0), localSize(0), nout(nullptr)
{}

LsmrBase::~LsmrBase() = default;

double LsmrBase::D2Norm(double a, double b) { return LsqrBase::D2Norm(a, b); }

double LsmrBase::Dnrm2(unsigned n, const double* x) { return LsqrBase::Dnrm2(n, x); }

void LsmrBase::Scale(unsigned n, double factor, double* x) { LsqrBase::Scale(n, factor, x); }

// x is updated in place on each pass, so it holds the latest iterate even when the iteration limit
// ends the loop.
void LsmrBase::Solve(unsigned m, unsigned n, const double* b, double* x)
{
    // No more than min(m, n) basis vectors can be mutually orthogonal, so a longer queue would
    // gain nothing.
    const unsigned localVecs = std::min(localSize, std::min(m, n));

    if (nout) {
        *nout << boost::format(" Enter LSMR.       Least-squares solution of  Ax = b\n"
                               " The matrix  A  has%|7| rows   and%|7| columns\n"
                               " damp   =%|22.14e|\n"
                               " atol   =%|10.2e|               conlim =%|10.2e|\n"
                               " btol   =%|10.2e|               itnlim =%|10|\n"
                               " localSize (no. of vectors for local reorthogonalization) =%|=7|\n") %
                     m % n % damp % atol % conlim % btol % itnlim % localSize;
    }

    // Selects the table header only; the rotations use damp itself.
    damped = damp > 0.0;

    // u (m), v, h, hbar and two spare vectors (n each), then the queue of localVecs vectors.
    std::vector<double> work(std::size_t(m) + (std::size_t(localVecs) + 5) * n, 0.0);
    double* u = work.data();
    double* v = u + m;
    double* h = v + n;
    double* hbar = h + n;
    double* localV = hbar + 3 * std::size_t(n);

    // Aprod1 can only add A·x, so u starts as −b and is negated afterwards, which leaves b − A·x.
    for (unsigned i = 0; i < m; ++i)
        u[i] = -b[i];
    Aprod1(m, n, x, u);
    for (unsigned i = 0; i < m; ++i)
        u[i] = -u[i];

    double alpha = 0.0;
    double beta = Dnrm2(m, u);
    if (beta > 0.0) {
        Scale(m, 1.0 / beta, u);
        Aprod2(m, n, v, u);
        alpha = Dnrm2(n, v);
    }
    if (alpha > 0.0)
        Scale(n, 1.0 / alpha, v);

    unsigned localPointer = 0;
    bool localVQueueFull = false;
    const bool localOrtho = localVecs > 0;
    if (localOrtho)
        std::copy(v, v + n, localV);

    itn = 0;
    double zetabar = alpha * beta;
    double alphabar = alpha;
    double rho = 1.0;
    double rhobar = 1.0;
    double cbar = 1.0;
    double sbar = 0.0;
    std::copy(v, v + n, h);
    std::fill(hbar, hbar + n, 0.0);

    double betadd = beta;
    double betad = 0.0;
    double rhodold = 1.0;
    double tautildeold = 0.0;
    double thetatilde = 0.0;
    double zeta = 0.0;
    double d = 0.0;

    double normA2 = alpha * alpha;
    double maxrbar = 0.0;
    double minrbar = 1e100;
    normA = 0.0;
    condA = 0.0;
    normx = 0.0;

    // This is the norm of the starting residual, which equals that of b only when x starts at
    // zero; test1 and rtol are therefore relative to the starting point.
    normb = beta;
    istop = 0;
    // A conlim of 0 gives a limit of 0, which test3 cannot reach while condA is finite.
    const double ctol = conlim > 0.0 ? 1.0 / conlim : 0.0;
    normr = beta;
    normAr = alpha * beta;

    // The starting residual is zero or orthogonal to the columns of A, so x already solves the
    // undamped problem. Leaving here also avoids the divisions by beta and normb below.
    if (normAr == 0.0) {
        TerminationPrintOut();
        return;
    }

    const char* const header = damped ? headerDamped : headerUndamped;
    unsigned pcount = 0;
    if (nout) {
        *nout << header;
        *nout << boost::format("%|6|%|17.9e|%|17.9e|%|10.2e|%|10.2e|%|10.2e|\n") % itn % x[0] % normr % normAr % 1.0 %
                     (alpha / beta);
    }

    while (istop == 0) {
        ++itn;

        // Overwrites u with A·v − alpha·u; the result is the next left basis vector before
        // scaling, and beta is its length.
        beta = Aprod1Scaled(m, n, v, u, -alpha);

        // A beta of 0 ends the bidiagonalisation: v and alpha keep their old values, but s and
        // thetanew become 0, so zetabar and with it normAr drop to 0.
        if (beta > 0.0) {
            Scale(m, 1.0 / beta, u);
            if (localOrtho) {
                // The queue is a ring that overwrites its oldest entry: with localVecs 3 the
                // passes write slots 1, 2, 0, 1 and so on.
                if (++localPointer >= localVecs) {
                    localPointer = 0;
                    localVQueueFull = true;
                }
                // The copy must be taken before Aprod2Scaled overwrites v with the next basis
                // vector.
                std::copy(v, v + n, localV + std::size_t(localPointer) * n);
            }
            Aprod2Scaled(m, n, v, u, -beta);
            if (localOrtho) {
                // Until the ring has wrapped, only slots 0 to localPointer hold vectors.
                const unsigned last = localVQueueFull ? localVecs - 1 : localPointer;
                for (unsigned k = 0; k <= last; ++k) {
                    const double* q = localV + std::size_t(k) * n;
                    // The projection uses v as already reduced by the earlier slots (modified
                    // Gram-Schmidt), which loses less orthogonality than projecting the unreduced
                    // v.
                    const double p = dot(n, v, q);
                    for (unsigned i = 0; i < n; ++i)
                        v[i] -= p * q[i];
                }
            }
            alpha = Dnrm2(n, v);
            if (alpha > 0.0)
                Scale(n, 1.0 / alpha, v);
        }

        // First rotation: merges damp into the diagonal. With damp 0, shat is 0 and alphahat
        // equals alphabar.
        const double alphahat = D2Norm(alphabar, damp);
        const double chat = alphabar / alphahat;
        const double shat = damp / alphahat;

        const double rhoold = rho;
        // Second rotation: eliminates beta below the diagonal. For alphahat 3 and beta 4, rho is
        // 5, c 0.6 and s 0.8.
        rho = D2Norm(alphahat, beta);
        const double c = alphahat / rho;
        const double s = beta / rho;
        const double thetanew = s * alpha;
        alphabar = c * alpha;

        const double rhobarold = rhobar;
        const double zetaold = zeta;
        // thetabar and rhotemp need the sbar and cbar of the previous pass, so they are taken
        // before the third rotation replaces both.
        const double thetabar = sbar * rho;
        const double rhotemp = cbar * rho;
        rhobar = D2Norm(cbar * rho, thetanew);
        cbar = cbar * rho / rhobar;
        sbar = thetanew / rhobar;
        zeta = cbar * zetabar;
        zetabar = -sbar * zetabar;

        const double hbarFactor = thetabar * rho / (rhoold * rhobarold);
        const double xFactor = zeta / (rho * rhobar);
        const double hFactor = thetanew / rho;
        // The order matters: hbar needs the old h, x needs the new hbar, and h is replaced last
        // from the new v.
        for (unsigned i = 0; i < n; ++i) {
            hbar[i] = h[i] - hbarFactor * hbar[i];
            x[i] += xFactor * hbar[i];
            h[i] = v[i] - hFactor * h[i];
        }

        // From here to normr the rotations are applied to the right-hand side as well, which
        // yields the residual norm without a product with A.
        const double betaacute = chat * betadd;
        const double betacheck = -shat * betadd;
        const double betahat = c * betaacute;
        betadd = -s * betaacute;

        const double thetatildeold = thetatilde;
        const double rhotildeold = D2Norm(rhodold, thetabar);
        const double ctildeold = rhodold / rhotildeold;
        const double stildeold = thetabar / rhotildeold;
        thetatilde = stildeold * rhobar;
        rhodold = ctildeold * rhobar;
        betad = -stildeold * betad + ctildeold * betahat;

        tautildeold = (zetaold - thetatildeold * tautildeold) / rhotildeold;
        const double taud = (zeta - thetatilde * tautildeold) / rhodold;
        // Collects the damping share of the squared residual; it stays 0 when damp is 0.
        d += betacheck * betacheck;
        normr = std::sqrt(d + (betad - taud) * (betad - taud) + betadd * betadd);

        normA2 += beta * beta;
        // The root is taken between the two additions because the new alpha belongs to the next
        // column of the bidiagonal matrix.
        normA = std::sqrt(normA2);
        normA2 += alpha * alpha;

        maxrbar = std::max(maxrbar, rhobarold);
        // On the first pass rhobarold is just the initial 1.0; in the minimum it would inflate
        // condA whenever the real diagonals are larger.
        if (itn > 1)
            minrbar = std::min(minrbar, rhobarold);
        condA = std::max(maxrbar, rhotemp) / std::min(minrbar, rhotemp);

        // zetabar is multiplied by −sbar on each pass, and |sbar| is at most 1, so this estimate
        // does not grow.
        normAr = std::fabs(zetabar);
        normx = Dnrm2(n, x);

        const double test1 = normr / normb;
        const double test2 = normAr / (normA * normr);
        const double test3 = 1.0 / condA;
        const double t1 = test1 / (1.0 + normA * normx / normb);
        const double rtol = btol + atol * normA * normx / normb;

        // Later tests overwrite earlier ones, so the lowest code that applies wins and 7 remains
        // only if no other test holds. The forms 1.0 + t <= 1.0 hold once t is lost in rounding,
        // which ends the loop even with tolerances of 0.
        if (itn >= itnlim)
            istop = 7;
        if (1.0 + test3 <= 1.0)
            istop = 6;
        if (1.0 + test2 <= 1.0)
            istop = 5;
        if (1.0 + t1 <= 1.0)
            istop = 4;
        if (test3 <= ctol)
            istop = 3;
        if (test2 <= atol)
            istop = 2;
        if (test1 <= rtol)
            istop = 1;

        if (nout) {
            // For large n and itnlim 100 this prints passes 1 to 10, each tenth one and 90 to 100,
            // plus those near a stopping threshold. Adding 10 to itn, not subtracting it from
            // itnlim, avoids unsigned wrap-around for small limits.
            const bool print = istop != 0 || n <= 40 || itn <= 10 || itn + 10 >= itnlim || itn % 10 == 0 ||
                               test3 <= 1.1 * ctol || test2 <= 1.1 * atol || test1 <= 1.1 * rtol;
            if (print) {
                // Repeats the header after every 20 printed rows.
                if (pcount < 20) {
                    ++pcount;
                } else {
                    *nout << header;
                    pcount = 1;
                }
                *nout << boost::format("%|6|%|17.9e|%|17.9e|%|10.2e|%|10.2e|%|10.2e|%|10.2e|%|10.2e|\n") % itn % x[0] %
                             normr % normAr % test1 % test2 % normA % condA;
            }
        }
    }

    TerminationPrintOut();
}

// Called on both exits of Solve; prints nothing unless an output stream was set.
void LsmrBase::TerminationPrintOut()
{
    if (!nout)
        return;
    static const char* const messages[] = {"The exact solution is  x = 0                         ",
                                           "Ax - b is small enough, given atol, btol             ",
                                           "The least-squares solution is good enough, given atol",
                                           "The estimate of cond(Abar) has exceeded conlim       ",
                                           "Ax - b is small enough for this machine              ",
                                           "The LS solution is good enough for this machine      ",
                                           "Cond(Abar) seems to be too large for this machine    ",
                                           "The iteration limit has been reached                 "};
    *nout << boost::format(" Exit  LSMR.       istop  =%|2|               itn    =%|8|\n"
                           " Exit  LSMR.       normA  =%|12.5e|     ,condA  =%|12.5e|\n"
                           " Exit  LSMR.       normb  =%|12.5e|     ,normx  =%|12.5e|\n"
                           " Exit  LSMR.       normr  =%|12.5e|     ,normAr =%|12.5e|\n"
                           " Exit  LSMR.       %||\n") %
                 istop % itn % normA % condA % normb % normx % normr % normAr % messages[istop < 8 ? istop : 7];
}

double LsmrBase::Aprod1Scaled(unsigned m, unsigned n, const double* x, double* y, double yScale) const
{
    // Scaling has to come first: Aprod1 adds to y, so scaling afterwards would also scale A·x.
    Scale(m, yScale, y);
    Aprod1(m, n, x, y);
    return Dnrm2(m, y);
}

void LsmrBase::Aprod2Scaled(unsigned m, unsigned n, double* x, const double* y, double xScale) const
{
    Scale(n, xScale, x);
    Aprod2(m, n, x, y);
}

} // namespace qv

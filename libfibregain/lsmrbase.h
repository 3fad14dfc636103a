#ifndef QV_LIBFIBREGAIN_LSMRBASE_H
#define QV_LIBFIBREGAIN_LSMRBASE_H

#include <libfibregain/vnlsystemoperator.h>

#include <iosfwd>

class vnl_linear_system;

namespace qv {

class RiceLinearSystem;

// LSMR of Fong and Saunders: minimises ‖A·x − b‖² + damp²·‖x‖², starting from the x given
// to Solve, with optional local reorthogonalisation of the last localSize basis vectors.
// The operator comes from Aprod1 and Aprod2. Stopping codes (istop): 0 the starting x needs
// no change, 1 A·x = b within atol and btol, 2 least-squares solution within atol,
// 3 cond(Abar) exceeded conlim, 4 to 6 the same three to machine precision, 7 iteration limit.
class LsmrBase
{
public:
    LsmrBase();
    virtual ~LsmrBase();

    // y ← y + A·x (x has n values, y has m).
    virtual void Aprod1(unsigned m, unsigned n, const double* x, double* y) const = 0;
    // x ← x + Aᵀ·y.
    virtual void Aprod2(unsigned m, unsigned n, double* x, const double* y) const = 0;
    // y ← yScale·y + A·x, returning ‖y‖ (as Dnrm2), and x ← xScale·x + Aᵀ·y; by default
    // Scale, then Aprod1 or Aprod2.
    virtual double Aprod1Scaled(unsigned m, unsigned n, const double* x, double* y, double yScale) const;
    virtual void Aprod2Scaled(unsigned m, unsigned n, double* x, const double* y, double xScale) const;

    void SetDamp(double damp) { this->damp = damp; }
    void SetToleranceA(double atol) { this->atol = atol; }
    void SetToleranceB(double btol) { this->btol = btol; }
    void SetMaximumNumberOfIterations(unsigned itnlim) { this->itnlim = itnlim; }
    void SetUpperLimitOnConditional(double conlim) { this->conlim = conlim; }
    void SetLocalSize(unsigned localSize) { this->localSize = localSize; }
    void SetOutputStream(std::ostream& os) { nout = &os; }

    unsigned GetStoppingReason() const { return istop; }
    unsigned GetNumberOfIterationsPerformed() const { return itn; }
    double GetFrobeniusNormEstimateOfAbar() const { return normA; }
    double GetConditionNumberEstimateOfAbar() const { return condA; }
    double GetFinalEstimateOfNormRbar() const { return normr; }
    double GetFinalEstimateOfNormOfResiduals() const { return normAr; }
    double GetFinalEstimateOfNormOfX() const { return normx; }

    // x holds the starting point on entry and the result on return.
    void Solve(unsigned m, unsigned n, const double* b, double* x);

    static double D2Norm(double a, double b);
    static double Dnrm2(unsigned n, const double* x);
    static void Scale(unsigned n, double factor, double* x);

protected:
    void TerminationPrintOut();

    double normA;
    double condA;
    double normb;
    double normr;
    double normAr;
    double normx;
    double atol;
    double btol;
    double conlim;
    double damp;
    bool damped;
    unsigned itnlim;
    unsigned itn;
    unsigned istop;
    unsigned localSize;
    std::ostream* nout;
};

// LSMR on a vnl linear system. rw is scratch of at least max(m, n) values, not owned.
class lsmrVNL : public VnlSystemOperator<LsmrBase>
{
public:
    using VnlSystemOperator<LsmrBase>::VnlSystemOperator;
};

} // namespace qv

#endif

#ifndef QV_LIBFIBREGAIN_LSQRBASE_H
#define QV_LIBFIBREGAIN_LSQRBASE_H

#include <libfibregain/vnlsystemoperator.h>

#include <iosfwd>

class vnl_linear_system;

namespace qv {

class RiceLinearSystem;

// LSQR of Paige and Saunders: minimises ‖A·x − b‖² + damp²·‖x‖², starting from the x
// given to Solve. The operator comes from Aprod1 and Aprod2. Stopping codes (istop):
// 0 the starting x needs no change, 1 A·x = b within atol and btol, 2 least-squares
// solution within atol, 3 as 2 with damping, 4 cond(Abar) reached conlim, 5 iteration limit.
class LsqrBase
{
public:
    LsqrBase();
    virtual ~LsqrBase();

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
    void SetStandardErrorEstimatesFlag(bool wantse) { this->wantse = wantse; }
    // n values, owned by the caller; filled when the flag is set.
    void SetStandardErrorEstimates(double* se) { this->se = se; }
    void SetOutputStream(std::ostream& os) { nout = &os; }

    unsigned GetStoppingReason() const { return istop; }
    unsigned GetNumberOfIterationsPerformed() const { return itn; }
    double GetFrobeniusNormEstimateOfAbar() const { return Anorm; }
    double GetConditionNumberEstimateOfAbar() const { return Acond; }
    double GetFinalEstimateOfNormRbar() const { return rnorm; }
    double GetFinalEstimateOfNormOfResiduals() const { return Arnorm; }
    double GetFinalEstimateOfNormOfX() const { return xnorm; }

    // x holds the starting point on entry and the result on return.
    void Solve(unsigned m, unsigned n, const double* b, double* x);

    // s·√((a/s)² + (b/s)²) with s = |a| + |b|; 0 when s = 0.
    static double D2Norm(double a, double b);
    // Euclidean norm, safe from overflow and underflow.
    static double Dnrm2(unsigned n, const double* x);
    static void Scale(unsigned n, double factor, double* x);

protected:
    void TerminationPrintOut();

    double Anorm;
    double Acond;
    double bnorm;
    double rnorm;
    double Arnorm;
    double xnorm;
    double dxmax;
    double atol;
    double btol;
    double conlim;
    double damp;
    bool damped;
    unsigned itnlim;
    unsigned itn;
    unsigned istop;
    unsigned maxdx;
    std::ostream* nout;
    bool wantse;
    double* se;
};

// LSQR on a vnl linear system. rw is scratch of at least max(m, n) values, not owned.
class lsqrVNL : public VnlSystemOperator<LsqrBase>
{
public:
    using VnlSystemOperator<LsqrBase>::VnlSystemOperator;
};

} // namespace qv

#endif

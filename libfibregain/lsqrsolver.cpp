/*
 * Wraps the iterative solver for a vnl linear system behind chained setters and a single solve
 * call. The setters only store values; solve builds a fresh lsqrVNL, passes everything on, runs it
 * and copies the estimates back before that object goes away. diagnoseOutcome then prints the
 * stored values through a formatter that takes plain numbers, so it can serve another front end
 * too.
 */
#include "lsqrsolver.h"

#include "lsqrbase.h"

#include <vnl/vnl_linear_system.h>
#include <vnl/vnl_vector.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace qv {

namespace {
// Five machine epsilons.
const double lsqrSolverDefaultTolerance = 1.1102230246251565e-15;
} // namespace

// Keeps a reference, so the linear system must outlive this object. Before any solve the stored
// reason is ZeroIsSolution and all estimates are 0, which is what diagnoseOutcome would print.
LsqrSolver::LsqrSolver(vnl_linear_system& linearSystem)
    : m_linearSystem(linearSystem), m_maxIterations(1000), m_atol(lsqrSolverDefaultTolerance), m_btol(lsqrSolverDefaultTolerance),
      m_condlim(6710886.4), m_lambda(0.0), m_computeSE(false), m_Anorm(0.0), m_Acond(0.0), m_rnorm(0.0), m_Arnorm(0.0),
      m_xnorm(0.0), m_numIter(0), m_stoppingReason(ZeroIsSolution), m_ostream(nullptr)
{}

// Returns the object itself so that settings can be chained; the value takes effect at the next
// solve.
LsqrSolver& LsqrSolver::setMaxIterations(unsigned long maxIterations)
{
    m_maxIterations = maxIterations;
    return *this;
}

LsqrSolver& LsqrSolver::setATolerance(double atol)
{
    m_atol = atol;
    return *this;
}

LsqrSolver& LsqrSolver::setBTolerance(double btol)
{
    m_btol = btol;
    return *this;
}

LsqrSolver& LsqrSolver::setConditionLimit(double condlim)
{
    m_condlim = condlim;
    return *this;
}

LsqrSolver& LsqrSolver::setDamping(double lambda)
{
    m_lambda = lambda;
    return *this;
}

LsqrSolver& LsqrSolver::setComputeStandardErrorEstimates(bool computeSE)
{
    m_computeSE = computeSE;
    return *this;
}

LsqrSolver::StoppingReason LsqrSolver::solve(vnl_vector<double>& x)
{
    const unsigned m = m_linearSystem.get_number_of_residuals();
    const unsigned n = m_linearSystem.get_number_of_unknowns();
    // rw and se are lent to the solver as raw pointers, so they are declared before it and live
    // until it is destroyed.
    std::vector<double> rw(std::max(m, n), 0.0);
    std::vector<double> se(n, 0.0);
    vnl_vector<double> b(m);
    m_linearSystem.get_rhs(b);

    lsqrVNL lsqr(m_linearSystem, rw.data());
    if (m_ostream)
        lsqr.SetOutputStream(*m_ostream);
    lsqr.SetDamp(m_lambda);
    lsqr.SetMaximumNumberOfIterations(unsigned(m_maxIterations));
    lsqr.SetStandardErrorEstimatesFlag(m_computeSE);
    // The buffer is handed over whatever the flag says; Solve touches it only when the flag is on.
    lsqr.SetStandardErrorEstimates(se.data());
    lsqr.SetToleranceA(m_atol);
    lsqr.SetToleranceB(m_btol);
    lsqr.SetUpperLimitOnConditional(m_condlim);

    // x must already hold n values, because they are read as the starting point and updated in
    // place.
    lsqr.Solve(m, n, b.data_block(), x.data_block());

    m_xnorm = lsqr.GetFinalEstimateOfNormOfX();
    m_Anorm = lsqr.GetFrobeniusNormEstimateOfAbar();
    m_Acond = lsqr.GetConditionNumberEstimateOfAbar();
    m_Arnorm = lsqr.GetFinalEstimateOfNormOfResiduals();
    m_rnorm = lsqr.GetFinalEstimateOfNormRbar();
    m_numIter = lsqr.GetNumberOfIterationsPerformed();

    // The numbering differs from istop: 2 and 3 share one reason, so codes 4 and 5 become the enum
    // values 3 and 4. Damped and undamped convergence cannot be told apart afterwards.
    switch (lsqr.GetStoppingReason()) {
    case 0: m_stoppingReason = ZeroIsSolution; break;
    case 1: m_stoppingReason = ConvergedToATolAndBTol; break;
    case 2:
    case 3: m_stoppingReason = ConvergedToATol; break;
    case 4: m_stoppingReason = ConditionLimitExceeded; break;
    default: m_stoppingReason = IterationLimitReached; break;
    }
    return m_stoppingReason;
}

std::ostream& LsqrSolver::diagnoseOutcome(std::ostream& os) const
{
    return detail::writeSolverDiagnosis(os, m_stoppingReason, m_numIter, m_Anorm, m_Acond, m_rnorm, m_Arnorm, m_xnorm);
}

namespace detail {

// Expects the enum value, not the solver's istop: 3 means the condition limit here, but damped
// convergence there.
std::ostream& writeSolverDiagnosis(std::ostream& os, int reason, unsigned numIter, double Anorm, double Acond,
                                   double rnorm, double Arnorm, double xnorm)
{
    static const char* const reasons[] = {
        "The exact solution is  x = .0", "A solution to Ax = b was found, given atol, btol.",
        "A least-squares solution was found, given atol.", "Cond(Abar) seems to be too large, given conlim.",
        "The iteration limit was reached."};
    // A reason outside 0 to 4 prints an empty text instead of reading past the table.
    os << "Stopping reason: " << (reason >= 0 && reason < 5 ? reasons[reason] : "") << "\n";
    os << "iterations = " << numIter << "\n";
    os << "A Fro norm estimate = " << Anorm << "\n";
    os << "A condition estimate = " << Acond << "\n";
    os << "Residual norm estimate = " << rnorm << "\n";
    os << "A'(Ax-b) norm estimate = " << Arnorm << "\n";
    os << "x norm estimate = " << xnorm << "\n";
    return os;
}

} // namespace detail

} // namespace qv

/*
 * Runs LSMR on a vnl linear system through a temporary lsmrVNL. The setters only store values;
 * solve hands them to the new object, lets it iterate on x in place, then copies the estimates
 * back and reduces its eight stopping codes to five reasons. The accessors and diagnoseOutcome
 * read those copies, so they mean something only after solve.
 */
#include "lsmrsolver.h"

#include "lsqrsolver.h"

#include "lsmrbase.h"

#include <vnl/vnl_linear_system.h>
#include <vnl/vnl_vector.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace qv {

namespace {
// Five machine epsilons.
const double defaultTolerance = 1.1102230246251565e-15;
} // namespace

// Until solve has run, the estimates are 0 and the reason reads ZeroIsSolution, which is no
// result.
LsmrSolver::LsmrSolver(vnl_linear_system& linearSystem)
    : m_linearSystem(linearSystem), m_maxIterations(1000), m_atol(defaultTolerance), m_btol(defaultTolerance),
      m_condlim(6710886.4), m_lambda(0.0), m_localSize(0), m_Anorm(0.0), m_Acond(0.0), m_rnorm(0.0), m_Arnorm(0.0),
      m_xnorm(0.0), m_numIter(0), m_stoppingReason(ZeroIsSolution), m_ostream(nullptr)
{}

// Like the other setters, returns the object so that calls can be chained.
LsmrSolver& LsmrSolver::setMaxIterations(unsigned long maxIterations)
{
    m_maxIterations = maxIterations;
    return *this;
}

LsmrSolver& LsmrSolver::setATolerance(double atol)
{
    m_atol = atol;
    return *this;
}

LsmrSolver& LsmrSolver::setBTolerance(double btol)
{
    m_btol = btol;
    return *this;
}

LsmrSolver& LsmrSolver::setConditionLimit(double condlim)
{
    m_condlim = condlim;
    return *this;
}

LsmrSolver& LsmrSolver::setDamping(double lambda)
{
    m_lambda = lambda;
    return *this;
}

LsmrSolver& LsmrSolver::setLocalSize(unsigned long localSize)
{
    m_localSize = localSize;
    return *this;
}

LsmrSolver::StoppingReason LsmrSolver::solve(vnl_vector<double>& x)
{
    const unsigned m = m_linearSystem.get_number_of_residuals();
    const unsigned n = m_linearSystem.get_number_of_unknowns();
    // Scratch for the operator, long enough for a vector of either side; declared before lsmr so
    // that it outlives it.
    std::vector<double> rw(std::max(m, n), 0.0);
    vnl_vector<double> b(m);
    m_linearSystem.get_rhs(b);

    lsmrVNL lsmr(m_linearSystem, rw.data());
    if (m_ostream)
        lsmr.SetOutputStream(*m_ostream);
    lsmr.SetDamp(m_lambda);
    lsmr.SetMaximumNumberOfIterations(unsigned(m_maxIterations));
    lsmr.SetLocalSize(unsigned(m_localSize));
    lsmr.SetToleranceA(m_atol);
    lsmr.SetToleranceB(m_btol);
    lsmr.SetUpperLimitOnConditional(m_condlim);

    // x must already hold n values, since the solver reads and writes it through a raw pointer.
    lsmr.Solve(m, n, b.data_block(), x.data_block());

    m_xnorm = lsmr.GetFinalEstimateOfNormOfX();
    m_Anorm = lsmr.GetFrobeniusNormEstimateOfAbar();
    m_Acond = lsmr.GetConditionNumberEstimateOfAbar();
    // Despite its name, this getter returns normAr, the norm of Aᵀ·r; the residual norm itself
    // comes from GetFinalEstimateOfNormRbar.
    m_Arnorm = lsmr.GetFinalEstimateOfNormOfResiduals();
    m_rnorm = lsmr.GetFinalEstimateOfNormRbar();
    m_numIter = lsmr.GetNumberOfIterationsPerformed();

    // Codes 4 to 6 are the machine-precision forms of 1 to 3 and share their reasons; 7, the
    // iteration limit, falls to the default.
    switch (lsmr.GetStoppingReason()) {
    case 0: m_stoppingReason = ZeroIsSolution; break;
    case 1:
    case 4: m_stoppingReason = ConvergedToATolAndBTol; break;
    case 2:
    case 5: m_stoppingReason = ConvergedToATol; break;
    case 3:
    case 6: m_stoppingReason = ConditionLimitExceeded; break;
    default: m_stoppingReason = IterationLimitReached; break;
    }
    return m_stoppingReason;
}

std::ostream& LsmrSolver::diagnoseOutcome(std::ostream& os) const
{
    return detail::writeSolverDiagnosis(os, m_stoppingReason, m_numIter, m_Anorm, m_Acond, m_rnorm, m_Arnorm, m_xnorm);
}

} // namespace qv

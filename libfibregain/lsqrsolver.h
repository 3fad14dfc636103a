#ifndef QV_LIBFIBREGAIN_LSQRSOLVER_H
#define QV_LIBFIBREGAIN_LSQRSOLVER_H

#include <iosfwd>

class vnl_linear_system;
template <class T>
class vnl_vector;

namespace qv {

// LSQR front end on a vnl linear system (not owned): holds the settings, solves from the
// given starting point and keeps the final estimates. One object per solve.
class LsqrSolver
{
public:
    enum StoppingReason
    {
        ZeroIsSolution = 0,
        ConvergedToATolAndBTol = 1,
        ConvergedToATol = 2,
        ConditionLimitExceeded = 3,
        IterationLimitReached = 4
    };

    explicit LsqrSolver(vnl_linear_system& linearSystem);

    LsqrSolver& setMaxIterations(unsigned long maxIterations);
    LsqrSolver& setATolerance(double atol);
    LsqrSolver& setBTolerance(double btol);
    LsqrSolver& setConditionLimit(double condlim);
    LsqrSolver& setDamping(double lambda);
    LsqrSolver& setComputeStandardErrorEstimates(bool computeSE);
    // Start banner, iteration table and exit summary go to os during solve.
    void verboseOutput(std::ostream& os) { m_ostream = &os; }

    unsigned numberOfIterations() const { return m_numIter; }
    double conditionNumberEstimate() const { return m_Acond; }
    double normEstimateOf_r() const { return m_rnorm; }
    double normEstimateOf_tAr() const { return m_Arnorm; }
    double normEstimateOf_x() const { return m_xnorm; }

    // x (one value per unknown) is the starting point and receives the result.
    StoppingReason solve(vnl_vector<double>& x);

    // Stopping reason and final estimates, one per line.
    std::ostream& diagnoseOutcome(std::ostream& os) const;

private:
    vnl_linear_system& m_linearSystem;
    unsigned long m_maxIterations;
    double m_atol;
    double m_btol;
    double m_condlim;
    double m_lambda;
    bool m_computeSE;
    double m_Anorm;
    double m_Acond;
    double m_rnorm;
    double m_Arnorm;
    double m_xnorm;
    unsigned m_numIter;
    StoppingReason m_stoppingReason;
    std::ostream* m_ostream;
};

namespace detail {
// The diagnosis text shared by both front ends; reason is the StoppingReason value.
std::ostream& writeSolverDiagnosis(std::ostream& os, int reason, unsigned numIter, double Anorm, double Acond,
                                   double rnorm, double Arnorm, double xnorm);
} // namespace detail

} // namespace qv

#endif

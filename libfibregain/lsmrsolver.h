#ifndef QV_LIBFIBREGAIN_LSMRSOLVER_H
#define QV_LIBFIBREGAIN_LSMRSOLVER_H

#include <iosfwd>

class vnl_linear_system;
template <class T>
class vnl_vector;

namespace qv {

// LSMR front end on a vnl linear system (not owned): holds the settings, solves from the
// given starting point and keeps the final estimates. One object per solve.
class LsmrSolver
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

    explicit LsmrSolver(vnl_linear_system& linearSystem);

    LsmrSolver& setMaxIterations(unsigned long maxIterations);
    LsmrSolver& setATolerance(double atol);
    LsmrSolver& setBTolerance(double btol);
    LsmrSolver& setConditionLimit(double condlim);
    LsmrSolver& setDamping(double lambda);
    // Number of previous basis vectors kept for local reorthogonalisation; 0 switches it off.
    LsmrSolver& setLocalSize(unsigned long localSize);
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
    unsigned long m_localSize;
    double m_Anorm;
    double m_Acond;
    double m_rnorm;
    double m_Arnorm;
    double m_xnorm;
    unsigned m_numIter;
    StoppingReason m_stoppingReason;
    std::ostream* m_ostream;
};

} // namespace qv

#endif

/*
 * Lets a least-squares solver run its matrix products on a vnl linear system. The constructor
 * tests once for a RiceLinearSystem; for that type the scaled products go straight to it, and for
 * other systems they go to the solver base's own scaled versions. The unscaled products go through
 * the vnl interface and the shared scratch rw, so two products must not run at once on one rw.
 */
#include "vnlsystemoperator.h"

#include "lsmrbase.h"
#include "lsqrbase.h"
#include "ricelinearsystem.h"

#include <vnl/vnl_linear_system.h>
#include <vnl/vnl_vector_ref.h>

#include <cmath>

namespace qv {

template <class TSolverBase>
VnlSystemOperator<TSolverBase>::VnlSystemOperator(const vnl_linear_system& ls, double* rw)
    : m_ls(&ls), m_rice(dynamic_cast<const RiceLinearSystem*>(&ls)), rw(rw)
{}

template <class TSolverBase>
double VnlSystemOperator<TSolverBase>::Aprod1Scaled(unsigned m, unsigned n, const double* x, double* y,
                                                    double yScale) const
{
    if (!m_rice)
        return TSolverBase::Aprod1Scaled(m, n, x, y, yScale);
    // The returned sum of squares belongs to the updated y, so its root is the norm without
    // another pass over y.
    const double squares = m_rice->multiplyAdd(x, y, yScale);
    // Outside the safe range the scaled norm decides.
    if (squares > 1e-290 && squares < 1e290)
        return std::sqrt(squares);
    return TSolverBase::Dnrm2(m, y);
}

template <class TSolverBase>
void VnlSystemOperator<TSolverBase>::Aprod2Scaled(unsigned m, unsigned n, double* x, const double* y,
                                                  double xScale) const
{
    if (m_rice)
        m_rice->transposeMultiplyAdd(y, x, xScale);
    else
        TSolverBase::Aprod2Scaled(m, n, x, y, xScale);
}

template <class TSolverBase>
void VnlSystemOperator<TSolverBase>::Aprod1(unsigned m, unsigned n, const double* x, double* y) const
{
    const vnl_vector_ref<double> xv(n, const_cast<double*>(x));
    vnl_vector_ref<double> t(m, rw);
    // multiply stores its result in t, while the solver expects it added to y, hence the detour
    // through rw.
    m_ls->multiply(xv, t);
    for (unsigned i = 0; i < m; ++i)
        y[i] += rw[i];
}

template <class TSolverBase>
void VnlSystemOperator<TSolverBase>::Aprod2(unsigned m, unsigned n, double* x, const double* y) const
{
    const vnl_vector_ref<double> yv(m, const_cast<double*>(y));
    vnl_vector_ref<double> t(n, rw);
    m_ls->transpose_multiply(yv, t);
    for (unsigned j = 0; j < n; ++j)
        x[j] += rw[j];
}

// The template bodies are in a .cpp, so another solver base needs its own line here.
template class VnlSystemOperator<LsqrBase>;
template class VnlSystemOperator<LsmrBase>;

} // namespace qv

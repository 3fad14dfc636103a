#ifndef QV_LIBFIBREGAIN_VNLSYSTEMOPERATOR_H
#define QV_LIBFIBREGAIN_VNLSYSTEMOPERATOR_H

class vnl_linear_system;

namespace qv {

class RiceLinearSystem;

// The operator of a least-squares solver (LsqrBase or LsmrBase) taken from a vnl linear
// system; one pass over the edge rows when the system is a qv::RiceLinearSystem. rw is
// scratch of at least max(m, n) values, not owned.
template <class TSolverBase>
class VnlSystemOperator : public TSolverBase
{
public:
    VnlSystemOperator(const vnl_linear_system& ls, double* rw);

    void Aprod1(unsigned m, unsigned n, const double* x, double* y) const override;
    void Aprod2(unsigned m, unsigned n, double* x, const double* y) const override;
    double Aprod1Scaled(unsigned m, unsigned n, const double* x, double* y, double yScale) const override;
    void Aprod2Scaled(unsigned m, unsigned n, double* x, const double* y, double xScale) const override;

private:
    const vnl_linear_system* m_ls;
    const RiceLinearSystem* m_rice;
    double* rw;
};

} // namespace qv

#endif

#ifndef QV_ZRVPRIGID2D_H
#define QV_ZRVPRIGID2D_H

#include <boost/numeric/ublas/vector.hpp>

#include <cmath>

// Algebra of planar rigid transforms held as (theta, tx, ty): x -> R(theta) x + t, theta in
// radians. Works on any uBLAS vector expression of three elements (a c_vector, a
// vector_range into a longer vector). Jacobians are 3 x 3, rows the output components and
// columns the input components, both in the order (theta, tx, ty); every entry is written.
// Compositions wrap their angle into [-pi, pi); inversion does not wrap; Jacobians ignore
// the wrapping. Outputs must not share storage with inputs.

namespace qv {

namespace rigid2d_detail {
// theta - 2 pi k with k = floor(theta / 2 pi + 0.5); the constants are those of the stored
// placements, so that re-wrapping an angle gives the same double.
inline double wrapAngle(double theta)
{
    const double k = std::floor(theta / 6.283185307179586 + 0.5);
    if (k != 0.0)
        theta = theta + 2.0 * k * (-3.141592653589793);
    return theta;
}
} // namespace rigid2d_detail

// f = f2 o f1 (f1 applied first).
template <class V2, class V1, class VO>
inline void s_ComposeRigid_b(const V2& f2, const V1& f1, VO& f)
{
    const double c2 = std::cos(f2(0));
    const double s2 = std::sin(f2(0));
    const double tx1 = f1(1);
    const double ty1 = f1(2);
    f(0) = rigid2d_detail::wrapAngle(f2(0) + f1(0));
    f(1) = c2 * tx1 - s2 * ty1 + f2(1);
    f(2) = s2 * tx1 + c2 * ty1 + f2(2);
}

// The same composition on plain triples.
inline void s_ComposeRigid(const boost::numeric::ublas::c_vector<double, 3>& f2,
                           const boost::numeric::ublas::c_vector<double, 3>& f1,
                           boost::numeric::ublas::c_vector<double, 3>& f)
{
    s_ComposeRigid_b(f2, f1, f);
}

// finv = f^-1.
template <class V, class VO>
inline void s_InverseRigid_b(const V& f, VO& finv)
{
    const double c = std::cos(f(0));
    const double s = std::sin(f(0));
    const double tx = f(1);
    const double ty = f(2);
    finv(0) = -f(0);
    finv(1) = -c * tx - s * ty;
    finv(2) = s * tx - c * ty;
}

// f = f2 o f1 with df/df2 and df/df1.
template <class V2, class V1, class VO, class M>
inline void d_ComposeRigid_b(const V2& f2, const V1& f1, VO& f, M& df_df2, M& df_df1)
{
    const double c2 = std::cos(f2(0));
    const double s2 = std::sin(f2(0));
    const double tx1 = f1(1);
    const double ty1 = f1(2);
    s_ComposeRigid_b(f2, f1, f);
    df_df2(0, 0) = 1.0, df_df2(0, 1) = 0.0, df_df2(0, 2) = 0.0;
    df_df2(1, 0) = -s2 * tx1 - c2 * ty1, df_df2(1, 1) = 1.0, df_df2(1, 2) = 0.0;
    df_df2(2, 0) = c2 * tx1 - s2 * ty1, df_df2(2, 1) = 0.0, df_df2(2, 2) = 1.0;
    df_df1(0, 0) = 1.0, df_df1(0, 1) = 0.0, df_df1(0, 2) = 0.0;
    df_df1(1, 0) = 0.0, df_df1(1, 1) = c2, df_df1(1, 2) = -s2;
    df_df1(2, 0) = 0.0, df_df1(2, 1) = s2, df_df1(2, 2) = c2;
}

// finv = f^-1 with dfinv/df.
template <class V, class VO, class M>
inline void d_InverseRigid_b(const V& f, VO& finv, M& dfinv_df)
{
    const double c = std::cos(f(0));
    const double s = std::sin(f(0));
    const double tx = f(1);
    const double ty = f(2);
    s_InverseRigid_b(f, finv);
    dfinv_df(0, 0) = -1.0, dfinv_df(0, 1) = 0.0, dfinv_df(0, 2) = 0.0;
    dfinv_df(1, 0) = s * tx - c * ty, dfinv_df(1, 1) = -c, dfinv_df(1, 2) = -s;
    dfinv_df(2, 0) = c * tx + s * ty, dfinv_df(2, 1) = s, dfinv_df(2, 2) = -c;
}

// Jacobian of f o delta with respect to a small increment delta, at delta = 0. Its
// translation block is a rotation: its inverse is its transpose.
template <class V, class M>
inline void JL_Rigid_b(const V& f, M& JL)
{
    const double c = std::cos(f(0));
    const double s = std::sin(f(0));
    JL(0, 0) = 1.0, JL(0, 1) = 0.0, JL(0, 2) = 0.0;
    JL(1, 0) = 0.0, JL(1, 1) = c, JL(1, 2) = -s;
    JL(2, 0) = 0.0, JL(2, 1) = s, JL(2, 2) = c;
}

} // namespace qv

#endif

/*
 * Squares small residuals and caps the rest at T_ * T_, where a NaN also lands with weight 0.
 */
#include <librobustfit/rrel_trunc_quad_obj.h>

#include <cmath>

rrel_trunc_quad_obj::rrel_trunc_quad_obj(double scale_mult) : T_(scale_mult) {}

rrel_trunc_quad_obj::~rrel_trunc_quad_obj() = default;

double rrel_trunc_quad_obj::rho(double u) const { return std::abs(u) < T_ ? u * u : T_ * T_; }

double rrel_trunc_quad_obj::wgt(double u) const { return std::abs(u) < T_ ? 1.0 : 0.0; }

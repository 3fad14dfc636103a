#ifndef QV_RREL_OBJECTIVE_H
#define QV_RREL_OBJECTIVE_H

#include <vnl/vnl_vector.h>

#include <vector>

// Objective of a robust estimation: its value over the residuals of a parameter vector at a
// scale (lower is better). By default an objective cannot estimate a scale (its scale is 0)
// and needs no prior scale.
class rrel_objective
{
public:
    using vect_const_iter = std::vector<double>::const_iterator;
    using vect_iter = std::vector<double>::iterator;

    virtual ~rrel_objective();

    virtual double fcn(vect_const_iter res_begin, vect_const_iter res_end, double scale,
                       const vnl_vector<double>* params = nullptr) const = 0;
    virtual bool can_estimate_scale() const { return false; }
    virtual double scale(vect_const_iter /*res_begin*/, vect_const_iter /*res_end*/) const { return 0.0; }
    // The value needs the problem's prior scale (RANSAC, MSAC).
    virtual bool requires_prior_scale() const { return false; }
};

#endif

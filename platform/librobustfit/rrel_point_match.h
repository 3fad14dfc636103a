/*
 * Checks and weights shared by the point-match fits: the constructors call checkPoints so that
 * later code can index both lists together and read elements 0 and 1 without testing.
 */
#ifndef QV_RREL_POINT_MATCH_H
#define QV_RREL_POINT_MATCH_H

// Private helpers of the point-match problems.

#include <vnl/vnl_vector.h>

#include <stdexcept>
#include <vector>

namespace rrel_point_match {

inline void checkPoints(const std::vector<vnl_vector<double>>& from, const std::vector<vnl_vector<double>>& to)
{
    if (from.size() != to.size())
        throw std::invalid_argument("rrel point matches: from and to differ in length");
    for (std::size_t i = 0; i < from.size(); ++i)
        if (from[i].size() != 2 || to[i].size() != 2)
            throw std::invalid_argument("rrel point matches: points must have two elements");
}

// Null weights mean weight 1 for each pair.
inline double weightOf(const std::vector<double>* weights, std::size_t i) { return weights ? (*weights)[i] : 1.0; }

} // namespace rrel_point_match

#endif

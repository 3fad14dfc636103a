#ifndef QV_LIBPROBEFIT_PIXELFUNCTORS_H
#define QV_LIBPROBEFIT_PIXELFUNCTORS_H

#include <vector>

namespace qv {
namespace Functor {

// output = _lut[input]; the table must hold an entry for every input value present.
template <class TInput, class TOutput>
class Lut
{
public:
    TOutput operator()(const TInput& v) const { return _lut[v]; }
    bool operator==(const Lut& other) const { return _lut == other._lut; }
    bool operator!=(const Lut& other) const { return !(*this == other); }

    std::vector<TOutput> _lut;
};

// output = input + _cte in the output type (unsigned values wrap).
template <class TInput, class TOutput>
class AddConstant
{
public:
    TOutput operator()(const TInput& v) const { return static_cast<TOutput>(v + _cte); }
    bool operator==(const AddConstant& other) const { return _cte == other._cte; }
    bool operator!=(const AddConstant& other) const { return !(*this == other); }

    TOutput _cte = TOutput(0);
};

} // namespace Functor
} // namespace qv

#endif

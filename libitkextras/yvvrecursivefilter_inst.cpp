// Compiled instances of the recursive Gaussian filter.

#include <libitkextras/yvvrecursivefilter_tmpl.h>

namespace qv {

template class YvVRecursiveFilter<float, double>;
template class YvVRecursiveFilter<short, double>;
template class YvVRecursiveFilter<unsigned short, double>;
template class YvVRecursiveFilter<double, double>;
template class YvVRecursiveFilter<float, float>;

} // namespace qv

/*
 * Compiles the reader template for five pixel types, all with double coordinates.
 */
#include <libimagecore/itkimagereader.hxx>

namespace qv {

template class ItkImageReader<int, double>;
template class ItkImageReader<short, double>;
template class ItkImageReader<unsigned short, double>;
template class ItkImageReader<float, double>;
template class ItkImageReader<double, double>;

} // namespace qv

/*
 * Compiles readInto2dImage and the temporal mean it calls for float, unsigned short and unsigned
 * int pixels; both need the same list, since a movie read in one of these types is averaged in
 * that type.
 */
#include <libimagecore/fastimagereading.hxx>
#include <libimagecore/temporalmeanfunc.hxx>

namespace qv {

template void readInto2dImage<float>(const QString&, itk::SmartPointer<itk::Image<float, 2>>&);
template void readInto2dImage<unsigned short>(const QString&, itk::SmartPointer<itk::Image<unsigned short, 2>>&);
template void readInto2dImage<unsigned int>(const QString&, itk::SmartPointer<itk::Image<unsigned int, 2>>&);

template void functionComputeTemporalMean(const itk::Image<float, 3>*, itk::Image<float, 2>*);
template void functionComputeTemporalMean(const itk::Image<unsigned short, 3>*, itk::Image<unsigned short, 2>*);
template void functionComputeTemporalMean(const itk::Image<unsigned int, 3>*, itk::Image<unsigned int, 2>*);

} // namespace qv

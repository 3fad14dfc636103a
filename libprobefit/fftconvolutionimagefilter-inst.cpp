/*
 * Compiles the single pixel-type combination that the header declares as extern.
 */
#include <libprobefit/fftconvolutionimagefilter.hxx>

namespace qvitk {
template class FFTConvolutionImageFilter<itk::Image<unsigned short, 2>, itk::Image<short, 2>, float>;
}

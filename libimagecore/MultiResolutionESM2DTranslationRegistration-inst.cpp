// The exported instances of the coarse-to-fine ESM translation registration.

#include <libimagecore/MultiResolutionESM2DTranslationRegistration.hxx>

namespace qv {

template class MultiResolutionESM2DTranslationRegistration<float, unsigned char, double>;
template class MultiResolutionESM2DTranslationRegistration<short, unsigned char, double>;
template class MultiResolutionESM2DTranslationRegistration<short, char, double>;
template class MultiResolutionESM2DTranslationRegistration<unsigned short, char, double>;

} // namespace qv

// The exported instances of the single-level ESM translation registration.

#include <libimagecore/ESM2DTranslationRegistration.hxx>
#include <libimagecore/ESM2DTranslationRegistration_kernels.hxx>
#include <libimagecore/ESM2DTranslationRegistration_loops.hxx>

namespace qv {

// The header declares these same seven combinations extern, so its users link to the code
// generated here. A new combination needs a line in both places, and the .hxx bodies must be
// included above for it to be generated.
template class ESM2DTranslationRegistration<unsigned short, unsigned char, double>;
template class ESM2DTranslationRegistration<short, unsigned char, double>;
template class ESM2DTranslationRegistration<unsigned short, char, double>;
template class ESM2DTranslationRegistration<short, char, double>;
template class ESM2DTranslationRegistration<float, unsigned char, double>;
template class ESM2DTranslationRegistration<double, unsigned char, double>;
template class ESM2DTranslationRegistration<double, char, double>;

} // namespace qv

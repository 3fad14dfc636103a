/*
 * Defines a store whose load ignores its argument.
 */
#include <libimagecore/fftwisdom.h>

namespace qv {

FFTWisdom::FFTWisdom() = default;

FFTWisdom::~FFTWisdom() = default;

void FFTWisdom::load(const char* /*filename*/) {}

} // namespace qv

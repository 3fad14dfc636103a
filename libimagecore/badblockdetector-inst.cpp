/*
 * Instantiates both background tests, their base and the factory for float pixels, matching the
 * extern template declarations in the header.
 */
#include <libimagecore/badblockdetector.hxx>

namespace qv {
template class BadBlockDetector<float>;
template class ZeroBackgroundBadBlockDetector<float>;
template class AnyBackgroundBadBlockDetector<float>;
template std::unique_ptr<BadBlockDetector<float>> makeBadBlockDetector<float>(const itk::Image<float, 2u>*, bool,
                                                                              float);
} // namespace qv

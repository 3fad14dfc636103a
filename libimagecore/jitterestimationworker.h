#ifndef QV_JITTERESTIMATIONWORKER_H
#define QV_JITTERESTIMATIONWORKER_H

#include <QString>

#include <memory>

namespace itk {
template <typename TPixel, unsigned int VImageDimension>
class Image;
} // namespace itk

namespace qv {

// How strongly the image lines of a movie's frames jitter along y: every frame is measured
// against a reference image with the line jitter estimation filter, over a mask of the
// fibre bundle, and the result is the mean over frames of the per-frame standard deviation
// of the line displacements, in micrometres (spacing from the movie's field of view).
//
// Reference: the movie's mean frame (per-pixel mean, truncated), or a copy of the given
// image. Mask: the ellipse inscribed in the movie's bundle box, seen through its scan
// distortion ("sinus_disto_t0", "sinus_disto_t1"), when the movie has the box and both
// angles; otherwise every pixel. Or the non-zero pixels of a label image.
//
// Failures, as qv::ProcessingException: a movie without frames ("The movie has no frames")
// or with a frame that cannot be read, a movie with the box and angles but no width
// ("Invalid disto params"); the reader's and the filter's errors pass through. After a
// failure the result holds whatever the failed run had summed. Runs in the caller's thread.
class JitterEstimationWorker
{
public:
    JitterEstimationWorker();
    ~JitterEstimationWorker();
    JitterEstimationWorker(const JitterEstimationWorker&) = delete;
    JitterEstimationWorker& operator=(const JitterEstimationWorker&) = delete;

    // Each returns the result, micrometres; it stays valid and is overwritten by the next estimate.
    const double& estimate(const QString& path);
    const double& estimate(const QString& path, const itk::Image<unsigned short, 2u>& reference);
    const double& estimate(const QString& path, const itk::Image<unsigned short, 2u>& reference,
                           const itk::Image<unsigned int, 2u>& labels);

    // The steps of an estimate: jitterestimationworker_imp.h.
    class Imp;

private:
    std::unique_ptr<Imp> m_pimp;
};

} // namespace qv

#endif

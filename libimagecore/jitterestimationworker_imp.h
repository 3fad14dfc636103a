#ifndef QV_JITTERESTIMATIONWORKER_IMP_H
#define QV_JITTERESTIMATIONWORKER_IMP_H

// The worker's steps, for the worker and its tests only.

#include <libimagecore/imagepixeltypes.h>
#include <libimagecore/jitterestimationworker.h>

#include <itkImage.h>

namespace qv {

class JitterEstimationWorker::Imp
{
public:
    using RawImageType = itk::Image<RawPixelType, 2u>;
    using MaskImageType = itk::Image<MaskPixelType, 2u>;
    using LabelImageType = itk::Image<unsigned int, 2u>;

    double& estimate(const QString& path);
    double& estimate(const QString& path, const RawImageType& reference);
    double& estimate(const QString& path, const RawImageType& reference, const LabelImageType& labels);

    // Per-pixel mean of all frames, truncated; spacing from the field of view.
    RawImageType::Pointer m_build_reference_image(const QString& path);
    // 1 inside the bundle, 0 outside; width x height of the movie.
    MaskImageType::Pointer m_generate_mask(const QString& path);
    // Sets m_std_um_jitter; the reference takes each frame's spacing.
    void m_compute_jitter(const QString& path, RawImageType* reference, MaskImageType* mask);

    double m_std_um_jitter = 0; // micrometres
};

} // namespace qv

#endif

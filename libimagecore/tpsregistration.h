#ifndef QV_TPSREGISTRATION_H
#define QV_TPSREGISTRATION_H

#include <libsettings/configblockmatching.h>

#include <itkImage.h>

namespace qv {

// Brings a moving image into a fixed image's frame in one call: multi-scale block matching
// fits a thin-plate spline from fixed positions to moving positions; when the images moved,
// the spline is sampled every cubic_spline_grid_size pixels (of the fixed spacing, from one
// node before the origin), turned into a cubic B-spline deformation, and the moving image is
// resampled through it with the fast B-spline interpolator. The result has the fixed image's
// size and the moving image's spacing and origin, 0 where the warped position falls outside
// the moving image (beyond its first or last pixel centre). Without motion it is an exact
// copy of the moving image.
//
// Failures: cubic_spline_grid_size below 1 is an itk::ExceptionObject before any work; the
// block matching's qv::ProcessingException ("BMSPACING", "BMTOOFEWMATCHES") and ITK's
// exceptions pass through. Each registrate is independent; the inputs are not changed.
// Instance: float pixels, float block matching.
template <class TPixelType, class TInternalPixelType>
class TpsRegistration
{
public:
    using ImageType = itk::Image<TPixelType, 2u>;
    using ImagePointer = typename ImageType::Pointer;

    TpsRegistration();

    // Keys are changed by name through the record's property set.
    ConfigBlockmatching& config() { return _config; }
    // Copies every key but cubic_spline_grid_size, which keeps this driver's value.
    void setConfig(const ConfigBlockmatching& config);

    // motion: whether the block matching found a mean displacement of at least
    // displacement_eps; left unchanged when the matching fails.
    ImagePointer registrate(const ImageType* fix, const ImageType* mov, bool& motion);

    // Nodes per axis of the deformation grid for a moving image of that size and a node
    // every gridStep pixels (at least 1): floor(size / gridStep) + 5.
    static itk::Size<2u> gridSize(const itk::Size<2u>& movingSize, int gridStep);

private:
    ConfigBlockmatching _config;
};

extern template class TpsRegistration<float, float>;

} // namespace qv

#endif

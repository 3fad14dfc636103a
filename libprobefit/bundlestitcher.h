#ifndef QV_LIBPROBEFIT_BUNDLESTITCHER_H
#define QV_LIBPROBEFIT_BUNDLESTITCHER_H

namespace qv {

// Turns acquisitions of a fibre bundle at three probe rotations (six groups of n raw frames:
// background and fluorescence at 0, +120 and -120 degrees) into stitched injection and
// background images, their bundle box and fibre map, and loads or fits the scan distortion
// of the acquisition unit. The steps live in the private implementation
// (bundlestitcher_imp.h).
class BundleStitcher
{
public:
    class Imp;
};

} // namespace qv

#endif

#ifndef QV_LIBPROBEFIT_BUNDLESTITCHER_H
#define QV_LIBPROBEFIT_BUNDLESTITCHER_H

#include <itkImage.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace qv {

class ConfigStitcher;

// Turns acquisitions of a fibre bundle at three probe rotations into stitched injection and
// background images and a fibre map. files holds six groups of n = n_images_per_strip raw
// frames: background and fluorescence at 0, +120 and -120 degrees, group by group.
//
// The constructor does all the work: it loads the acquisition unit's scan-distortion model
// (or fits it from the middle frame of the first fluorescence group and writes
// "<QVLUMORA_WRITE>/disto.zrv"), stitches, and calibrates the injection image with the
// calibrator singleton in the standard mode with calibGeoParamFile. A model the correction
// cannot apply (angles not increasing within [-pi/2, pi/2], or too close together for it) is
// refused with a "BADDISTO" warning, and the strips go uncorrected. It leaves the distortion
// manager holding the model with its validity flag cleared (the results are corrected
// already); a refused model and a failed construction leave the manager's angles and flag as
// they were before. Failures leave by exceptions:
// qv::ProcessingException for the stitcher's own checks and, with code "BUNDLESTITCHER" and
// the ITK description as details, for ITK failures; the movie layer's, the filters' and the
// calibrator's own exceptions pass through. Runs on the caller's thread; the rotation search
// starts worker threads of its own and reconfigures the calibrator and distortion manager.
class BundleStitcher
{
public:
    using ImageType = itk::Image<unsigned short, 2u>;

    BundleStitcher(std::vector<std::string>& files, const ConfigStitcher& config, const std::string& calibGeoParamFile);
    // A non-empty reference file name turns the background registration off; the file is
    // not read.
    BundleStitcher(std::vector<std::string>& files, const QString& refFile, const ConfigStitcher& config,
                   const std::string& calibGeoParamFile);
    ~BundleStitcher();
    BundleStitcher(const BundleStitcher&) = delete;
    BundleStitcher& operator=(const BundleStitcher&) = delete;

    // The results, shared with the caller: the same objects on every call. Physical spacing
    // (probe_diameter over the bundle's width in pixels); the map holds 16-bit fibre labels.
    ImageType::Pointer getBkg() const;
    ImageType::Pointer getInj() const;
    ImageType::Pointer getMap() const;
    // True when a background strip had to be deformed onto its fluorescence strip.
    bool motionBetweenFluoAndBackground() const;

    // The three results as one-frame movies with the fibre centres, the bundle box, the first
    // acquisition's time and "eocu_uid"; write errors pass through. The three are written
    // beside the files and replace them only once all are complete, the map last.
    void writeFiles(const std::string& bkgFile, const std::string& injFile, const std::string& mapFile);

    class Imp;

private:
    std::unique_ptr<Imp> _pimp;
};

} // namespace qv

#endif

#ifndef QV_LIBPROBEFIT_BUNDLESTITCHER_IMP_H
#define QV_LIBPROBEFIT_BUNDLESTITCHER_IMP_H

// The stitcher's steps, for the stitcher and its tests only.

#include <libprobefit/bundlestitcher.h>

#include <libmoviestore/attributechunk.h>

#include <itkBoundingBox.h>
#include <itkImage.h>

#include <QString>

#include <sys/time.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class ConfigStitcher;
class ImageReader;

// Strips: six float images, strip 2k the background and 2k + 1 the fluorescence strip of
// rotation k (0: reference, 1: +120 degrees, 2: -120 degrees), unit spacing. Every step
// replaces strips in place with images detached from the pipeline that made them.
// Failures are logged on "calibration.bundlestitcher" and thrown as qv::ProcessingException
// (origin IMPROCESS); the filters' ITK exceptions pass through.
class BundleStitcher::Imp
{
public:
    using RawImageType = itk::Image<unsigned short, 2u>;
    using FloatImageType = itk::Image<float, 2u>;
    using LabelImageType = itk::Image<unsigned int, 2u>;
    using StripArray = std::array<FloatImageType::Pointer, 6>;
    using BoundingBoxType = itk::BoundingBox<long, 2u, float>;

    // Copies the names; config must outlive the computation.
    Imp(const std::vector<std::string>& files, const QString& refFile, const ConfigStitcher& config,
        const std::string& calibGeoParamFile);
    ~Imp();

    // The whole computation: stitchImages(), then _calibrateInjection(); ITK exceptions
    // become "BUNDLESTITCHER". A failure, and a model the correction refused, leave the
    // distortion manager's angles and flag as they were before.
    void compute();
    // The image chain: checks, first file, distortion model, strips, distortion
    // correction, background registration, cropping, equalisation, rotation search,
    // background cut, six-strip refinement, fusion and rescaling; sets _inj, _bkg, _motion.
    void stitchImages();

    // n > 0 and 6 n file names: "FILECOUNT". Quantile in [0, 1] and positive angle steps:
    // "BADSTITCHCONFIG".
    void _checkSettings() const;
    // Acquisition time, "eocu_uid" and "black" of the first file.
    void _readFirstFile();
    // Field of view of the middle file of the first fluorescence group into _fovx, _fovy;
    // the distortion manager then holds the unit's model ("BADFOV", "NOPFOV", "NODISTO").
    void _createDistortionFile();
    // With estimate_distortions: the standard calibration of the middle file in a fixed box,
    // saved as "<QVLUMORA_WRITE>/disto.zrv" (no folder: ConfigException "ENV_VARIABLE_UNSET"),
    // and the model fitted to it ("NODISTO" when the fit fails).
    void _estimateDistortions(const QString& fileName);
    // The part of _createDistortionFile that reads the field of view.
    void _readFieldOfView(const ImageReader& reader, const QString& fileName);

    // The 2-D float image of the file, corrected for the scan distortion of the manager's model
    // (0 where the raw position falls outside), detached. Not part of stitchImages(); read
    // errors pass through.
    FloatImageType::Pointer _prepareReferenceImage(const QString& filename) const;

    void _makeStrips(StripArray& img);
    // The value of rank floor((N - 1) quantile) among the N values (not empty; quantile in
    // [0, 1]), found by selection; values are reordered.
    static unsigned short _blackOffset(std::vector<unsigned short>& values, float quantile);
    // Corrects each strip with the distortion manager's reverse transform. A model that
    // _usableDistortion() refuses for any strip is refused with a "BADDISTO" warning naming
    // its angles (_distortionRefused): the strips are then not corrected, and the manager
    // keeps it.
    void _distortionsCorrection(StripArray& input, StripArray& output);
    // Whether the scan model (t0, t1) can correct a strip `width` columns wide: the identity
    // (0, 0), or finite angles t0 < t1 within [-pi/2, pi/2] whose single-precision reverse
    // transform, as the correction applies it, places every column within half a pixel of
    // where the model puts it.
    static bool _usableDistortion(double t0, double t1, itk::SizeValueType width);
    // Deforms each background strip onto its fluorescence strip; sets _motion.
    void _registerBackgrounds(StripArray& img);
    void _centeringAndCropping(StripArray& input, StripArray& output);
    // Side of the square strips for a first detected radius r: 2 r + 100 rounded to the
    // nearest even integer, odd integers going down.
    static long _cropSize(double r);
    // An s x s image, 0 but for the pixels of in strictly closer than reach to (cx, cy), moved
    // so that the centre lands within half a pixel of ((s - 1) / 2, (s - 1) / 2); pixels that
    // would land outside the square are dropped. Keeps in's spacing.
    static FloatImageType::Pointer _cropDisc(const FloatImageType* in, double cx, double cy, double reach, long s);
    void _histogramEqualization(StripArray& input, StripArray& output);
    // Searches the rotation (around angleRef, degrees) and translation of mov onto fix and
    // applies them to mov and, when given, to optMov. _searchThreads threads per stage.
    void _rigidRegistration(const FloatImageType* fix, FloatImageType::Pointer& mov, FloatImageType::Pointer* optMov,
                            float angleRef);
    // The search of _rigidRegistration: best angle (degrees), translation (pixels) and
    // correlation; (angleRef, 0, 0, -1) when no angle correlates above -1.
    struct RigidMatch
    {
        float angle, tx, ty, corr;
    };
    RigidMatch _searchRotation(const FloatImageType* fix, const FloatImageType* mov, float angleRef) const;
    void _imageRescaling(FloatImageType* inj, FloatImageType* bkg);
    // Bundle box of _inj in its pixels (_bbox): the contour finder with the probe's radius
    // expected, no distortion correction (the image is corrected already).
    void _detectInjectionBundle();
    // _detectInjectionBundle(), then the standard calibration of a copy of _inj by the
    // calibrator with the distortion manager's flag cleared: _fibers and _map.
    void _calibrateInjection();
    // The fibre map as 16-bit labels; a label above 65535 would wrap and alias another fibre:
    // "LABELOVERFLOW". Keeps the geometry.
    static RawImageType::Pointer _labelsTo16Bits(const LabelImageType* labels);

    // Result file: 16-bit image, attributes, bundle box, fibre centres (x, y raster pairs).
    void _writeFileWithFibers(const RawImageType* img, const std::string& filename, const std::vector<float>& fibers);
    // Debug file: the float image rounded half up to 16 bits with a box of the given radius
    // (pixels) centred on the image.
    void _writeImageWithBundle(const FloatImageType* img, const std::string& filename, double radius);

    // %1 of pattern replaced by the writable folder (QVLUMORA_WRITE), %2 by index (when >= 0);
    // empty when the folder is not set.
    QString _writablePath(const QString& pattern, int index = -1) const;
    // Debug dump of a strip (only when the logger admits debug and the folder is set).
    void _dump(const FloatImageType* image, const QString& pattern, int index = -1) const;

    std::vector<std::string> _files;
    QString _refFile;
    const ConfigStitcher* _config;
    std::string _calibGeoParamFile;
    float _fovx = 0.0f;
    float _fovy = 0.0f;
    int _blackLevel = 0;
    std::vector<float> _fibers;
    RawImageType::Pointer _bkg;
    RawImageType::Pointer _inj;
    RawImageType::Pointer _map;
    bool _motion = false;
    bool _distortionRefused = false; // the unit's model could not correct the strips
    BoundingBoxType::Pointer _bbox;
    AttributeChunk _attributes;
    timeval _acqtime {0, 0};     // stays the epoch when the first file has no frame time
    unsigned int _searchThreads; // threads per rotation-search stage: the ideal count
};

} // namespace qv

#endif

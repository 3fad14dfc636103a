#ifndef QV_LIBPROBEFIT_GEOCALIB_H
#define QV_LIBPROBEFIT_GEOCALIB_H

#include <libbasics/singleton.h>
#include <libimagecore/progressor.h>
#include <libprobefit/calibgeotype.h>
#include <libprobefit/probefittypes.h>

#include <QString>
#include <memory>

namespace qv {

class GeoCalibWorker;

// Fixed underlying type: a value outside the list is refused, never undefined.
enum GeoCalib_Mode : int
{
    GC_UNK = 0,
    GC_STD = 1,
    GC_SUB = 2,
    GC_AUTO = 3
};

// Front end of geometric calibration (SimpleSingleton<GeoCalib>::instance(), destroyed under
// the priority name "GeoCalib"): holds the inputs (mode, raw fibre image, proximal field of
// view in micrometres, bundle box in raw pixels, configuration file, base calibration) and
// the outputs the workers share (confidence image and rate, progress, sub-image offsets),
// and owns the one worker of the selected mode. The calibrator sets _bbox, _bboxIsValid,
// _paramFile and _offsetLS directly. One thread at a time; no lock of its own.
//
// initialize() builds or keeps the worker of the mode (a worker of another kind is deleted),
// gives a registering worker the base calibration and runs its initialization(). An unknown
// mode deletes the worker and raises "UNKCALIBMODE". calibrate() and getCalibData() without
// a worker raise "GEOCALIBNOWORKER". Workers' exceptions pass unchanged.
class GeoCalib : public SimpleSingleton<GeoCalib>
{
public:
    typedef BundleBoxType BoundingBoxType;

    GeoCalib();
    ~GeoCalib() override;

    // Takes effect at the next initialize().
    void selectGeoCalibMode(GeoCalib_Mode mode) { _geocalib_mode = mode; }
    void setProximalFov(float x, float y)
    {
        _pfx = x;
        _pfy = y;
    }
    void getProximalFov(float& x, float& y) const
    {
        x = _pfx;
        y = _pfy;
    }
    void setRawImage(RawImage2DType* image) { _rawFiber = image; }
    // Reaches the worker at the next initialize().
    void setBaseCalibration(CalibGeoType* base) { _basecalib = base; }

    void initialize();
    // Resets the progress, then runs the worker's calibration.
    void calibrate();
    // The worker's last calibration; calibrates first when none is available.
    CalibGeoType* getCalibData();

    RGBImageType* getFiberConfidenceImage() const { return _confImage; }
    float getFiberConfidenceRate() const { return _confRate; }

    // Destroyed in reverse order: the progress reporter first, then the shared images and the
    // base calibration are released, then the worker is deleted.
    GeoCalib_Mode _geocalib_mode;
    bool _bboxIsValid;
    BoundingBoxType::Pointer _bbox;
    QString _paramFile;
    std::unique_ptr<GeoCalibWorker> _geoCalibWorker;
    CalibGeoType::Pointer _basecalib;
    RawImage2DType::Pointer _rawFiber;
    RGBImageType::Pointer _confImage;
    float _confRate;
    Progressor _prog;
    float _offsetLS;          // micrometres; expected line offset of a sub image
    float _estimatedOffsetLS; // micrometres; found by the sub-sampled worker
    float _pfx;
    float _pfy;

private:
    GeoCalibWorker* _requireWorker(const char* operation) const;
};

} // namespace qv

#endif
